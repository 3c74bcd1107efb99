// Throughput of the AU reader and the PCM format converter, in frames per
// second of source audio. Run: build/release/bench/transonia_bench
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/PcmConverter.h"
#include "readers/AuReader.h"

namespace {

// Appends v as four bytes, most significant first, the byte order of the AU header.
void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<uint8_t>(v >> shift));
}

// A big-endian AU file of `frames` frames of pseudo-random data in a
// temporary folder, removed at exit.
class AuFixture {
public:
    // Writes a 24-byte header (magic, data offset 24, data size, encoding, 44100 Hz, channel
    // count) followed by dataBytes generated bytes into a new mkstemp file; a short write clears
    // the path, so the destructor then removes nothing.
    AuFixture(uint32_t encoding, uint32_t channels, int frames, int bitsPerSample)
    {
        char pattern[] = "/tmp/transonia-bench-XXXXXX";
        const int fd = mkstemp(pattern);
        m_path = pattern;
        std::vector<uint8_t> b;
        // The product is taken before dividing by 8 so sub-byte sample sizes still come out whole:
        // 441000 mono frames of 5 bits give 2205000 / 8 = 275625 bytes.
        const size_t dataBytes = static_cast<size_t>(frames) * channels * bitsPerSample / 8;
        b.insert(b.end(), {'.', 's', 'n', 'd'});
        Put32(b, 24);
        Put32(b, static_cast<uint32_t>(dataBytes));
        Put32(b, encoding);
        Put32(b, 44100);
        Put32(b, channels);
        // A fixed seed and a linear congruential step make every fixture identical from run to
        // run; the top byte of each state becomes one data byte.
        uint32_t seed = 1;
        for (size_t i = 0; i < dataBytes; ++i) {
            seed = seed * 1664525u + 1013904223u;
            b.push_back(static_cast<uint8_t>(seed >> 24));
        }
        if (encoding == 6) {
            // Keep the floats finite and within full scale.
            for (size_t i = 24; i + 3 < b.size(); i += 4)
                b[i] = static_cast<uint8_t>(0x3E | (b[i] & 0x80));
        }
        if (fd >= 0) {
            if (::write(fd, b.data(), b.size()) != static_cast<ssize_t>(b.size()))
                m_path.clear();
            ::close(fd);
        }
    }
    ~AuFixture()
    {
        if (!m_path.empty())
            std::remove(m_path.c_str());
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Each iteration reopens the same ten-second fixture and reads it to the end in blocks of up to
// kMaxBlockFrames, adding up decoded frames; frames/s is that total over elapsed time.
void BM_AuReader(benchmark::State& state)
{
    const uint32_t encoding = static_cast<uint32_t>(state.range(0));
    const uint32_t channels = static_cast<uint32_t>(state.range(1));
    const int bits = static_cast<int>(state.range(2));
    const int frames = 44100 * 10;
    AuFixture file(encoding, channels, frames, bits);
    CAuReader reader;
    std::vector<int16_t> left(kMaxBlockFrames), right(kMaxBlockFrames);
    int64_t decoded = 0;
    for (auto _ : state) {
        // A fixture that could not be written or parsed ends the case with an error instead of
        // timing nothing.
        if (!reader.Open(file.Path(), 0)) {
            state.SkipWithError("open failed");
            break;
        }
        int32_t n;
        while ((n = reader.Read(left.data(), right.data())) > 0)
            decoded += n;
        reader.Close();
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(decoded), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_AuReader)
    ->ArgNames({"encoding", "channels", "bits"})
    ->Args({3, 2, 16})   // 16-bit stereo
    ->Args({3, 1, 16})   // 16-bit mono
    ->Args({1, 1, 8})    // mu-law mono
    ->Args({27, 2, 8})   // A-law stereo
    ->Args({4, 2, 24})   // 24-bit stereo
    ->Args({6, 2, 32})   // float stereo
    ->Args({3, 6, 16})   // 16-bit 5.1, folded
    ->Args({23, 1, 4})   // G.721 mono
    ->Args({26, 1, 5})   // G.723 40 kbit/s mono
    ->Unit(benchmark::kMillisecond);

// Prepare runs once outside the loop, so each iteration times only Convert on one fixed block of
// kMaxBlockFrames; the right-hand input and output are passed only for a two-channel side and are
// nullptr otherwise.
void BM_PcmConverter(benchmark::State& state)
{
    const int32_t from = static_cast<int32_t>(state.range(0));
    const int32_t to = static_cast<int32_t>(state.range(1));
    const int32_t inChannels = static_cast<int32_t>(state.range(2));
    const int32_t outChannels = static_cast<int32_t>(state.range(3));
    CPcmConverter converter;
    converter.Prepare(AudioFormat{inChannels, from, 16}, AudioFormat{outChannels, to, 16});
    std::vector<int16_t> left(kMaxBlockFrames), right(kMaxBlockFrames);
    // Two sines of different amplitude and step, so left and right differ.
    for (int i = 0; i < kMaxBlockFrames; ++i) {
        left[i] = static_cast<int16_t>(12000 * std::sin(i * 0.05));
        right[i] = static_cast<int16_t>(9000 * std::sin(i * 0.13));
    }
    // to / from + 1 blocks leaves room for upsampling: 8000 to 44100 gives 44100 / 8000 = 5, plus
    // 1, six blocks for a 5.5125 ratio; any downsampling gives 0 + 1, one block.
    const size_t outSize = static_cast<size_t>(to / from + 1) * kMaxBlockFrames;
    std::vector<int16_t> outLeft(outSize), outRight(outSize);
    int64_t frames = 0;
    for (auto _ : state) {
        int32_t produced = 0;
        converter.Convert(left.data(), inChannels == 2 ? right.data() : nullptr, kMaxBlockFrames, outLeft.data(),
                          outChannels == 2 ? outRight.data() : nullptr, produced);
        benchmark::DoNotOptimize(outLeft.data());
        // Counts input frames, so frames/s is in source audio whatever the output rate.
        frames += kMaxBlockFrames;
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_PcmConverter)
    ->ArgNames({"from", "to", "in_ch", "out_ch"})
    ->Args({44100, 44100, 2, 1})  // fold only
    ->Args({44100, 8000, 2, 1})   // fold, then one resampler
    ->Args({44100, 8000, 1, 1})
    ->Args({8000, 44100, 1, 2})   // one resampler, spread
    ->Args({22050, 48000, 2, 2})  // two resamplers
    ->Args({48000, 44100, 2, 2});

}  // namespace
