/*
 * Exercises CLoudnessMeter and the gain helpers beside it. A meter is set up with Start, fed
 * planar blocks of 1152 frames through Feed, and read with Result; when Start fails, later Add
 * calls do nothing. Sine planes from SinePlane, optionally rounded to 16-bit by ToShort, check
 * integrated loudness, true peak and gating. Together combines several meters into one album
 * measure. The remaining tests build LoudnessMeasure values by hand to pin NormalizeGainDb,
 * ReplayGainDb and the text formatters to exact numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <type_traits>
#include <vector>

#include "engine/Loudness.h"

namespace {

// One plane of a sine: amplitude relative to full scale, phase in radians.
std::vector<float> SinePlane(double seconds, int rate, double hz, double amplitude, double phase = 0.0)
{
    // The frame count is truncated: 3.0 s at 44100 Hz gives 132300 frames, and 0.45 s gives 19845.
    std::vector<float> plane(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < plane.size(); ++i)
        plane[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate + phase));
    return plane;
}

std::vector<int16_t> ToShort(const std::vector<float>& plane)
{
    std::vector<int16_t> out(plane.size());
    for (size_t i = 0; i < plane.size(); ++i)
        out[i] = static_cast<int16_t>(std::lround(plane[i] * 32767.0));
    return out;
}

// Feeds planes in blocks of 1152 frames, as the conversion does.
template <typename T>
void Feed(CLoudnessMeter& meter, const std::vector<T>& left, const std::type_identity_t<std::vector<T>>* right)
{
    for (size_t at = 0; at < left.size(); at += 1152) {
        // The last block may be short: 132300 frames are 114 full blocks and one of 972.
        const int32_t n = static_cast<int32_t>(std::min<size_t>(1152, left.size() - at));
        meter.Add(left.data() + at, right ? right->data() + at : nullptr, n);
    }
}

// Amplitude relative to full scale in decibels: 0.5 gives about -6.02 and 0.1 gives -20.
double Db(double amplitude) { return 20 * std::log10(amplitude); }

TEST(Loudness, SineLevelsMatchTheReferenceReadings)
{
    // A 1 kHz sine on both channels reads its peak level in LUFS; on one
    // channel alone 3 dB less.
    struct Case {
        int channels;
        int rate;
        double amplitude;
        double lufs;
    };
    const Case cases[] = {
        {2, 48000, 0.1, -20.0},
        {2, 44100, 0.5, Db(0.5)},
        {1, 44100, 0.1, -23.01},
        {1, 8000, 0.1, -23.01},
    };
    for (const Case& c : cases) {
        const auto plane = SinePlane(3.0, c.rate, 1000.0, c.amplitude);
        // Each case runs twice, with float and with 16-bit samples, and both must give the same
        // readings, so both sample types reach the meter on the same scale.
        for (bool asShort : {false, true}) {
            CLoudnessMeter meter;
            ASSERT_TRUE(meter.Start(c.channels, c.rate));
            if (asShort) {
                const auto s = ToShort(plane);
                Feed(meter, s, c.channels == 2 ? &s : nullptr);
            } else {
                Feed(meter, plane, c.channels == 2 ? &plane : nullptr);
            }
            const LoudnessMeasure m = meter.Result();
            ASSERT_TRUE(m.gated);
            EXPECT_NEAR(m.integratedLufs, c.lufs, 0.1) << c.channels << " ch " << c.rate << " Hz " << c.amplitude;
            EXPECT_NEAR(m.TruePeakDb(), Db(c.amplitude), 0.2);
        }
    }
}

TEST(Loudness, TruePeakSeesBetweenTheSamples)
{
    // A quarter-rate sine whose samples all fall at 45 degrees: the samples
    // peak 3 dB below the wave.
    const int rate = 44100;
    // At 44100 Hz the tone is 11025 Hz; every sample falls at pi/4 plus whole quarter turns, so
    // each has magnitude 0.5*sqrt(2)/2, about 0.354.
    const auto plane = SinePlane(1.0, rate, rate / 4.0, 0.5, std::numbers::pi / 4);
    CLoudnessMeter meter;
    ASSERT_TRUE(meter.Start(1, rate));
    Feed(meter, plane, nullptr);
    // The true peak still reads the wave's 0.5, about -6.02 dB, although no sample goes above
    // about -9.03 dB.
    EXPECT_NEAR(meter.Result().TruePeakDb(), Db(0.5), 0.3);
    float samplePeak = 0;
    for (float s : plane)
        samplePeak = std::max(samplePeak, std::abs(s));
    // This guards the previous check: a meter reporting only the sample peak would fall more than
    // 2.5 dB short.
    EXPECT_LT(Db(samplePeak), Db(0.5) - 2.5);
}

TEST(Loudness, SilenceAndTooShortHaveNoGatedBlocks)
{
    const int rate = 44100;
    struct Case {
        const char* what;
        std::vector<float> plane;
        bool gated;
    };
    // The tone cases sit on either side of the shortest measurable input: 0.3 s of a -6 dBFS tone
    // gives no gated block while 0.45 s does; the 0.0001 amplitude is -80 dBFS.
    const Case cases[] = {
        {"silence", std::vector<float>(3 * rate, 0.0f), false},
        {"below the absolute gate", SinePlane(3.0, rate, 1000, 0.0001), false},
        {"0.3 s of a loud tone", SinePlane(0.3, rate, 1000, 0.5), false},
        {"nothing at all", {}, false},
        {"0.45 s of a loud tone", SinePlane(0.45, rate, 1000, 0.5), true},
    };
    for (const Case& c : cases) {
        CLoudnessMeter meter;
        ASSERT_TRUE(meter.Start(2, rate));
        Feed(meter, c.plane, &c.plane);
        const LoudnessMeasure m = meter.Result();
        EXPECT_EQ(m.gated, c.gated) << c.what;
        // An ungated measure yields exactly zero gain; the gated 0.45 s tone, far louder than -16
        // LUFS, yields a nonzero one.
        EXPECT_EQ(NormalizeGainDb(m, -16, -1) == 0.0, !c.gated) << c.what;
    }
}

TEST(Loudness, RefusesWhatItCannotMeasure)
{
    CLoudnessMeter meter;
    // Zero or three channels and a zero rate are all refused, and none of the refusals leaves the
    // meter started.
    EXPECT_FALSE(meter.Start(0, 44100));
    EXPECT_FALSE(meter.Start(3, 44100));
    EXPECT_FALSE(meter.Start(2, 0));
    EXPECT_FALSE(meter.Started());
    const int16_t s[4] = {1000, 1000, 1000, 1000};
    meter.Add(s, s, 4);  // ignored
    EXPECT_FALSE(meter.Result().gated);
}

TEST(Loudness, AlbumGatesAllFilesTogetherAndSurvivesFinish)
{
    // A loud and a quieter track, at different rates and channel counts: their
    // album loudness is that of one programme holding both, and finishing a
    // measurement keeps both its own result and its part of the album.
    const auto loud = SinePlane(3.0, 48000, 1000, 0.5);
    const auto quiet = SinePlane(3.0, 48000, 1000, 0.2);
    CLoudnessMeter a, b, both;
    ASSERT_TRUE(a.Start(2, 48000));
    ASSERT_TRUE(b.Start(1, 44100));
    ASSERT_TRUE(both.Start(2, 48000));
    Feed(a, loud, &loud);
    // A mono track reads 3 dB below the same signal on two channels, so its amplitude is raised by
    // sqrt(2), which is +3 dB, to match the 0.2 stereo track.
    const auto quietMono = SinePlane(3.0, 44100, 1000, 0.2 * std::sqrt(2.0));  // as loud as quiet stereo
    Feed(b, quietMono, nullptr);
    Feed(both, loud, &loud);
    // The reference meter takes both tracks back to back as one stream, which gives the loudness
    // the album should read.
    Feed(both, quiet, &quiet);

    const LoudnessMeasure ra = a.Result();
    const LoudnessMeasure rb = b.Result();
    const double expected = both.Result().integratedLufs;
    const CLoudnessMeter* meters[] = {&a, &b};
    const LoudnessMeasure album = CLoudnessMeter::Together(meters);
    ASSERT_TRUE(album.gated);
    EXPECT_NEAR(album.integratedLufs, expected, 0.1);
    // The album peak is the louder track's: 0.5 against about 0.283 for the mono track.
    EXPECT_NEAR(album.truePeak, ra.truePeak, 1e-9);

    // Finish comes after the first Result; the readings must not change, and Together must still
    // give the same album loudness.
    a.Finish();
    b.Finish();
    EXPECT_EQ(a.Result().integratedLufs, ra.integratedLufs);
    EXPECT_EQ(b.Result().truePeak, rb.truePeak);
    EXPECT_NEAR(CLoudnessMeter::Together(meters).integratedLufs, album.integratedLufs, 1e-9);
}

TEST(Loudness, NormalizeGainMeetsTargetOrCeiling)
{
    struct Case {
        const char* what;
        double lufs;
        double peakDb;
        double gain;
    };
    // Target -16 LUFS, ceiling -1 dBTP (kept 0.2 dB under).
    const Case cases[] = {
        {"loud, lowered to the target", -8.0, -0.1, -8.0},
        {"quiet with headroom, raised to the target", -30.0, -20.0, 14.0},
        {"quiet with a loud peak, raised to just under the ceiling", -30.0, -3.0, 1.8},
        {"peak above the ceiling at the target, lowered further", -17.0, 0.5, -1.7},
        {"at the target with a peak at the ceiling", -16.0, -1.0, -0.2},
        {"at the target with a peak just under the ceiling", -16.0, -1.2, 0.0},
    };
    // The expected gains are the smaller of target minus loudness and -1.2 dB minus peak: -30 LUFS
    // with a -3 dB peak gives min(14, 1.8) = 1.8, and -17 LUFS with a +0.5 dB peak gives min(1,
    // -1.7) = -1.7.
    for (const Case& c : cases) {
        LoudnessMeasure m;
        m.gated = true;
        m.integratedLufs = c.lufs;
        // The peak is stored as a linear factor, so -0.1 dB becomes about 0.9886.
        m.truePeak = std::pow(10.0, c.peakDb / 20);
        EXPECT_NEAR(NormalizeGainDb(m, -16.0, -1.0), c.gain, 1e-9) << c.what;
    }
}

TEST(Loudness, ReplayGainValuesAndTexts)
{
    LoudnessMeasure m;
    m.gated = true;
    m.integratedLufs = -9.5;
    // The expected values equal -18 minus the loudness: -18 - (-9.5) = -8.5 and -18 - (-23) = 5.
    EXPECT_NEAR(ReplayGainDb(m), -8.5, 1e-9);
    m.integratedLufs = -23.0;
    EXPECT_NEAR(ReplayGainDb(m), 5.0, 1e-9);
    EXPECT_EQ(FormatReplayGain(-8.5), "-8.50 dB");
    EXPECT_EQ(FormatReplayGain(5.004), "5.00 dB");
    // A value that rounds to zero prints with no minus sign.
    EXPECT_EQ(FormatReplayGain(-0.001), "0.00 dB");
    EXPECT_EQ(FormatReplayPeak(0.98765432), "0.987654");
    EXPECT_EQ(FormatReplayPeak(1.2), "1.200000");
    EXPECT_NEAR(DbToFactor(-6.0206), 0.5, 1e-4);

    LoudnessMeasure track;
    track.gated = true;
    track.integratedLufs = -12.34;
    track.truePeak = 0.9;
    LoudnessMeasure album = track;
    album.integratedLufs = -20.0;
    album.truePeak = 1.05;
    using Fields = std::map<std::string, std::string>;
    // Without an album measure only the track pair is written; -18 - (-12.34) gives the -5.66 dB.
    EXPECT_EQ(ReplayGainFields(track, nullptr),
              (Fields{{"REPLAYGAIN_TRACK_GAIN", "-5.66 dB"}, {"REPLAYGAIN_TRACK_PEAK", "0.900000"}}));
    // With an album measure its pair is added from its own values: -18 - (-20) = 2.00 dB and the
    // 1.05 peak.
    EXPECT_EQ(ReplayGainFields(track, &album),
              (Fields{{"REPLAYGAIN_TRACK_GAIN", "-5.66 dB"},
                      {"REPLAYGAIN_TRACK_PEAK", "0.900000"},
                      {"REPLAYGAIN_ALBUM_GAIN", "2.00 dB"},
                      {"REPLAYGAIN_ALBUM_PEAK", "1.050000"}}));
    // A default measure, not gated, yields no fields at all.
    EXPECT_TRUE(ReplayGainFields(LoudnessMeasure{}, nullptr).empty());
}

}  // namespace
