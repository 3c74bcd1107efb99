#pragma once

#include <cstdint>

// Folds one frame of a multi-channel source into a stereo pair.
// frame holds the first min(channels, 8) samples of the frame; channels is
// the source's real channel count. Centre and surround channels are mixed
// into both sides (the centre sum scaled by 0.707, about -3 dB) and each
// side is clamped to 16 bits. Counts other than 3..8 keep channels 0 and 1
// unchanged, so a source of more than eight channels yields its first pair.
//
// Channel orders assumed, by count:
//   3: L R C            4: L R Ls Rs         5: L R C Ls Rs
//   6: L R C LFE Ls Rs  7: L R C LFE Ls Rs Cs
//   8: L R C LFE Ls Rs Lb Rb
void FoldToStereo(int32_t channels, const int16_t* frame, int16_t* left, int16_t* right);
