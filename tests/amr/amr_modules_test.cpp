#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "amr/AmrNb.h"
#include "amr/AmrWb.h"
#include "tests/support/AmrFiles.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

// Half a second of a two-tone signal, then half a second of silence, so that
// DTX has pauses to replace with comfort-noise frames.
std::vector<int16_t> TalkAndPause(int rate)
{
    std::vector<int16_t> a = Sine(rate / 2, 1, rate, 440, 0.4);
    std::vector<int16_t> b = Sine(rate / 2, 1, rate, 1250, 0.2);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<int16_t>(a[i] + b[i]);
    a.resize(static_cast<size_t>(rate), 0);
    return a;
}

struct Band {
    int narrow;  // 1 = AMR-NB, 0 = AMR-WB
    int mode;
    int dtx;
};

void PrintTo(const Band& b, std::ostream* os) { *os << (b.narrow ? "NB" : "WB") << " mode " << b.mode << " dtx " << b.dtx; }

// Packets FFmpeg's demuxer finds in the file (one per stored frame).
int FfmpegPacketCount(const std::string& path)
{
    std::string out;
    Run("ffprobe -v error -count_packets -select_streams a:0 -show_entries stream=nb_read_packets "
        "-of default=noprint_wrappers=1:nokey=1 " + Quote(path) + " 2>/dev/null", &out);
    return std::atoi(out.c_str());
}


std::string Name(const ::testing::TestParamInfo<Band>& info)
{
    return std::string(info.param.narrow ? "Nb" : "Wb") + "Mode" + std::to_string(info.param.mode) +
           (info.param.dtx ? "Dtx" : "");
}

std::vector<Band> AllModes()
{
    std::vector<Band> v;
    for (int dtx : {0, 1}) {
        for (int m = 0; m < kAmrNbModes; ++m)
            v.push_back({true, m, dtx});
        for (int m = 0; m < kAmrWbModes; ++m)
            v.push_back({false, m, dtx});
    }
    return v;
}

class AmrEveryMode : public ::testing::TestWithParam<Band> {};

