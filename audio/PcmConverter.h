#pragma once

// Adapts blocks of planar PCM from the reader's format to the writer's:
// sample rate (libsoxr at its high-quality recipe, one resampler for the
// planes that are resampled), channel count (two folded to one by
// (L + R) >> 1, one spread onto two) and sample width (8-bit unsigned <->
// 16-bit signed). A stereo source bound for mono output is folded before
// resampling, so it is resampled once. Resampler state carries over from
// block to block: the blocks of one file form one continuous stream, and
// Flush hands out the filter's tail once the source has ended.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "audio/AudioFormat.h"

class CPcmConverter {
public:
    CPcmConverter();
    CPcmConverter(const CPcmConverter&) = delete;
    CPcmConverter& operator=(const CPcmConverter&) = delete;
    virtual ~CPcmConverter();

    // Takes both formats, then prepares as below.
    void Prepare(const AudioFormat& source, const AudioFormat& destination);
    // Called once after both formats are set. Equal rates need nothing;
    // otherwise ratio = destination rate / source rate and a resampler is
    // opened for one plane, or two when both source and destination have two
    // channels. A rate the library refuses leaves the resampler closed, and
    // Convert then produces nothing.
    void Prepare();

    // Converts one block. Inputs and outputs are planes of 16-bit signed
    // (machine order) or 8-bit unsigned samples, as the formats say; inRight
    // is read only for a two-channel source, outRight written only for a
    // two-channel destination. The output planes must hold the converted
    // block: (destination rate / source rate + 1) x frames samples is always
    // enough. Writes the produced frame count to outFrames and returns 1.
    int32_t Convert(const void* inLeft, const void* inRight, int32_t frames, void* outLeft, void* outRight,
                    int32_t& outFrames);
    // After the last block: the resampler's remaining output (the filter's
    // tail), at most capacity frames per call into planes as Convert's.
    // Call until outFrames is 0; without a rate change it is 0 at once.
    int32_t Flush(void* outLeft, void* outRight, int32_t capacity, int32_t& outFrames);

    AudioFormat& Destination() { return m_destination; }
    AudioFormat& Source() { return m_source; }
    double Ratio() const { return m_ratio; }
    // Capacity in bytes of the resampler's output buffer (0 before the first
    // rate-changing block), and how often any work buffer has been replaced
    // by a larger one: once a block size has been seen, blocks of that size
    // or smaller allocate nothing.
    int32_t FloatOutputCapacity() const { return m_floatOutCapacity; }
    int32_t BufferGrowths() const { return m_growths; }

private:
    struct ResamplerCloser {
        void operator()(struct soxr* handle) const;
    };
    using Resampler = std::unique_ptr<struct soxr, ResamplerCloser>;

    template <typename T>
    T* Grow(std::unique_ptr<T[]>& buffer, int32_t& capacityBytes, size_t neededBytes);
    // (L + R) >> 1 of each frame into the mix buffer, at the given width.
    const void* FoldToMono(const void* left, const void* right, int32_t frames, int32_t bits);
    // Runs the working planes (already float, or none to flush) through the
    // resampler and stores up to capacity frames per plane at the
    // destination's width into `into`; returns the frames produced.
    int32_t Resample(const float* const* in, int32_t frames, int32_t capacity, uint8_t* const* into);
    // The right output plane: the caller's, or ours when the caller gives
    // none but the resampler still runs two planes.
    void FinishPlanes(uint8_t* pcmLeft, void* outRight, int32_t produced);
    uint8_t* RightTarget(void* outRight, size_t samples);

    AudioFormat m_destination;
    AudioFormat m_source;
    std::unique_ptr<uint8_t[]> m_mix;
    int32_t m_mixCapacity = 0;
    std::unique_ptr<uint8_t[]> m_depthLeft;
    int32_t m_depthLeftCapacity = 0;
    std::unique_ptr<uint8_t[]> m_depthRight;
    int32_t m_depthRightCapacity = 0;
    Resampler m_resampler;
    int32_t m_working = 0;  // planes the resampler runs: 1 or 2
    double m_ratio = 0;
    std::unique_ptr<float[]> m_floatIn;
    int32_t m_floatInCapacity = 0;
    std::unique_ptr<float[]> m_floatOut;
    int32_t m_floatOutCapacity = 0;
    // The resampled right plane when the caller gives none to put it in.
    std::unique_ptr<uint8_t[]> m_pcmRight;
    int32_t m_pcmRightCapacity = 0;
    int32_t m_growths = 0;
};
