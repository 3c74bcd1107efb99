#pragma once

// The wide-band AMR module: decodes and encodes AMR-WB (3GPP TS 26.171)
// files in the storage format that begins with "#!AMR-WB\n". Each decoded or
// encoded frame is 20 ms: 320 samples at 16000 Hz, mono.

#include <cstdint>

struct AmrWbDecoder;
struct AmrWbEncoder;

inline constexpr int kAmrWbFrameSamples = 320;
inline constexpr int kAmrWbModes = 9;  // 0 = 6.60 kbit/s ... 8 = 23.85 kbit/s

// Same contracts as the narrow-band twins in amr/AmrNb.h.
AmrWbDecoder* amrwbdec_init(const char* path);
int amrwbdec_decode(AmrWbDecoder* decoder, const int16_t** samples, int64_t* position);
void amrwbdec_quit(AmrWbDecoder* decoder);

// mode is 0..8.
AmrWbEncoder* amrwbenc_init(const char* path, int dtx, int mode);
// Encodes exactly 320 samples.
int amrwbenc_encode(AmrWbEncoder* encoder, const int16_t* samples);
int amrwbenc_quit(AmrWbEncoder* encoder);