// Every mode, DTX on and off: FFmpeg's own AMR decoders read the file back
// at the band's rate, mono, with one 20 ms frame per frame encoded, and the
// speech frames carry the requested mode.
TEST_P(AmrEveryMode, EncodedFileReadsBackInFfmpeg)
{
    const Band band = GetParam();
    TempDir dir;
    const std::string path = dir.File(band.narrow ? "x.amr" : "x.awb");
    const int rate = band.narrow ? 8000 : 16000;
    const int frameSamples = band.narrow ? kAmrNbFrameSamples : kAmrWbFrameSamples;
    const std::vector<int16_t> pcm = TalkAndPause(rate);
    const int frames = static_cast<int>(pcm.size()) / frameSamples;

    if (band.narrow) {
        AmrNbEncoder* enc = amrnbenc_init(path.c_str(), band.dtx, band.mode);
        ASSERT_NE(enc, nullptr);
        for (int f = 0; f < frames; ++f)
            ASSERT_GT(amrnbenc_encode(enc, &pcm[size_t(f) * frameSamples]), 0);
        EXPECT_EQ(amrnbenc_quit(enc), 1);
    } else {
        AmrWbEncoder* enc = amrwbenc_init(path.c_str(), band.dtx, band.mode);
        ASSERT_NE(enc, nullptr);
        for (int f = 0; f < frames; ++f)
            ASSERT_GT(amrwbenc_encode(enc, &pcm[size_t(f) * frameSamples]), 0);
        EXPECT_EQ(amrwbenc_quit(enc), 1);
    }

    const std::vector<uint8_t> bytes = ReadBytes(path);
    const std::string magic = band.narrow ? "#!AMR\n" : "#!AMR-WB\n";
    ASSERT_GT(bytes.size(), magic.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + long(magic.size())), magic);
    // The first frame is speech in the requested mode.
    EXPECT_EQ((bytes[magic.size()] >> 3) & 0x0F, band.mode);

    const Probe probe = FfProbe(path);
    EXPECT_EQ(probe.codec, band.narrow ? "amr_nb" : "amr_wb");
    EXPECT_EQ(probe.rate, rate);
    EXPECT_EQ(probe.channels, 1);

    // One stored frame per frame encoded; with DTX the pause becomes
    // comfort-noise (SID) and no-data frames.
    const std::vector<int> types = AmrFrameTypes(path);
    ASSERT_EQ(types.size(), size_t(frames));
    EXPECT_EQ(FfmpegPacketCount(path), frames);
    size_t speech = 0;
    for (int t : types)
        if (t == band.mode)
            ++speech;
        else
            EXPECT_TRUE(band.dtx && (t == (band.narrow ? 8 : 9) || t == 15)) << "frame type " << t;
    if (band.dtx)
        EXPECT_LT(speech, size_t(frames) * 3 / 4);
    else
        EXPECT_EQ(speech, size_t(frames));

    // FFmpeg's decoders deliver 20 ms for every speech frame; they skip
    // comfort-noise frames (and the narrow-band one no-data frames).
    const Decoded ref = FfmpegDecode(path);
    EXPECT_EQ(ref.rate, rate);
    EXPECT_EQ(ref.Frames() % size_t(frameSamples), 0u);
    if (band.dtx) {
        EXPECT_GE(ref.Frames(), speech * frameSamples);
        EXPECT_LE(ref.Frames(), size_t(frames) * frameSamples);
    } else {
        EXPECT_EQ(ref.Frames(), size_t(frames) * frameSamples);
    }
    // The tone survives the codec: clearly audible in the first half.
    std::vector<int16_t> talk(ref.samples.begin(), ref.samples.begin() + long(std::min(ref.samples.size(), size_t(rate / 2))));
    EXPECT_GT(Rms(talk, 1, 0), 2000.0);
}

INSTANTIATE_TEST_SUITE_P(Modes, AmrEveryMode, ::testing::ValuesIn(AllModes()), Name);

TEST(AmrModules, DtxShrinksThePause)
{
    TempDir dir;
    const std::vector<int16_t> pcm = TalkAndPause(8000);
    size_t sizes[2] = {};
    for (int dtx : {0, 1}) {
        const std::string path = dir.File("d" + std::to_string(dtx) + ".amr");
        AmrNbEncoder* enc = amrnbenc_init(path.c_str(), dtx, 7);
        ASSERT_NE(enc, nullptr);
        for (size_t f = 0; f + kAmrNbFrameSamples <= pcm.size(); f += kAmrNbFrameSamples)
            amrnbenc_encode(enc, &pcm[f]);
        ASSERT_EQ(amrnbenc_quit(enc), 1);
        sizes[dtx] = ReadBytes(path).size();
    }
    EXPECT_LT(sizes[1], sizes[0] * 3 / 4);
}

TEST(AmrModules, InitRefusesBadModesAndPaths)
{
    TempDir dir;
    const std::string path = dir.File("x.amr");
    EXPECT_EQ(amrnbenc_init(path.c_str(), 0, -1), nullptr);
    EXPECT_EQ(amrnbenc_init(path.c_str(), 0, 8), nullptr);
    EXPECT_EQ(amrwbenc_init(path.c_str(), 0, 9), nullptr);
    EXPECT_EQ(amrnbenc_init(dir.File("no/such/folder.amr").c_str(), 0, 0), nullptr);
    EXPECT_EQ(amrwbenc_init(nullptr, 0, 0), nullptr);
    // The magic cannot be written to a full device (only where the device
    // really is one: opening a missing /dev/full would create a file).
    if (std::filesystem::is_character_file("/dev/full")) {
        EXPECT_EQ(amrnbenc_init("/dev/full", 0, 0), nullptr);
        EXPECT_EQ(amrwbenc_init("/dev/full", 0, 0), nullptr);
    }
    EXPECT_EQ(amrnbenc_quit(nullptr), 0);
    EXPECT_EQ(amrwbenc_quit(nullptr), 0);
}

