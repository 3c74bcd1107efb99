// TrackNumberFromText against the C library's reading of the same text,
// saturated to the int range.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "audio/TagSet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int ours = TrackNumberFromText(text);
    // strtoll stops at a NUL byte and accepts what isspace accepts, as ours does.
    errno = 0;
    long long expected = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE)
        expected = expected < 0 ? -static_cast<long long>(INT_MAX) : INT_MAX;
    if (expected > INT_MAX)
        expected = INT_MAX;
    if (expected < -static_cast<long long>(INT_MAX))
        expected = -static_cast<long long>(INT_MAX);
    if (text.find('\0') == std::string::npos && ours != expected)
        std::abort();
    return 0;
}
