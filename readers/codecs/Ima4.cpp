/*
 * Decodes Apple IMA4 audio: Ima4DecodePacket reads a packet header, decides whether to keep the
 * channel's running predictor and step index, then feeds the 64 codes through ImaExpandNibble,
 * which updates that state one sample at a time.
 */
#include "readers/codecs/Ima4.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int16_t kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Codes 0..3 lower the step index by one and 4..7 raise it by 2, 4, 6 or 8; the sign bit 8 does
// not change the adjustment.
constexpr int8_t kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

}  // namespace

int16_t ImaExpandNibble(Ima4Channel& channel, unsigned code)
{
    code &= 0x0F;
    // The step is taken before the index moves, so this code is scaled by the old step and the
    // next by the new one. Example: step 7, code 5 gives diff = 0 + 7 + 1 = 8 and the index rises
    // by 4.
    const int step = kStepTable[channel.stepIndex];
    channel.stepIndex = std::clamp(channel.stepIndex + kIndexTable[code], 0, 88);

    int diff = step >> 3;
    if (code & 4)
        diff += step;
    if (code & 2)
        diff += step >> 1;
    if (code & 1)
        diff += step >> 2;
    const int predictor = (code & 8) ? channel.predictor - diff : channel.predictor + diff;
    channel.predictor = std::clamp(predictor, -32768, 32767);
    return static_cast<int16_t>(channel.predictor);
}

void Ima4DecodePacket(Ima4Channel& channel, const uint8_t* packet, int16_t* out)
{
    // Example: bytes 0x12 0x85 give predictor 0x1280 (4736) and step index 5; the 7-bit index can
    // reach 127, hence the limit of 88.
    const int predictor = static_cast<int16_t>((packet[0] << 8) | (packet[1] & 0x80));
    const int stepIndex = std::min(packet[1] & 0x7F, 88);

    if (channel.stepIndex != stepIndex || std::abs(predictor - channel.predictor) > 0x7F) {
        channel.predictor = predictor;
        channel.stepIndex = stepIndex;
    }

    const uint8_t* codes = packet + 2;
    for (int i = 0; i < kIma4PacketSamples / 2; ++i) {
        out[2 * i] = ImaExpandNibble(channel, codes[i] & 0x0F);
        out[2 * i + 1] = ImaExpandNibble(channel, codes[i] >> 4);
    }
}
