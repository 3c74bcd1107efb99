/*
 * Folds one frame of three to eight channels into a stereo pair by adding centre, surround and
 * back channels to the front pair and clamping each side to 16 bits.
 */
#include "readers/codecs/FoldToStereo.h"

namespace {

int16_t Clamp16(int32_t v)
{
    if (v > 32767)
        return 32767;
    if (v < -32768)
        return -32768;
    return static_cast<int16_t>(v);
}

// The centre term is formed in single precision and truncated toward zero.
int32_t Centre(int32_t sum) { return static_cast<int32_t>(static_cast<float>(sum) * 0.707f); }

}  // namespace

void FoldToStereo(int32_t channels, const int16_t* s, int16_t* left, int16_t* right)
{
    int32_t l = s[0];
    int32_t r = s[1];
    switch (channels) {
    case 3: {
        const int32_t c = Centre(s[2]);
        l += c;
        r += c;
        break;
    }
    case 4:
        l += s[2];
        r += s[3];
        break;
    case 5: {
        const int32_t c = Centre(s[2]);
        l += s[3] + c;
        r += s[4] + c;
        break;
    }
    case 6: {
        // Example: C 1000 and LFE -200 give 800 x 0.707 = 565.6, truncated to 565; a sum of -800
        // gives -565.
        const int32_t c = Centre(s[2] + s[3]);
        l += s[4] + c;
        r += s[5] + c;
        break;
    }
    case 7: {
        // The seventh channel joins the centre sum, so it reaches both sides.
        const int32_t c = Centre(s[2] + s[3] + s[6]);
        l += s[4] + c;
        r += s[5] + c;
        break;
    }
    case 8: {
        const int32_t c = Centre(s[2] + s[3]);
        l += s[4] + s[6] + c;
        r += s[5] + s[7] + c;
        break;
    }
    default:
        break;
    }
    *left = Clamp16(l);
    *right = Clamp16(r);
}
