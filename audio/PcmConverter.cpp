#include "audio/PcmConverter.h"

#include <soxr.h>

#include <algorithm>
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

void CPcmConverter::ResamplerCloser::operator()(soxr* handle) const
{
    if (handle)
        soxr_delete(handle);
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
    m_resampler.reset();
    m_working = 0;
    m_ratio = 0;
    if (m_source.sampleRate == m_destination.sampleRate)
        return;
    m_ratio = static_cast<double>(m_destination.sampleRate) / static_cast<double>(m_source.sampleRate);
    // A factor that is not positive and finite opens nothing; Convert then
    // produces nothing.
    if (!(m_ratio > 0) || m_source.sampleRate <= 0 || m_destination.sampleRate <= 0)
        return;
    // Two planes only when both sides have two; a fold to mono happens
    // before and a spread to stereo after the resampler.
    m_working = m_source.channels == 2 && m_destination.channels == 2 ? 2 : 1;
    // Planar float in and out, the high-quality recipe (linear phase, flat
    // to 0.913 of the lower Nyquist frequency), on the caller's thread.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    m_resampler.reset(soxr_create(m_source.sampleRate, m_destination.sampleRate, static_cast<unsigned>(m_working),
                                  &error, &io, &quality, &runtime));
    if (error)
        m_resampler.reset();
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

int32_t CPcmConverter::Resample(const float* const* in, int32_t frames, int32_t capacity, uint8_t* const* into)
{
    if (!m_resampler)
        return 0;
    float* out[2] = {m_floatOut.get(), m_floatOut.get() + capacity};
    size_t produced = 0;
    // No count of consumed input is asked for, so the resampler takes the
    // whole block; output beyond capacity waits inside it for the next call.
    // A null input tells it the stream has ended and drains the filter.
    if (soxr_process(m_resampler.get(), in, in ? static_cast<size_t>(frames) : 0, nullptr, out,
                     static_cast<size_t>(capacity), &produced) != nullptr)
        return 0;
    const int32_t n = static_cast<int32_t>(std::min<size_t>(produced, static_cast<size_t>(capacity)));
    for (int32_t p = 0; p < m_working; ++p) {
        if (m_destination.bitsPerSample == 8) {
            for (int32_t i = 0; i < n; ++i) {
                float x = out[p][i];
                if (!(x >= -1.0f))  // also NaN
                    x = -1.0f;
                else if (x > 1.0f)
                    x = 1.0f;
                into[p][i] = static_cast<uint8_t>(128 + static_cast<int32_t>(x * 127.0f));
            }
        } else {
            FloatsToPcm16(out[p], reinterpret_cast<int16_t*>(into[p]), n);
        }
    }
    return n;
}

void CPcmConverter::FinishPlanes(uint8_t* pcmLeft, void* outRight, int32_t produced)
{
    // One resampled plane bound for two: the right output repeats the left.
    if (m_working == 1 && m_destination.channels == 2 && outRight)
        std::memcpy(outRight, pcmLeft, static_cast<size_t>(produced) * BytesPerSample(m_destination.bitsPerSample));
}

uint8_t* CPcmConverter::RightTarget(void* outRight, size_t samples)
{
    if (m_working != 2)
        return nullptr;
    return m_destination.channels == 2 && outRight
               ? static_cast<uint8_t*>(outRight)
               : Grow(m_pcmRight, m_pcmRightCapacity, samples * BytesPerSample(m_destination.bitsPerSample));
}

int32_t CPcmConverter::Flush(void* outLeft, void* outRight, int32_t capacity, int32_t& outFrames)
{
    outFrames = 0;
    if (!m_resampler || !outLeft || capacity <= 0)
        return 1;
    Grow(m_floatOut, m_floatOutCapacity, static_cast<size_t>(capacity) * m_working * sizeof(float));
    uint8_t* into[2] = {static_cast<uint8_t*>(outLeft), RightTarget(outRight, static_cast<size_t>(capacity))};
    outFrames = Resample(nullptr, 0, capacity, into);
    FinishPlanes(into[0], outRight, outFrames);
    return 1;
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
    if (m_source.sampleRate <= 0 || m_destination.sampleRate <= 0 || !m_resampler)
        return 1;

    const void* left = inLeft;
    const void* right = inRight;
    const int32_t working = m_working;
    if (m_source.channels == 2 && m_destination.channels == 1) {
        left = FoldToMono(left, right, frames, m_source.bitsPerSample);
        right = nullptr;
    }

    const int32_t multiple = m_destination.sampleRate / m_source.sampleRate + 1;
    const size_t outSamples = static_cast<size_t>(multiple) * n;
    float* in = Grow(m_floatIn, m_floatInCapacity, n * static_cast<size_t>(working) * sizeof(float));
    Grow(m_floatOut, m_floatOutCapacity, outSamples * static_cast<size_t>(working) * sizeof(float));
    const void* planes[2] = {left, right};
    const float* floats[2] = {in, in + n};
    for (int32_t p = 0; p < working; ++p) {
        float* f = in + static_cast<size_t>(p) * n;
        if (m_source.bitsPerSample == 8) {
            const uint8_t* u = static_cast<const uint8_t*>(planes[p]);
            for (size_t i = 0; i < n; ++i)
                f[i] = static_cast<float>(u[i] - 128) * kFrom8;
        } else {
            pcm::Pcm16ToFloats(static_cast<const int16_t*>(planes[p]), f, frames);
        }
    }
    // The caller's planes hold the converted block, so the resampled PCM
    // goes straight into them. Only a right plane the caller did not give
    // (the resampler still runs it) goes to a buffer of our own.
    uint8_t* into[2] = {static_cast<uint8_t*>(outLeft), RightTarget(outRight, outSamples)};
    outFrames = Resample(floats, frames, static_cast<int32_t>(outSamples), into);
    FinishPlanes(into[0], outRight, outFrames);
    return 1;
}
