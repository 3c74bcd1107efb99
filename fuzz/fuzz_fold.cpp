// FoldToStereo with any channel count and frame: clamped, and the first
// pair untouched for counts outside 3..8.
#include <cstdlib>
#include <cstring>

#include "readers/codecs/FoldToStereo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 + 16)
        return 0;
    int32_t channels;
    std::memcpy(&channels, data, 4);
    int16_t frame[8];
    std::memcpy(frame, data + 4, 16);
    int16_t left = 0, right = 0;
    FoldToStereo(channels, frame, &left, &right);
    if ((channels < 3 || channels > 8) && (left != frame[0] || right != frame[1]))
        std::abort();
    return 0;
}
