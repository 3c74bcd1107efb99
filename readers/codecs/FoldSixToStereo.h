#pragma once

#include <cstdint>

// Down-mix of one 5.1 frame to stereo: the centre and low-frequency channels
// are shared between both sides at -3 dB (0.707), each surround channel joins
// its own side. Decoders disagree on where the six channels sit in a frame,
// hence the orders.
enum class SixChannelOrder {
    Standard,  // FL FR C LFE SL SR
    Aac,       // C FL FR SL SR LFE
    Mp3OnMp4,  // FL FR SL SR C LFE
    Vorbis,    // FL C FR SL SR LFE
};

// Positions of front-left, front-right, centre, low frequency, surround-left
// and surround-right within a frame of the given order.
struct SixChannelPositions {
    int frontLeft, frontRight, centre, lowFrequency, surroundLeft, surroundRight;
};
SixChannelPositions PositionsOf(SixChannelOrder order);

// The order a decoder delivers by its codec name: "aac" and "mp3on4" have
// their own, every other codec the standard one.
SixChannelOrder SixChannelOrderForCodec(const char* codecName);

// Folds six 16-bit samples at the given positions into one stereo pair,
// limited to the 16-bit range.
void FoldSixToStereo(const SixChannelPositions& at, const int16_t* frame, int16_t* left, int16_t* right);
inline void FoldSixToStereo(SixChannelOrder order, const int16_t* frame, int16_t* left, int16_t* right)
{
    FoldSixToStereo(PositionsOf(order), frame, left, right);
}
