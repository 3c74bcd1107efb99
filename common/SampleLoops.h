#pragma once

// The per-sample loops between the engine's planar 16-bit blocks and the
// layouts of the media library: interleaving, de-interleaving and 16-bit to
// float. Eight samples per step where the processor has SSE2; the scalar
// steps for the rest give the same values.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pcm {

// L R L R ... into a left and a right plane.
inline void Deinterleave16(const int16_t* in, int16_t* left, int16_t* right, int32_t frames)
{
    int32_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= frames; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i + 8));
        // Low halves of each 32-bit pair are the left samples, high halves the right.
        const __m128i leftA = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
        const __m128i leftB = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(left + i), _mm_packs_epi32(leftA, leftB));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(right + i),
                         _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16)));
    }
#endif
    for (; i < frames; ++i) {
        left[i] = in[2 * i];
        right[i] = in[2 * i + 1];
    }
}

// A left and a right plane into L R L R ...
inline void Interleave16(const int16_t* left, const int16_t* right, int16_t* out, int32_t frames)
{
    int32_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= frames; i += 8) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi16(l, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 8), _mm_unpackhi_epi16(l, r));
    }
#endif
    for (; i < frames; ++i) {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
}

// 16-bit samples to floats in [-1, 1): s x 2^-15.
inline void Pcm16ToFloats(const int16_t* in, float* out, int32_t count)
{
    constexpr float kScale = 3.0517578125e-05f;  // 2^-15
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(kScale);
    for (; i + 8 <= count; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        // Each sample sign-extended to 32 bits.
        const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
        const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(low), scale));
        _mm_storeu_ps(out + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(high), scale));
    }
#endif
    for (; i < count; ++i)
        out[i] = static_cast<float>(in[i]) * kScale;
}

}  // namespace pcm
