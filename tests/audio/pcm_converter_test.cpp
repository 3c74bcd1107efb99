/*
 * Checks CPcmConverter, which turns planar PCM of one channel count, rate and sample width into
 * another. Prepare sets the source and destination formats. Convert then takes one block of left
 * and optional right samples and writes the produced frames into separate output planes. Flush,
 * called repeatedly after the last block until it yields nothing, drains what the resampler still
 * holds. The tests cover the exact integer paths at equal rates, resampling measured on sine tones
 * for length, frequency, level, aliasing, tail and block independence, and finally buffer reuse
 * and degenerate inputs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/PcmConverter.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

// Argument order is channels, sample rate, bits per sample.
AudioFormat Fmt(int32_t channels, int32_t rate, int32_t bits) { return AudioFormat{channels, rate, bits}; }

// Runs a whole signal through a converter block by block (planar 16-bit).
struct Stream {
    std::vector<int16_t> left, right;
};

Stream ConvertStream(CPcmConverter& c, const std::vector<int16_t>& inLeft, const std::vector<int16_t>* inRight,
                     int block)
{
    Stream s;
    // Output room per block is the integer part of the rate ratio plus one, times the block size.
    // For 8000 to 44100 that is 5+1 = 6 frames per input frame; any downsampling gives 1.
    const int32_t multiple = c.Destination().sampleRate / c.Source().sampleRate + 1;
    std::vector<int16_t> outL(static_cast<size_t>(multiple) * block), outR(outL.size());
    for (size_t start = 0; start < inLeft.size(); start += block) {
        const int32_t frames = static_cast<int32_t>(std::min<size_t>(block, inLeft.size() - start));
        // Starts at -1 so that a count the call never writes fails EXPECT_GE.
        int32_t produced = -1;
        // The input right plane is passed only when the caller supplied one, and an output right
        // plane only for stereo destinations.
        EXPECT_EQ(c.Convert(inLeft.data() + start, inRight ? inRight->data() + start : nullptr, frames, outL.data(),
                            c.Destination().channels == 2 ? outR.data() : nullptr, produced),
                  1);
        EXPECT_GE(produced, 0);
        EXPECT_LE(static_cast<size_t>(produced), outL.size());
        s.left.insert(s.left.end(), outL.begin(), outL.begin() + produced);
        if (c.Destination().channels == 2)
            s.right.insert(s.right.end(), outR.begin(), outR.begin() + produced);
    }
    // The resampler's tail, as the jobs take it after the last block.
    for (;;) {
        int32_t produced = -1;
        // Each Flush call is given room for at most one block; the loop ends on the first call
        // that produces nothing.
        EXPECT_EQ(c.Flush(outL.data(), c.Destination().channels == 2 ? outR.data() : nullptr, block, produced), 1);
        EXPECT_GE(produced, 0);
        EXPECT_LE(produced, block);
        if (produced <= 0)
            break;
        s.left.insert(s.left.end(), outL.begin(), outL.begin() + produced);
        if (c.Destination().channels == 2)
            s.right.insert(s.right.end(), outR.begin(), outR.begin() + produced);
    }
    return s;
}

// Amplitude of the component at hz (full scale 1.0), by a Hann-windowed
// projection: neighbours a few hundred hertz away leak below -100 dB.
double ToneLevel(const std::vector<int16_t>& x, size_t from, size_t to, int rate, double hz)
{
    double re = 0, im = 0, weights = 0;
    const double n = static_cast<double>(to - from);
    for (size_t i = from; i < to; ++i) {
        // A Hann weight that rises from 0 to 1 and falls back across the window; weights
        // accumulates these weights for normalising.
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i - from) / n);
        // Phase is taken from the absolute index i; the magnitude computed below does not depend
        // on where the window starts.
        const double phase = 2 * M_PI * hz * static_cast<double>(i) / rate;
        re += w * x[i] * std::cos(phase);
        im += w * x[i] * std::sin(phase);
        weights += w;
    }
    // A sine of amplitude A projects to about A times weights over 2 in 16-bit units. Doubling,
    // then dividing by weights and by 32768, returns A on the full-scale 1.0 scale, so a
    // half-scale tone gives about 0.5.
    return 2 * std::hypot(re, im) / weights / 32768.0;
}

// Amplitude ratio in decibels: 1.0 gives 0 dB and 0.5 gives about -6 dB.
double Db(double ratio) { return 20 * std::log10(ratio); }

// Amplitude is a fraction of full scale, matching ToneLevel's scale.
std::vector<int16_t> Tone(int frames, int rate, double hz, double amplitude) { return Sine(frames, 1, rate, hz, amplitude); }

}  // namespace

// -1 marks every field of an unprepared format, and no float output capacity exists before the
// first Convert.
TEST(PcmConverter, ConstructionLeavesFormatsUnset)
{
    CPcmConverter c;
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
    // With identical formats each plane is copied unchanged, extremes included, and produced
    // equals the input frame count.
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
    // A mono source has no right plane; its single plane is written to both outputs.
    c.Convert(in.data(), nullptr, 3, ol.data(), orr.data(), produced);
    EXPECT_EQ(produced, 3);
    EXPECT_EQ(ol, in);
    EXPECT_EQ(orr, in);
}

TEST(PcmConverter, StereoToMonoAveragesWithFlooring)
{
    const std::vector<int16_t> l = {1, -1, 32767, -32768, 32767, 3, -3}, r = {2, -2, 32767, -32768, -32768, -4, 4};
    // Each output is (l + r) >> 1, an arithmetic shift that floors. For example, (-1 + -2) >> 1 =
    // -2, (32767 + -32768) >> 1 = -1, (3 + -4) >> 1 = -1 and (-3 + 4) >> 1 = 0. The sum is formed
    // wider than 16 bits, so 32767 + 32767 comes back as 32767.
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
        // Filled with 99 so that any sample left unwritten shows up in the comparison.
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
        // Going from 16 to 8 bits keeps the high byte and flips its top bit to centre on 128. So
        // 0x1234 becomes 0x92, 0 becomes 0x80, -32768 becomes 0x00, 32767 becomes 0xFF, and -1,
        // with high byte 0xFF, becomes 0x7F.
        EXPECT_EQ(out, (std::vector<uint8_t>{0x92, 0x80, 0x00, 0xFF, 0x7F}));
    }
    {
        CPcmConverter c;
        c.Prepare(Fmt(2, 8000, 8), Fmt(2, 8000, 16));
        const std::vector<uint8_t> l = {0x00, 0x80, 0xFF}, r = {0x81, 0x7F, 0x01};
        std::vector<int16_t> ol(3), orr(3);
        int32_t produced = 0;
        c.Convert(l.data(), r.data(), 3, ol.data(), orr.data(), produced);
        // Going from 8 to 16 bits subtracts 128 and shifts left by 8. So 0x00 gives -32768, 0x80
        // gives 0, 0xFF gives 127*256 = 32512, 0x81 gives 256 and 0x01 gives -32512.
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
        // Worked values: (200+101)>>1 = 150, (0+1)>>1 = 0 and (255+255)>>1 = 255.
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
        // 0x1234 narrows to 0x92, and -0x1234 (high byte 0xED) narrows to 0x6D; their floored
        // average is 0x7F.
        EXPECT_EQ(out[0], (0x92 + 0x6D) >> 1);
    }
}

// The float capacity is (integer part of the ratio + 1) times the frames times 4. For 44100 to
// 8000 the integer part is 0, giving 1152*4. For 8000 to 44100 the ratio is 5.5125, giving
// 6*1152*4. The out vector is sized for the larger case.
TEST(PcmConverter, FloatOutputBufferSizedByIntegerRateMultiple)
{
    const std::vector<int16_t> in(1152, 0);
    std::vector<int16_t> out(6 * 1152);
    int32_t produced = 0;

    CPcmConverter down;
    down.Prepare(Fmt(1, 44100, 16), Fmt(1, 8000, 16));
    down.Convert(in.data(), nullptr, 1152, out.data(), nullptr, produced);
    EXPECT_EQ(down.FloatOutputCapacity(), (0 + 1) * 1152 * 4);

    CPcmConverter up;
    up.Prepare(Fmt(1, 8000, 16), Fmt(1, 44100, 16));
    up.Convert(in.data(), nullptr, 1152, out.data(), nullptr, produced);
    EXPECT_EQ(up.FloatOutputCapacity(), (5 + 1) * 1152 * 4);
    EXPECT_NEAR(up.Ratio(), 5.5125, 1e-12);
}

// Resampled values beyond full scale (the overshoot of a full-scale square
// wave) are clamped: +32767 at the top and -32767 at the bottom, never -32768.
TEST(PcmConverter, ResampledOvershootIsClamped)
{
    // A square wave that switches every 50 samples between the two full-scale extremes.
    // Band-limiting its edges rings past full scale, so the resampled values need clamping.
    std::vector<int16_t> square(22050);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 50) % 2 ? 32767 : -32768;
    CPcmConverter c;
    c.Prepare(Fmt(1, 22050, 16), Fmt(1, 48000, 16));
    const Stream s = ConvertStream(c, square, nullptr, 1152);
    ASSERT_GT(s.left.size(), 40000u);
    EXPECT_EQ(*std::max_element(s.left.begin(), s.left.end()), 32767);
    // The bottom clamp is -32767, mirroring the top, so -32768 never appears even though the input
    // contains it.
    EXPECT_EQ(*std::min_element(s.left.begin(), s.left.end()), -32767);
    const size_t clippedTop = static_cast<size_t>(std::count(s.left.begin(), s.left.end(), 32767));
    EXPECT_GT(clippedTop, 100u);  // the Gibbs overshoot really went past 1.0
}

// One resampling run: source rate, destination rate, the tone frequency in hertz, and the block
// size fed to Convert.
struct ResampleCase {
    int32_t from, to;
    double hz;
    int block;
};

class PcmResample : public ::testing::TestWithParam<ResampleCase> {};

// A resampled sine keeps its frequency and its level, and the stream,
// flushed at its end, has the length the ratio gives.
TEST_P(PcmResample, SineKeepsFrequencyLevelAndLength)
{
    const ResampleCase& p = GetParam();
    const int frames = p.from / 2;  // half a second
    const double amplitude = 0.5;
    const std::vector<int16_t> in = Tone(frames, p.from, p.hz, amplitude);
    CPcmConverter c;
    c.Prepare(Fmt(1, p.from, 16), Fmt(1, p.to, 16));
    const Stream s = ConvertStream(c, in, nullptr, p.block);

    // For example, 44100 to 8000 turns the 22050-frame input into 4000 frames; the stream must
    // land within one frame of that.
    const double expectedLength = frames * static_cast<double>(p.to) / p.from;
    EXPECT_NEAR(static_cast<double>(s.left.size()), expectedLength, 1.0);

    // Measured away from the edges, where the cut-off tone rings.
    const size_t from = s.left.size() / 5, to = s.left.size() - s.left.size() / 5;
    const std::vector<int16_t> steady(s.left.begin() + static_cast<long>(from), s.left.begin() + static_cast<long>(to));
    EXPECT_NEAR(EstimateFrequency(steady, 1, 0, p.to), p.hz, p.hz * 0.01);
    // The level must stay within 0.05 dB of the input amplitude, so even the top of the kept band
    // passes flat.
    EXPECT_NEAR(Db(ToneLevel(s.left, from, to, p.to, p.hz) / amplitude), 0.0, 0.05);
}

// The 333-frame case tests an odd block size, 8012 to 8000 a ratio just below one, and 4143 to
// 44100 an odd source rate. The tones 3600, 1864 and 19845 Hz are 0.45 times 8000, 4143 and 44100.
INSTANTIATE_TEST_SUITE_P(Rates, PcmResample,
                         ::testing::Values(ResampleCase{44100, 8000, 1000.0, 1152}, ResampleCase{8000, 44100, 440.0, 1152},
                                           ResampleCase{22050, 48000, 1000.0, 1152}, ResampleCase{22050, 48000, 3000.0, 333},
                                           ResampleCase{48000, 22050, 2000.0, 1152},
                                           // The top of the kept band: 0.45 x the lower rate.
                                           ResampleCase{44100, 8000, 3600.0, 1152}, ResampleCase{8012, 8000, 3600.0, 1152},
                                           ResampleCase{4143, 44100, 1864.0, 1152},
                                           ResampleCase{96000, 44100, 19845.0, 1152}));

// A tone above the new Nyquist frequency is removed, not folded back into
// the band: 6 kHz at 44100 Hz would land on 2 kHz at 8000 Hz.
TEST(PcmConverter, NoAliasingAboveTheNewNyquist)
{
    struct Case {
        int32_t from, to;
        double hz, alias;
    };
    // Each alias is the folded frequency: 8000-6000 = 2000, 22050-14000 = 8050 and 44100-30000 =
    // 14100.
    for (const Case& k : {Case{44100, 8000, 6000.0, 2000.0}, Case{48000, 22050, 14000.0, 8050.0},
                          Case{96000, 44100, 30000.0, 14100.0}}) {
        const std::vector<int16_t> in = Tone(k.from, k.from, k.hz, 0.9);
        CPcmConverter c;
        c.Prepare(Fmt(1, k.from, 16), Fmt(1, k.to, 16));
        const Stream s = ConvertStream(c, in, nullptr, 1152);
        ASSERT_GT(s.left.size(), static_cast<size_t>(k.to / 2));
        // The folded frequency must sit more than 90 dB below the 0.9-amplitude input.
        EXPECT_LT(Db(ToneLevel(s.left, 0, s.left.size(), k.to, k.alias) / 0.9), -90.0) << k.from << " -> " << k.to;
        // Away from the clicks where the tone starts and stops, what is left
        // is the 16-bit rounding, a step or so.
        const std::vector<int16_t> middle(s.left.begin() + static_cast<long>(s.left.size() / 5),
                                          s.left.end() - static_cast<long>(s.left.size() / 5));
        // An RMS below 2 means the tone itself is gone from the steady part, not just its alias.
        EXPECT_LT(Rms(middle, 1, 0), 2.0) << k.from << " -> " << k.to;
    }
}

// The filter's tail is flushed: the last 10 ms of the source are in the
// output at their level, and stereo planes end alike.
TEST(PcmConverter, TailIsFlushed)
{
    // Covers a small upsample, a downsample and a large upsample. from / 4 + 37 frames leaves a
    // partial last block; for 44100 that is 11062 frames, nine full blocks plus 694.
    for (const auto& [from, to] : {std::pair{44100, 48000}, std::pair{44100, 8000}, std::pair{8000, 44100}}) {
        const std::vector<int16_t> l = Tone(from / 4 + 37, from, 500.0, 0.5), r = Tone(from / 4 + 37, from, 300.0, 0.5);
        CPcmConverter c;
        c.Prepare(Fmt(2, from, 16), Fmt(2, to, 16));
        const Stream s = ConvertStream(c, l, &r, 1152);
        ASSERT_EQ(s.left.size(), s.right.size());
        EXPECT_NEAR(static_cast<double>(s.left.size()), (from / 4 + 37) * static_cast<double>(to) / from, 1.0);
        const size_t tenMs = static_cast<size_t>(to / 100);
        const std::vector<int16_t> lastL(s.left.end() - static_cast<long>(tenMs), s.left.end());
        const std::vector<int16_t> lastR(s.right.end() - static_cast<long>(tenMs), s.right.end());
        // The RMS of a 0.5-amplitude sine in 16-bit units. The last 10 ms must reach 85% of it,
        // which a dropped or faded tail would miss.
        const double full = 0.5 * 32767 / std::sqrt(2.0);
        EXPECT_GT(Rms(lastL, 1, 0), 0.85 * full) << from << " -> " << to;
        EXPECT_GT(Rms(lastR, 1, 0), 0.85 * full) << from << " -> " << to;
    }
}

// Blocks of one file form one continuous stream: cutting the input into
// other block sizes gives the same output.
TEST(PcmConverter, ResamplerStateCarriesAcrossBlocks)
{
    const std::vector<int16_t> in = Tone(22050, 22050, 700.0, 0.4);
    CPcmConverter a, b;
    a.Prepare(Fmt(1, 22050, 16), Fmt(1, 44100, 16));
    b.Prepare(Fmt(1, 22050, 16), Fmt(1, 44100, 16));
    const Stream whole = ConvertStream(a, in, nullptr, 1152);
    // 97 does not divide 1152, so no block edges coincide past the start within 22050 frames.
    // Equal output therefore shows that the filter history carries across calls.
    const Stream pieces = ConvertStream(b, in, nullptr, 97);
    ASSERT_NEAR(static_cast<double>(whole.left.size()), 44100.0, 1.0);
    EXPECT_EQ(whole.left, pieces.left);
}

// Stereo bound for mono is folded first and resampled once: the result is
// exactly the mono fold run through a mono converter.
TEST(PcmConverter, DownMixHappensBeforeResampling)
{
    const std::vector<int16_t> l = Tone(8820, 44100, 440.0, 0.5), r = Tone(8820, 44100, 1250.0, 0.3);
    std::vector<int16_t> folded(l.size());
    // This uses the same floored (l + r) >> 1 as the converter's fold, so the outputs match sample
    // for sample only if folding precedes resampling.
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
    ASSERT_EQ(s.left.size(), s.right.size());
    const size_t skip = s.left.size() / 5;
    const std::vector<int16_t> sl(s.left.begin() + static_cast<long>(skip), s.left.end());
    const std::vector<int16_t> sr(s.right.begin() + static_cast<long>(skip), s.right.end());
    EXPECT_NEAR(EstimateFrequency(sl, 1, 0, 44100), 500.0, 5.0);
    EXPECT_NEAR(EstimateFrequency(sr, 1, 0, 44100), 1500.0, 15.0);

    CPcmConverter spread;
    spread.Prepare(Fmt(1, 22050, 16), Fmt(2, 44100, 16));
    const Stream m = ConvertStream(spread, l, nullptr, 1152);
    // A mono source spread to stereo must give two identical planes.
    EXPECT_EQ(m.left, m.right);
    EXPECT_FALSE(m.left.empty());
}

TEST(PcmConverter, EightBitResamplingPath)
{
    // An unsigned 8-bit sine of amplitude 60 around 128, doubled in rate. The output buffer allows
    // three frames per input frame, matching the integer ratio plus one.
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
    // Only Convert is called here, with no Flush, so the check allows for the held-back tail: over
    // 20000 of the 22050 frames.
    ASSERT_GT(all.size(), 20000u);
    std::vector<int16_t> centred;
    // Skips the first fifth, then recentres each byte and scales it by 256 into 16-bit units.
    for (size_t i = all.size() / 5; i < all.size(); ++i)
        centred.push_back(static_cast<int16_t>((all[i] - 128) * 256));
    EXPECT_NEAR(EstimateFrequency(centred, 1, 0, 22050), 600.0, 6.0);
    // The RMS of amplitude 60, scaled by 256, is 60*256/sqrt(2), about 10861, checked within 5%.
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
    // Skips the first 4000 output frames. After that, a half-scale tone should peak near 128 plus
    // or minus 63, about half of 127.
    const auto [lo, hi] = std::minmax_element(all8.begin() + 4000, all8.end());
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
    // BufferGrowths counts enlargements. After the first full block, blocks of equal or smaller
    // size must add none and leave the capacity unchanged.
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
    // Zero frames are accepted, and produced is set to 0.
    EXPECT_EQ(c.Convert(buf.data(), buf.data(), 0, out.data(), out.data(), produced), 1);
    EXPECT_EQ(produced, 0);
    // A stereo source handed no right plane reads its left one twice.
    EXPECT_EQ(c.Convert(buf.data(), nullptr, 1152, out.data(), out.data() + 2 * 1152, produced), 1);

    // A rate of 0 opens no resampler: nothing out, also at the flush.
    CPcmConverter refused;
    // Prepare accepts a destination rate of 0. Convert and Flush still return 1 but produce no
    // frames.
    refused.Prepare(Fmt(1, 8000, 16), Fmt(1, 0, 16));
    EXPECT_EQ(refused.Convert(buf.data(), nullptr, 1152, out.data(), nullptr, produced), 1);
    EXPECT_EQ(produced, 0);
    EXPECT_EQ(refused.Flush(out.data(), nullptr, 1152, produced), 1);
    EXPECT_EQ(produced, 0);
    CPcmConverter zeroSource;
    // A source rate of 0 behaves the same way.
    zeroSource.Prepare(Fmt(1, 0, 16), Fmt(1, 8000, 16));
    EXPECT_EQ(zeroSource.Convert(buf.data(), nullptr, 1152, out.data(), nullptr, produced), 1);
    EXPECT_EQ(produced, 0);
}
