#include "engine/PcmConverter.h"

#include <libresample.h>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/SampleLoops.h"

namespace {

constexpr float kFrom8 = 0.0078125f;  // 2^-7

size_t BytesPerSample(int32_t bits) { return bits == 8 ? 1 : 2; }

// (L + R) >> 1 with an arithmetic shift, so an odd sum is floored; in 16 bits
// that is (L >> 1) + (R >> 1) + (L & R & 1).
void FoldPcm16(const int16_t* left, const int16_t* right, int16_t* out, int32_t count)
{
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i one = _mm_set1_epi16(1);
    for (; i + 8 <= count; i += 8) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i));
        const __m128i halves = _mm_add_epi16(_mm_srai_epi16(l, 1), _mm_srai_epi16(r, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_add_epi16(halves, _mm_and_si128(_mm_and_si128(l, r), one)));
    }
#endif
    for (; i < count; ++i)
        out[i] = static_cast<int16_t>((left[i] + right[i]) >> 1);
}

// Resampled floats to 16-bit: clamped to [-1, 1] (NaN gives -1), times 32767,
// truncated toward zero.
void FloatsToPcm16(const float* in, int16_t* out, int32_t count)
{
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128 low = _mm_set1_ps(-1.0f), high = _mm_set1_ps(1.0f), scale = _mm_set1_ps(32767.0f);
    for (; i + 8 <= count; i += 8) {
        // maxps returns its second operand when the first is NaN.
        const __m128 a = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(in + i), low), high);
        const __m128 b = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(in + i + 4), low), high);
        const __m128i packed = _mm_packs_epi32(_mm_cvttps_epi32(_mm_mul_ps(a, scale)),
                                               _mm_cvttps_epi32(_mm_mul_ps(b, scale)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
#endif
    for (; i < count; ++i) {
        float x = in[i];
        if (!(x >= -1.0f))  // also NaN
            x = -1.0f;
        else if (x > 1.0f)
            x = 1.0f;
        out[i] = static_cast<int16_t>(static_cast<int32_t>(x * 32767.0f));
    }
}

}  // namespace

void CPcmConverter::ResamplerCloser::operator()(void* handle) const
{
    if (handle)
        resample_close(handle);
}

CPcmConverter::CPcmConverter() = default;

CPcmConverter::~CPcmConverter() = default;

template <typename T>
T* CPcmConverter::Grow(std::unique_ptr<T[]>& buffer, int32_t& capacityBytes, size_t neededBytes)
{
    if (neededBytes > static_cast<size_t>(capacityBytes) || !buffer) {
        const size_t count = (neededBytes + sizeof(T) - 1) / sizeof(T);
        buffer.reset(new T[count ? count : 1]);
        capacityBytes = static_cast<int32_t>(neededBytes);
        ++m_growths;
    }
    return buffer.get();
}

void CPcmConverter::Prepare(const AudioFormat& source, const AudioFormat& destination)
{
    m_source = source;
    m_destination = destination;
    Prepare();
}

void CPcmConverter::Prepare()
{
    m_resamplerLeft.reset();
    m_resamplerRight.reset();
    m_ratio = 0;
    if (m_source.sampleRate == m_destination.sampleRate)
        return;
    m_ratio = static_cast<double>(m_destination.sampleRate) / static_cast<double>(m_source.sampleRate);
    // libresample refuses (returns null for) a factor that is not positive
    // and finite; Convert then produces nothing.
    if (!(m_ratio > 0) || m_source.sampleRate <= 0)
        return;
    m_resamplerLeft.reset(resample_open(1, m_ratio, m_ratio));
    if (m_destination.channels == 2)
        m_resamplerRight.reset(resample_open(1, m_ratio, m_ratio));
}

const void* CPcmConverter::FoldToMono(const void* left, const void* right, int32_t frames, int32_t bits)
{
    if (bits == 8) {
        const uint8_t* l = static_cast<const uint8_t*>(left);
        const uint8_t* r = static_cast<const uint8_t*>(right);
        uint8_t* out = Grow(m_mix, m_mixCapacity, static_cast<size_t>(frames));
        for (int32_t i = 0; i < frames; ++i)
            out[i] = static_cast<uint8_t>((l[i] + r[i]) >> 1);
        return out;
    }
    int16_t* out = reinterpret_cast<int16_t*>(Grow(m_mix, m_mixCapacity, static_cast<size_t>(frames) * 2));
    FoldPcm16(static_cast<const int16_t*>(left), static_cast<const int16_t*>(right), out, frames);
    return out;
}

int32_t CPcmConverter::ResamplePlane(void* resampler, const void* plane, int32_t frames, uint8_t* into)
{
    float* in = m_floatIn.get();
    if (m_source.bitsPerSample == 8) {
        const uint8_t* p = static_cast<const uint8_t*>(plane);
        for (int32_t i = 0; i < frames; ++i)
            in[i] = static_cast<float>(p[i] - 128) * kFrom8;
    } else {
        pcm::Pcm16ToFloats(static_cast<const int16_t*>(plane), in, frames);
    }

    const int32_t capacity = m_floatOutCapacity / static_cast<int32_t>(sizeof(float));
    int used = 0;
    // The last flag stays 0: the stream is never flushed, so the filter's
    // tail at the very end of a file is not emitted.
    int produced = resampler ? resample_process(resampler, m_ratio, in, frames, 0, &used, m_floatOut.get(), capacity) : 0;
    if (produced < 0)
        produced = 0;
    if (produced > capacity)
        produced = capacity;

    const float* out = m_floatOut.get();
    if (m_destination.bitsPerSample == 8) {
        for (int i = 0; i < produced; ++i) {
            float x = out[i];
            if (!(x >= -1.0f))  // also NaN
                x = -1.0f;
            else if (x > 1.0f)
                x = 1.0f;
            into[i] = static_cast<uint8_t>(128 + static_cast<int32_t>(x * 127.0f));
        }
    } else {
        FloatsToPcm16(out, reinterpret_cast<int16_t*>(into), produced);
    }
    return produced;
}

