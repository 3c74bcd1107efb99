/*
 * Tests CPcmConverter, which turns planar PCM blocks of one format into another. Prepare fixes the
 * source and destination AudioFormat. Each Convert then takes one block as a left plane and an
 * optional right plane, writes the destination planes and reports the frames produced, returning 1
 * in every case shown. Channel folding and spreading, 8/16-bit width changes and resampling all
 * happen inside Convert. Resampling keeps state from block to block, so a signal must go through
 * one converter in order. ConvertStream feeds a whole signal in fixed blocks and joins the output,
 * and the helpers Sine, EstimateFrequency and Rms check frequency and level.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/PcmConverter.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

AudioFormat Fmt(int32_t channels, int32_t rate, int32_t bits) { return AudioFormat{channels, rate, bits}; }

// Runs a whole signal through a converter block by block (planar 16-bit).
struct Stream {
    // Output planes of a whole conversion; right stays empty when the destination is mono.
    std::vector<int16_t> left, right;
};

Stream ConvertStream(CPcmConverter& c, const std::vector<int16_t>& inLeft, const std::vector<int16_t>* inRight,
                     int block)
{
    Stream s;
    // Room per block uses the integer rate quotient plus one: 8000 to 44100 gives 5 + 1 = 6 output
    // frames per input frame, above the true ratio 5.5125, and any downsampling gives 0 + 1 = 1.
    const int32_t multiple = c.Destination().sampleRate / c.Source().sampleRate + 1;
    std::vector<int16_t> outL(static_cast<size_t>(multiple) * block), outR(outL.size());
    for (size_t start = 0; start < inLeft.size(); start += block) {
        const int32_t frames = static_cast<int32_t>(std::min<size_t>(block, inLeft.size() - start));
        // Starting at -1 shows whether Convert wrote the count at all.
        int32_t produced = -1;
        EXPECT_EQ(c.Convert(inLeft.data() + start, inRight ? inRight->data() + start : nullptr, frames, outL.data(),
                            c.Destination().channels == 2 ? outR.data() : nullptr, produced),
                  1);
        EXPECT_GE(produced, 0);
        EXPECT_LE(static_cast<size_t>(produced), outL.size());
        // Only the produced frames are kept, since a resampled block may yield more or fewer
        // frames than it took in.
        s.left.insert(s.left.end(), outL.begin(), outL.begin() + produced);
        if (c.Destination().channels == 2)
            s.right.insert(s.right.end(), outR.begin(), outR.begin() + produced);
    }
    return s;
}

// A mono tone as 16-bit samples.
std::vector<int16_t> Tone(int frames, int rate, double hz, double amplitude) { return Sine(frames, 1, rate, hz, amplitude); }

}  // namespace

TEST(PcmConverter, ConstructionLeavesFormatsUnset)
{
    CPcmConverter c;
    // Before Prepare every format field reads -1 and the float output capacity is zero.
    EXPECT_EQ(c.Source().channels, -1);
    EXPECT_EQ(c.Source().sampleRate, -1);
    EXPECT_EQ(c.Source().bitsPerSample, -1);
    EXPECT_EQ(c.Destination().channels, -1);
    EXPECT_EQ(c.Destination().sampleRate, -1);
    EXPECT_EQ(c.Destination().bitsPerSample, -1);
    EXPECT_EQ(c.FloatOutputCapacity(), 0);
}

TEST(PcmConverter, EqualFormatsCopyEachPlane)
{
    CPcmConverter c;
    c.Prepare(Fmt(2, 44100, 16), Fmt(2, 44100, 16));
    const std::vector<int16_t> l = {1, -2, 32767, -32768}, r = {5, 6, 7, 8};
    std::vector<int16_t> ol(4), orr(4);
    int32_t produced = 0;
    // Equal formats copy samples unchanged, including both extremes of the 16-bit range.
    ASSERT_EQ(c.Convert(l.data(), r.data(), 4, ol.data(), orr.data(), produced), 1);
    EXPECT_EQ(produced, 4);
    EXPECT_EQ(ol, l);
    EXPECT_EQ(orr, r);
}

TEST(PcmConverter, MonoSpreadsOntoBothPlanes)
{
    CPcmConverter c;
    c.Prepare(Fmt(1, 22050, 16), Fmt(2, 22050, 16));
    const std::vector<int16_t> in = {100, -200, 300};
    std::vector<int16_t> ol(3), orr(3);
    int32_t produced = 0;
    // The mono source passes no right plane, and its single plane is written to both outputs.
    c.Convert(in.data(), nullptr, 3, ol.data(), orr.data(), produced);
    EXPECT_EQ(produced, 3);
    EXPECT_EQ(ol, in);
    EXPECT_EQ(orr, in);
}

TEST(PcmConverter, StereoToMonoAveragesWithFlooring)
{
    const std::vector<int16_t> l = {1, -1, 32767, -32768, 32767, 3, -3}, r = {2, -2, 32767, -32768, -32768, -4, 4};
    // The fold is (l + r) >> 1 on a wider sum: -1 and -2 give -3 >> 1 = -2, 32767 and -32768 give
    // -1 >> 1 = -1, -3 and 4 give 0, and 32767 + 32767 does not wrap.
    const std::vector<int16_t> want = {1, -2, 32767, -32768, -1, -1, 0};
    // Once within one block of eight and again as three blocks and a rest.
    for (size_t repeats : {1, 4}) {
        std::vector<int16_t> left, right, expected;
        for (size_t k = 0; k < repeats; ++k) {
            left.insert(left.end(), l.begin(), l.end());
            right.insert(right.end(), r.begin(), r.end());
            expected.insert(expected.end(), want.begin(), want.end());
        }
        CPcmConverter c;
        c.Prepare(Fmt(2, 8000, 16), Fmt(1, 8000, 16));
        // The output is pre-filled with 99 so any frame left unwritten would show.
        std::vector<int16_t> out(left.size(), 99);
        int32_t produced = 0;
        c.Convert(left.data(), right.data(), static_cast<int32_t>(left.size()), out.data(), nullptr, produced);
        EXPECT_EQ(produced, static_cast<int32_t>(left.size()));
        EXPECT_EQ(out, expected);
    }
}

TEST(PcmConverter, SampleWidthAtEqualRates)
{
    {
        CPcmConverter c;
        c.Prepare(Fmt(1, 8000, 16), Fmt(1, 8000, 8));
        const std::vector<int16_t> in = {0x1234, 0, -32768, 32767, -1};
        std::vector<uint8_t> out(5);
        int32_t produced = 0;
        c.Convert(in.data(), nullptr, 5, out.data(), nullptr, produced);
        EXPECT_EQ(produced, 5);
        // 16 to 8 bits keeps the high byte by arithmetic shift and adds 128: 0x1234 gives 0x12 +
        // 0x80 = 0x92, -1 gives -1 + 128 = 0x7F, and the extremes map to 0x00 and 0xFF.
        EXPECT_EQ(out, (std::vector<uint8_t>{0x92, 0x80, 0x00, 0xFF, 0x7F}));
    }
    {
        CPcmConverter c;
        c.Prepare(Fmt(2, 8000, 8), Fmt(2, 8000, 16));
        const std::vector<uint8_t> l = {0x00, 0x80, 0xFF}, r = {0x81, 0x7F, 0x01};
        std::vector<int16_t> ol(3), orr(3);
        int32_t produced = 0;
        c.Convert(l.data(), r.data(), 3, ol.data(), orr.data(), produced);
        // 8 to 16 bits subtracts 128 and shifts left by 8: 0x00 gives -32768, 0xFF gives 127 * 256
        // = 32512, and 0x01 gives -32512, so +32767 is never reached.
        EXPECT_EQ(ol, (std::vector<int16_t>{-32768, 0, 32512}));
        EXPECT_EQ(orr, (std::vector<int16_t>{256, -256, -32512}));
    }
    {
        // 8-bit stereo to mono adds the unsigned bytes.
        CPcmConverter c;
        c.Prepare(Fmt(2, 8000, 8), Fmt(1, 8000, 8));
        const std::vector<uint8_t> l = {200, 0, 255}, r = {101, 1, 255};
        std::vector<uint8_t> out(3);
        int32_t produced = 0;
        c.Convert(l.data(), r.data(), 3, out.data(), nullptr, produced);
        // (200 + 101) >> 1 = 150 and (255 + 255) >> 1 = 255: the bytes are summed without wrapping
        // before halving.
        EXPECT_EQ(out, (std::vector<uint8_t>{150, 0, 255}));
    }
    {
        // 16-bit stereo to 8-bit mono: the width changes first, then the fold.
        CPcmConverter c;
        c.Prepare(Fmt(2, 8000, 16), Fmt(1, 8000, 8));
        const std::vector<int16_t> l = {0x1234}, r = {-0x1234};
        std::vector<uint8_t> out(1);
        int32_t produced = 0;
        c.Convert(l.data(), r.data(), 1, out.data(), nullptr, produced);
        // -0x1234 shifts to -19 and becomes 109 = 0x6D, so the fold gives (146 + 109) >> 1 = 127.
        EXPECT_EQ(out[0], (0x92 + 0x6D) >> 1);
    }
}

TEST(PcmConverter, FloatOutputBufferSizedByIntegerRateMultiple)
{
    const std::vector<int16_t> in(1152, 0);
    std::vector<int16_t> out(6 * 1152);
    int32_t produced = 0;

    CPcmConverter down;
    // Capacity is read after one Convert; it scales with the integer rate quotient plus one, times
    // the 1152-frame block.
    down.Prepare(Fmt(1, 44100, 16), Fmt(1, 8000, 16));
    down.Convert(in.data(), nullptr, 1152, out.data(), nullptr, produced);
    EXPECT_EQ(down.FloatOutputCapacity(), (0 + 1) * 1152 * 4);

    CPcmConverter up;
    up.Prepare(Fmt(1, 8000, 16), Fmt(1, 44100, 16));
    up.Convert(in.data(), nullptr, 1152, out.data(), nullptr, produced);
    EXPECT_EQ(up.FloatOutputCapacity(), (5 + 1) * 1152 * 4);
    // Ratio is the exact destination rate over the source rate, 44100 / 8000.
    EXPECT_NEAR(up.Ratio(), 5.5125, 1e-12);
}

// Resampled values beyond full scale (the overshoot of a full-scale square
// wave) are clamped: +32767 at the top and -32767 at the bottom, never -32768.
TEST(PcmConverter, ResampledOvershootIsClamped)
{
    std::vector<int16_t> square(22050);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 50) % 2 ? 32767 : -32768;
    CPcmConverter c;
    c.Prepare(Fmt(1, 22050, 16), Fmt(1, 48000, 16));
    const Stream s = ConvertStream(c, square, nullptr, 1152);
    ASSERT_GT(s.left.size(), 40000u);
    EXPECT_EQ(*std::max_element(s.left.begin(), s.left.end()), 32767);
    // The bottom clamps at -32767, one above the 16-bit minimum, so the clamp is symmetric.
    EXPECT_EQ(*std::min_element(s.left.begin(), s.left.end()), -32767);
    const size_t clippedTop = static_cast<size_t>(std::count(s.left.begin(), s.left.end(), 32767));
    EXPECT_GT(clippedTop, 100u);  // the Gibbs overshoot really went past 1.0
}

struct ResampleCase {
    int32_t from, to;
    double hz;
    int block;
};

class PcmResample : public ::testing::TestWithParam<ResampleCase> {};

// A resampled sine keeps its frequency (zero crossings) and its level (RMS),
// and the stream has the length the ratio gives, less the filter's delay.
TEST_P(PcmResample, SineKeepsFrequencyAndLevel)
{
    const ResampleCase& p = GetParam();
    // Half a second of input: 22050 frames at 44100 Hz, which should give about 4000 frames at
    // 8000 Hz.
    const int frames = p.from / 2;  // half a second
    const double amplitude = 0.5;
    const std::vector<int16_t> in = Tone(frames, p.from, p.hz, amplitude);
    CPcmConverter c;
    c.Prepare(Fmt(1, p.from, 16), Fmt(1, p.to, 16));
    const Stream s = ConvertStream(c, in, nullptr, p.block);

    // The output may fall up to 10% short for the filter's delay, but may not exceed the ratio's
    // length by more than one frame.
    const double expectedLength = frames * static_cast<double>(p.to) / p.from;
    EXPECT_LE(s.left.size(), expectedLength + 1);
    EXPECT_GE(s.left.size(), expectedLength * 0.9);

    // Measure away from the filter's start-up.
    const std::vector<int16_t> steady(s.left.begin() + static_cast<long>(s.left.size() / 5), s.left.end());
    EXPECT_NEAR(EstimateFrequency(steady, 1, 0, p.to), p.hz, p.hz * 0.01);
    // A sine of amplitude A has RMS A / sqrt(2): 0.5 * 32767 / 1.414 is about 11585, with 2% of
    // the amplitude allowed either way.
    EXPECT_NEAR(Rms(steady, 1, 0), amplitude * 32767 / std::sqrt(2.0), amplitude * 32767 * 0.02);
}

// The cases cover downsampling and upsampling by integer and non-integer ratios, and one cuts the
// input into odd blocks of 333 frames.
INSTANTIATE_TEST_SUITE_P(Rates, PcmResample,
                         ::testing::Values(ResampleCase{44100, 8000, 1000.0, 1152}, ResampleCase{8000, 44100, 440.0, 1152},
                                           ResampleCase{22050, 48000, 1000.0, 1152}, ResampleCase{22050, 48000, 3000.0, 333},
                                           ResampleCase{48000, 22050, 2000.0, 1152}));

// Blocks of one file form one continuous stream: cutting the input into
// other block sizes gives the same output.
TEST(PcmConverter, ResamplerStateCarriesAcrossBlocks)
{
    const std::vector<int16_t> in = Tone(22050, 22050, 700.0, 0.4);
    CPcmConverter a, b;
    a.Prepare(Fmt(1, 22050, 16), Fmt(1, 44100, 16));
    b.Prepare(Fmt(1, 22050, 16), Fmt(1, 44100, 16));
    const Stream whole = ConvertStream(a, in, nullptr, 1152);
    // Blocks of 97 frames do not divide 1152 or the signal length, so the block edges fall at
    // different places in the two streams.
    const Stream pieces = ConvertStream(b, in, nullptr, 97);
    const size_t n = std::min(whole.left.size(), pieces.left.size());
    ASSERT_GT(n, 40000u);
    int worst = 0;
    for (size_t i = 0; i < n; ++i)
        worst = std::max(worst, std::abs(whole.left[i] - pieces.left[i]));
    // The streams may differ by at most one step anywhere, so moving block edges changes no more
    // than rounding.
    EXPECT_LE(worst, 1);
}

// Stereo bound for mono is folded first and resampled once: the result is
// exactly the mono fold run through a mono converter.
TEST(PcmConverter, DownMixHappensBeforeResampling)
{
    const std::vector<int16_t> l = Tone(8820, 44100, 440.0, 0.5), r = Tone(8820, 44100, 1250.0, 0.3);
    std::vector<int16_t> folded(l.size());
    for (size_t i = 0; i < l.size(); ++i)
        folded[i] = static_cast<int16_t>((l[i] + r[i]) >> 1);
    CPcmConverter stereo, mono;
    stereo.Prepare(Fmt(2, 44100, 16), Fmt(1, 8000, 16));
    mono.Prepare(Fmt(1, 44100, 16), Fmt(1, 8000, 16));
    const Stream a = ConvertStream(stereo, l, &r, 1152);
    const Stream b = ConvertStream(mono, folded, nullptr, 1152);
    EXPECT_EQ(a.left, b.left);
    EXPECT_FALSE(a.left.empty());
}

TEST(PcmConverter, StereoResamplesEachPlaneAndMonoSpreads)
{
    const std::vector<int16_t> l = Tone(11025, 22050, 500.0, 0.5), r = Tone(11025, 22050, 1500.0, 0.25);
    CPcmConverter c;
    c.Prepare(Fmt(2, 22050, 16), Fmt(2, 44100, 16));
    const Stream s = ConvertStream(c, l, &r, 1152);
    // Both planes come out the same length, and each keeps its own tone, 500 Hz and 1500 Hz, so
    // the planes are never mixed.
    ASSERT_EQ(s.left.size(), s.right.size());
    const size_t skip = s.left.size() / 5;
    const std::vector<int16_t> sl(s.left.begin() + static_cast<long>(skip), s.left.end());
    const std::vector<int16_t> sr(s.right.begin() + static_cast<long>(skip), s.right.end());
    EXPECT_NEAR(EstimateFrequency(sl, 1, 0, 44100), 500.0, 5.0);
    EXPECT_NEAR(EstimateFrequency(sr, 1, 0, 44100), 1500.0, 15.0);

    CPcmConverter spread;
    spread.Prepare(Fmt(1, 22050, 16), Fmt(2, 44100, 16));
    const Stream m = ConvertStream(spread, l, nullptr, 1152);
    // Spreading mono to stereo while resampling gives identical planes.
    EXPECT_EQ(m.left, m.right);
    EXPECT_FALSE(m.left.empty());
}

TEST(PcmConverter, EightBitResamplingPath)
{
    std::vector<uint8_t> in(11025);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<uint8_t>(128 + std::lround(60 * std::sin(2 * M_PI * 600.0 * i / 11025)));
    CPcmConverter c;
    c.Prepare(Fmt(1, 11025, 8), Fmt(1, 22050, 8));
    std::vector<uint8_t> out(3 * 1152), all;
    for (size_t start = 0; start < in.size(); start += 1152) {
        const int32_t frames = static_cast<int32_t>(std::min<size_t>(1152, in.size() - start));
        int32_t produced = 0;
        c.Convert(in.data() + start, nullptr, frames, out.data(), nullptr, produced);
        all.insert(all.end(), out.begin(), out.begin() + produced);
    }
    ASSERT_GT(all.size(), 20000u);
    std::vector<int16_t> centred;
    for (size_t i = all.size() / 5; i < all.size(); ++i)
        centred.push_back(static_cast<int16_t>((all[i] - 128) * 256));
    EXPECT_NEAR(EstimateFrequency(centred, 1, 0, 22050), 600.0, 6.0);
    EXPECT_NEAR(Rms(centred, 1, 0), 60 * 256 / std::sqrt(2.0), 60 * 256 * 0.05);

    // 16-bit in, 8-bit out: scaled by 127 around 128.
    CPcmConverter d;
    d.Prepare(Fmt(1, 8000, 16), Fmt(1, 16000, 8));
    const std::vector<int16_t> tone = Tone(8000, 8000, 300.0, 0.5);
    std::vector<uint8_t> o8(3 * 1152), all8;
    for (size_t start = 0; start < tone.size(); start += 1152) {
        const int32_t frames = static_cast<int32_t>(std::min<size_t>(1152, tone.size() - start));
        int32_t produced = 0;
        d.Convert(tone.data() + start, nullptr, frames, o8.data(), nullptr, produced);
        all8.insert(all8.end(), o8.begin(), o8.begin() + produced);
    }
    ASSERT_GT(all8.size(), 14000u);
    const auto [lo, hi] = std::minmax_element(all8.begin() + 4000, all8.end());
    // A 0.5 tone scaled by 127 swings about 63.5 either side of 128; the first 4000 outputs are
    // skipped to pass the filter's start-up.
    EXPECT_NEAR(*hi, 128 + 63, 2);
    EXPECT_NEAR(*lo, 128 - 63, 2);
}

// Buffers grow to the largest block and are then reused: no allocation per
// block once grown.
TEST(PcmConverter, BuffersOnlyGrow)
{
    CPcmConverter c;
    c.Prepare(Fmt(2, 44100, 16), Fmt(2, 48000, 16));
    const std::vector<int16_t> l = Tone(1152, 44100, 440, 0.3), r = l;
    std::vector<int16_t> ol(2 * 1152), orr(2 * 1152);
    int32_t produced = 0;
    c.Convert(l.data(), r.data(), 1152, ol.data(), orr.data(), produced);
    // The first block grows the buffers; later blocks of at most 1152 frames must neither grow
    // them again nor change the float capacity.
    const int32_t growths = c.BufferGrowths();
    const int32_t capacity = c.FloatOutputCapacity();
    EXPECT_GT(growths, 0);
    for (int32_t frames : {1152, 500, 1, 1152, 77})
        c.Convert(l.data(), r.data(), frames, ol.data(), orr.data(), produced);
    EXPECT_EQ(c.BufferGrowths(), growths);
    EXPECT_EQ(c.FloatOutputCapacity(), capacity);
}

TEST(PcmConverter, DegenerateInputsAreHarmless)
{
    std::vector<int16_t> buf(4 * 1152, 7), out(4 * 1152);
    int32_t produced = -1;

    CPcmConverter c;
    c.Prepare(Fmt(2, 8000, 16), Fmt(2, 16000, 16));
    // Zero frames is accepted and produces nothing.
    EXPECT_EQ(c.Convert(buf.data(), buf.data(), 0, out.data(), out.data(), produced), 1);
    EXPECT_EQ(produced, 0);
    // A stereo source handed no right plane reads its left one twice.
    EXPECT_EQ(c.Convert(buf.data(), nullptr, 1152, out.data(), out.data() + 2 * 1152, produced), 1);

    // A factor libresample refuses leaves the resampler closed: nothing out.
    CPcmConverter refused;
    // A destination rate of 0 gives no usable ratio; Convert still returns 1 and reports no
    // frames.
    refused.Prepare(Fmt(1, 8000, 16), Fmt(1, 0, 16));
    EXPECT_EQ(refused.Convert(buf.data(), nullptr, 1152, out.data(), nullptr, produced), 1);
    EXPECT_EQ(produced, 0);
    CPcmConverter zeroSource;
    // A source rate of 0 is handled the same way.
    zeroSource.Prepare(Fmt(1, 0, 16), Fmt(1, 8000, 16));
    EXPECT_EQ(zeroSource.Convert(buf.data(), nullptr, 1152, out.data(), nullptr, produced), 1);
    EXPECT_EQ(produced, 0);
}
