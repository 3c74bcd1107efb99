#pragma once

// DWVW (Delta With Variable Word width), the compression of Yamaha samplers
// found in AIFF-C files (compression type "DWVW"). Each sample is coded as the
// change of the delta's bit width (unary, with a sign) followed by the delta
// itself without its leading 1 bit and a sign bit. Bits are packed most
// significant first.

#include <cstddef>
#include <cstdint>

inline constexpr int kDwvwMinWidth = 8;
inline constexpr int kDwvwMaxWidth = 24;

struct DwvwState {
    int32_t width = 0;          // bits per sample, kDwvwMinWidth..kDwvwMaxWidth
    int32_t maxModifier = 0;    // width / 2: longest run of the width modifier
    int32_t maxDelta = 0;       // 2^(width-1)
    int32_t span = 0;           // 2^width
    int32_t lastDeltaWidth = 0;
    int32_t lastSample = 0;
    int32_t bitOffset = 0;      // bits of the first input byte already used (0..7)
};

// Prepares the state for a stream of the given width; false for a width
// outside kDwvwMinWidth..kDwvwMaxWidth.
bool DwvwInit(DwvwState& state, int width);

// Decodes up to maxSamples samples from in[0..inBytes), starting state.bitOffset
// bits into in[0]. Each sample is stored justified to the most significant bit
// of the 32-bit output. Only whole samples are decoded: when the input ends
// inside a sample, decoding stops before it. consumedBytes receives the number
// of whole bytes used; a partly used last byte is not counted and its used bits
// are remembered in state.bitOffset, so the caller passes that byte again at
// the start of the next call. Returns the number of samples stored.
size_t DwvwDecode(DwvwState& state, const uint8_t* in, size_t inBytes, int32_t* out, size_t maxSamples,
                  size_t* consumedBytes);