int32_t CPcmConverter::Convert(const void* inLeft, const void* inRight, int32_t frames, void* outLeft, void* outRight,
                               int32_t& outFrames)
{
    outFrames = 0;
    if (frames <= 0 || !inLeft || !outLeft)
        return 1;
    // A two-channel source handed without its right plane is taken as
    // mono on both sides rather than read through a null pointer.
    if (m_source.channels == 2 && !inRight)
        inRight = inLeft;
    const size_t n = static_cast<size_t>(frames);
    const size_t outWidth = BytesPerSample(m_destination.bitsPerSample);

    if (m_source.sampleRate == m_destination.sampleRate) {
        const void* left = inLeft;
        const void* right = m_source.channels == 2 ? inRight : nullptr;

        if (m_source.bitsPerSample != m_destination.bitsPerSample) {
            auto depth = [&](const void* plane, std::unique_ptr<uint8_t[]>& buffer, int32_t& capacity) -> const void* {
                if (m_destination.bitsPerSample == 16) {
                    const uint8_t* u = static_cast<const uint8_t*>(plane);
                    int16_t* o = reinterpret_cast<int16_t*>(Grow(buffer, capacity, n * 2));
                    for (size_t i = 0; i < n; ++i)
                        o[i] = static_cast<int16_t>((u[i] - 128) * 256);
                    return o;
                }
                const int16_t* s = static_cast<const int16_t*>(plane);
                uint8_t* o = Grow(buffer, capacity, n);
                for (size_t i = 0; i < n; ++i)
                    o[i] = static_cast<uint8_t>((s[i] >> 8) + 128);
                return o;
            };
            left = depth(left, m_depthLeft, m_depthLeftCapacity);
            if (right)
                right = depth(right, m_depthRight, m_depthRightCapacity);
        }

        if (m_source.channels != m_destination.channels) {
            if (m_destination.channels == 2) {
                right = left;
            } else {
                left = FoldToMono(left, right ? right : left, frames, m_destination.bitsPerSample);
                right = nullptr;
            }
        }

        std::memcpy(outLeft, left, n * outWidth);
        if (m_destination.channels == 2 && outRight)
            std::memcpy(outRight, right ? right : left, n * outWidth);
        outFrames = frames;
        return 1;
    }

    // Rates the jobs never use (a source rate below 1 is refused before
    // conversion) produce nothing rather than a division by zero.
    if (m_source.sampleRate <= 0 || m_destination.sampleRate <= 0)
        return 1;

    const void* left = inLeft;
    const void* right = inRight;
    int32_t working = m_source.channels == 2 ? 2 : 1;
    if (m_source.channels != m_destination.channels && m_destination.channels == 1) {
        left = FoldToMono(left, right, frames, m_source.bitsPerSample);
        right = nullptr;
        working = 1;
    }

    const int32_t multiple = m_destination.sampleRate / m_source.sampleRate + 1;
    const size_t outSamples = static_cast<size_t>(multiple) * n;
    Grow(m_floatIn, m_floatInCapacity, n * sizeof(float));
    Grow(m_floatOut, m_floatOutCapacity, outSamples * sizeof(float));
    // The caller's planes hold the converted block, so the resampled PCM
    // goes straight into them. Only a right plane the caller did not give
    // (its resampler must still see the block) goes to a buffer of our own.
    uint8_t* pcmLeft = static_cast<uint8_t*>(outLeft);
    uint8_t* pcmRight = nullptr;
    if (working == 2)
        pcmRight = m_destination.channels == 2 && outRight
                       ? static_cast<uint8_t*>(outRight)
                       : Grow(m_pcmRight, m_pcmRightCapacity, outSamples * outWidth);

    const int32_t produced = ResamplePlane(m_resamplerLeft.get(), left, frames, pcmLeft);
    if (working == 2) {
        const int32_t producedRight = ResamplePlane(m_resamplerRight.get(), right, frames, pcmRight);
        // Both resamplers run on the same factor and block sizes, so they
        // keep step; should they not, the right plane repeats its last
        // sample rather than leaving stale data.
        if (producedRight < produced) {
            if (producedRight == 0)
                std::memcpy(pcmRight, pcmLeft, static_cast<size_t>(produced) * outWidth);
            else
                for (int32_t i = producedRight; i < produced; ++i)
                    std::memcpy(pcmRight + i * outWidth, pcmRight + (producedRight - 1) * outWidth, outWidth);
        }
    } else if (m_destination.channels == 2 && outRight) {
        std::memcpy(outRight, pcmLeft, static_cast<size_t>(produced) * outWidth);
    }
    outFrames = produced;
    return 1;
}
