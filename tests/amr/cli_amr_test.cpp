#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

struct CliCase {
    const char* format;
    const char* codec;
    int rate;
};

class CliAmr : public ::testing::TestWithParam<CliCase> {};

// "-f amr" and "-f awb" convert an MP3 and a 48000 Hz stereo WAV: mono
// files at the band's rate, as long as the source.
TEST_P(CliAmr, ConvertsMp3AndWav)
{
    const CliCase c = GetParam();
    const std::string cli = CliPath();
    if (!std::filesystem::exists(cli))
        GTEST_SKIP() << "no " << cli;
    TempDir dir;
    const std::string mp3 = dir.File("tone.mp3");
    const std::string wav = dir.File("stereo.wav");
    ASSERT_EQ(testsupport::Run("ffmpeg -v error -nostdin -f lavfi -i 'sine=f=440:d=1' -ac 2 -c:a libmp3lame " + Quote(mp3)), 0);
    ASSERT_EQ(testsupport::Run("ffmpeg -v error -nostdin -f lavfi -i 'sine=f=660:d=1:sample_rate=48000' -ac 2 " + Quote(wav)), 0);

    std::string out;
    const std::string cmd = "TRANSONIA_CONFIG_DIR=" + Quote(dir.File("config")) + " " + Quote(cli) + " -f " +
                            c.format + " -o " + Quote(dir.File("out")) + " " + Quote(mp3) + " " + Quote(wav);
    EXPECT_EQ(testsupport::Run(cmd, &out), 0) << out;
    const std::string ext = std::string(".") + c.format;
    EXPECT_EQ(out, mp3 + "\ttone" + ext + "\n" + wav + "\tstereo" + ext + "\n");

    for (const std::string name : {"tone", "stereo"}) {
        const std::string target = dir.File("out/" + name + ext);
        const Probe p = FfProbe(target);
        EXPECT_EQ(p.codec, c.codec) << name;
        EXPECT_EQ(p.rate, c.rate) << name;
        EXPECT_EQ(p.channels, 1) << name;
        const Decoded d = FfmpegDecode(target);
        // One second, give or take the resampler's edges and the last frame.
        EXPECT_NEAR(double(d.Frames()) / c.rate, 1.0, 0.08) << name;
        EXPECT_GT(Rms(d.samples, 1, 0), 500.0) << name;  // the tone (amplitude 1/8) is there
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, CliAmr,
                         ::testing::Values(CliCase{"amr", "amr_nb", 8000}, CliCase{"awb", "amr_wb", 16000}),
                         [](const auto& info) { return std::string(info.param.format); });

}  // namespace