TEST(AmrModules, DecoderChecksMagic)
{
    TempDir dir;
    WriteText(dir.File("wb.awb"), "#!AMR-WB\n");
    WriteText(dir.File("nb.amr"), "#!AMR\n");
    WriteText(dir.File("mc.amr"), "#!AMR_MC1.0\n");
    WriteText(dir.File("short.amr"), "#!AM");
    EXPECT_EQ(amrnbdec_init(dir.File("wb.awb").c_str()), nullptr);
    EXPECT_EQ(amrwbdec_init(dir.File("nb.amr").c_str()), nullptr);
    EXPECT_EQ(amrnbdec_init(dir.File("mc.amr").c_str()), nullptr);
    EXPECT_EQ(amrnbdec_init(dir.File("short.amr").c_str()), nullptr);
    EXPECT_EQ(amrnbdec_init(dir.File("missing.amr").c_str()), nullptr);
    EXPECT_EQ(amrnbdec_init(nullptr), nullptr);
    amrnbdec_quit(nullptr);
    amrwbdec_quit(nullptr);

    // Magic only: opens, and the first decode reports the end.
    AmrWbDecoder* wb = amrwbdec_init(dir.File("wb.awb").c_str());
    ASSERT_NE(wb, nullptr);
    const int16_t* samples = nullptr;
    int64_t pos = -1;
    EXPECT_EQ(amrwbdec_decode(wb, &samples, &pos), 0);
    amrwbdec_quit(wb);
}

// Every possible table-of-contents byte followed by noise, and a frame cut
// short at the end: the decoders deliver whole frames and stop cleanly.
TEST(AmrModules, DecodersSurviveArbitraryFrames)
{
    TempDir dir;
    for (bool narrow : {true, false}) {
        std::vector<uint8_t> bytes;
        PutText(bytes, narrow ? "#!AMR\n" : "#!AMR-WB\n");
        uint32_t seed = 12345;
        for (int toc = 0; toc < 256; ++toc) {
            bytes.push_back(static_cast<uint8_t>(toc));
            for (int i = 0; i < 70; ++i) {
                seed = seed * 1103515245u + 12345u;
                bytes.push_back(static_cast<uint8_t>(seed >> 16));
            }
        }
        bytes.push_back(0x3C);  // 12.2 kbit/s speech frame with no body
        const std::string path = dir.File(narrow ? "n.amr" : "w.awb");
        WriteBytes(path, bytes);

        int64_t lastPos = 0;
        int frames = 0;
        const int16_t* samples = nullptr;
        int64_t pos = 0;
        if (narrow) {
            AmrNbDecoder* d = amrnbdec_init(path.c_str());
            ASSERT_NE(d, nullptr);
            int n;
            while ((n = amrnbdec_decode(d, &samples, &pos)) > 0) {
                EXPECT_EQ(n, kAmrNbFrameSamples);
                EXPECT_GT(pos, lastPos);
                lastPos = pos;
                ++frames;
            }
            amrnbdec_quit(d);
        } else {
            AmrWbDecoder* d = amrwbdec_init(path.c_str());
            ASSERT_NE(d, nullptr);
            int n;
            while ((n = amrwbdec_decode(d, &samples, &pos)) > 0) {
                EXPECT_EQ(n, kAmrWbFrameSamples);
                EXPECT_GT(pos, lastPos);
                lastPos = pos;
                ++frames;
            }
            amrwbdec_quit(d);
        }
        EXPECT_GT(frames, 0);
        EXPECT_LE(lastPos, static_cast<int64_t>(bytes.size()));
    }
}

}  // namespace
