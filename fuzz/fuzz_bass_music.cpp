// Tracker modules through the BASS reader: the stream attempt fails, the
// module loader (libopenmpt) takes the file, and its first blocks render.
// The first byte picks the extension; the rest is the file.
#include "fuzz/FuzzBass.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const kExtensions[] = {".mod", ".xm", ".s3m", ".it"};
    if (size < 1)
        return 0;
    fuzzsupport::RunBassReader(data + 1, size - 1, kExtensions[data[0] % 4], 16);
    return 0;
}
