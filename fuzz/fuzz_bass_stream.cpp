// The playback-library layer's streams (decoded through common/FfmpegDecoder)
// and their tags (bass/Tags.cpp), through the BASS reader. The first byte
// picks the extension the file is named with; the rest is the file.
#include "fuzz/FuzzBass.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const kExtensions[] = {".mp3", ".wav", ".flac", ".m4a", ".aac", ".wv", ".adx", ".mp4"};
    if (size < 1)
        return 0;
    fuzzsupport::RunBassReader(data + 1, size - 1, kExtensions[data[0] % 8], 64);
    return 0;
}
