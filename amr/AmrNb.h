#pragma once

// The narrow-band AMR module: decodes and encodes AMR-NB (3GPP TS 26.071)
// files in the storage format that begins with "#!AMR\n". Each decoded or
// encoded frame is 20 ms: 160 samples at 8000 Hz, mono.

#include <cstdint>

struct AmrNbDecoder;
struct AmrNbEncoder;

inline constexpr int kAmrNbFrameSamples = 160;
inline constexpr int kAmrNbModes = 8;  // 0 = 4.75 kbit/s ... 7 = 12.2 kbit/s

// Opens the file at path (UTF-8) for decoding; null when it cannot be opened
// or does not begin with the narrow-band magic.
AmrNbDecoder* amrnbdec_init(const char* path);
// Decodes the next frame. Returns the number of samples (160), with *samples
// pointing at them until the next call and *position the byte offset in the
// file after the frame; 0 at the end of the file (or a frame cut short).
int amrnbdec_decode(AmrNbDecoder* decoder, const int16_t** samples, int64_t* position);
// Releases the decoder and closes its file; null is ignored.
void amrnbdec_quit(AmrNbDecoder* decoder);

// Creates the file at path and writes the magic; mode is 0..7, dtx non-zero
// for discontinuous transmission. Null when the file cannot be created or the
// mode is out of range.
AmrNbEncoder* amrnbenc_init(const char* path, int dtx, int mode);
// Encodes exactly 160 samples and appends the frame to the file. Returns the
// bytes written (> 0), or -1 when the frame could not be written.
int amrnbenc_encode(AmrNbEncoder* encoder, const int16_t* samples);
// Closes the file and frees the encoder; returns 1 when every frame reached
// the file, 0 otherwise. Null is ignored (returns 0).
int amrnbenc_quit(AmrNbEncoder* encoder);
