#pragma once

// ADPCM decoder of ITU-T G.721 (32 kbit/s, 4-bit codes) and G.723
// (24 kbit/s, 3-bit codes; 40 kbit/s, 5-bit codes), as consolidated in
// ITU-T G.726, with uniform linear output. One G72xState is one decoder;
// every code is run through one step of the recommendation's fixed-point
// algorithm: inverse adaptive quantiser, two-pole six-zero adaptive
// predictor, scale-factor adaptation, adaptation speed control, and tone and
// transition detection.

#include <cstdint>

// Arithmetic rules of the decoder. Standard follows ITU-T G.726 bit for bit
// (the rules of the published reference decoders). Ffmpeg reproduces the
// two places where FFmpeg's G.726 codec departs from the recommendation, so
// that streams made by its encoder decode to what it decodes them to:
//  - the fast and slow scale factors are mixed as (YL + DIF x AL) >> 6,
//    rounding toward minus infinity, instead of adding (|DIF| x AL) >> 6
//    with the sign of DIF to YL >> 6;
//  - the 40 kbit/s zero coefficients leak by 2^-8 like the other rates
//    instead of 2^-9.
enum class G72xRules : int32_t { Standard, Ffmpeg };

struct G72xState {
    int32_t yl;     // slow (locked) quantiser scale factor, 6 extra fraction bits
    int32_t yu;     // fast (unlocked) quantiser scale factor
    int32_t dms;    // short-term average of F(I)
    int32_t dml;    // long-term average of F(I)
    int32_t ap;     // adaptation speed control
    int32_t a[2];   // pole coefficients A1, A2
    int32_t b[6];   // zero coefficients B1..B6
    int32_t pk[2];  // signs (1 = negative) of the last two DQ + SEZ
    // Past quantised differences and reconstructed signals in the
    // recommendation's 11-bit floating format: sign << 10 | exponent << 6 | mantissa.
    uint16_t dq[6];
    uint16_t sr[2];
    int32_t td;     // tone detected
    G72xRules rules;
};

// Sets the reset values of G.726: YL 34816, YU 544, averages, speed
// control, coefficients and signs 0, past DQ and SR 32 (the floating zero).
void G72xReset(G72xState& state, G72xRules rules = G72xRules::Standard);

// One decoder step per code; the code is taken from its low bits (4, 3 or 5).
// Returns the reconstructed signal times 4 (a 16-bit sample), clamped to
// 16 bits should a corrupt stream drive the predictor past full scale.
int16_t G721Decode(G72xState& state, unsigned code);
int16_t G723Decode24(G72xState& state, unsigned code);
int16_t G723Decode40(G72xState& state, unsigned code);

using G72xCodeDecoder = int16_t (*)(G72xState&, unsigned);

// The code decoder for a code size of 3, 4 or 5 bits; null for any other size.
G72xCodeDecoder G72xDecoderForBits(int bits);
