/*
 * Mixes one 5.1 frame to a clamped 16-bit stereo pair, using PositionsOf to find each channel in a
 * frame of the chosen order and SixChannelOrderForCodec to choose that order from a codec name.
 */
#include "readers/codecs/FoldSixToStereo.h"

#include <cstring>

// Standard and any unlisted value fall through to the identity mapping.
SixChannelPositions PositionsOf(SixChannelOrder order)
{
    switch (order) {
    case SixChannelOrder::Aac:
        return {1, 2, 0, 5, 3, 4};
    case SixChannelOrder::Mp3OnMp4:
        return {0, 1, 4, 5, 2, 3};
    case SixChannelOrder::Vorbis:
        return {0, 2, 1, 5, 3, 4};
    case SixChannelOrder::Standard:
        break;
    }
    return {0, 1, 2, 3, 4, 5};
}

// Null or any other name gives Standard; Vorbis is never chosen here.
SixChannelOrder SixChannelOrderForCodec(const char* codecName)
{
    if (codecName && std::strcmp(codecName, "aac") == 0)
        return SixChannelOrder::Aac;
    if (codecName && std::strcmp(codecName, "mp3on4") == 0)
        return SixChannelOrder::Mp3OnMp4;
    return SixChannelOrder::Standard;
}

namespace {

int16_t Clamp16(int32_t v)
{
    if (v > 32767)
        return 32767;
    if (v < -32768)
        return -32768;
    return static_cast<int16_t>(v);
}

}  // namespace

// Example: C 1000 plus LFE 1000 gives c 1414; FL 30000 plus SL 2000 then sums to 33414 and clamps
// to 32767.
void FoldSixToStereo(const SixChannelPositions& at, const int16_t* frame, int16_t* left, int16_t* right)
{
    // Single-precision product truncated toward zero, as the mix has always been computed.
    const int32_t c = static_cast<int32_t>(static_cast<float>(frame[at.centre] + frame[at.lowFrequency]) * 0.707f);
    *left = Clamp16(frame[at.frontLeft] + frame[at.surroundLeft] + c);
    *right = Clamp16(frame[at.frontRight] + frame[at.surroundRight] + c);
}
