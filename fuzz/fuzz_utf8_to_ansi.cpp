// Tag text conversion of arbitrary bytes.
#include <string_view>

#include "readers/Utf8ToAnsi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto text = Utf8ToAnsi(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)text;
    return 0;
}
