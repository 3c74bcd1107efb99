#pragma once

// Apple IMA4: IMA ADPCM (IMA Digital Audio Technical Working Group,
// "Recommended Practices for Enhancing Digital Audio Compatibility in
// Multimedia Systems", rev. 3.00, 1992) packed the QuickTime way: one 34-byte
// packet per channel holds a 2-byte header (upper 9 bits of the predictor,
// 7-bit step index) and 64 four-bit codes, low nibble first.

#include <cstdint>

inline constexpr int kIma4PacketBytes = 34;
inline constexpr int kIma4PacketSamples = 64;

// Running decoder state of one channel.
struct Ima4Channel {
    int32_t predictor = 0;
    int32_t stepIndex = 0;
};

// One step of the IMA ADPCM decoder: expands a four-bit code and returns the
// new predictor (the decoded sample).
int16_t ImaExpandNibble(Ima4Channel& channel, unsigned code);

// Decodes one 34-byte packet into 64 samples.
//
// The header carries only the upper 9 bits of the predictor. An encoder keeps
// its full-precision predictor across packets, so when the header agrees with
// the running state (same step index, predictor within the 7 dropped bits)
// the running state is kept; otherwise the decoder restarts from the header.
// This follows the encoder exactly instead of drifting by up to 127 per packet.
void Ima4DecodePacket(Ima4Channel& channel, const uint8_t* packet, int16_t* out);
