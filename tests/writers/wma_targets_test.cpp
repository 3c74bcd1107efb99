// WMA, WMV and ASF targets end to end: transonia-cli converts real sources
// (MP3, 22050 Hz mono and 48000 Hz stereo WAV) and the media library decodes
// the results.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <map>

#include "tests/support/TestSupport.h"
#include "wmrt/AsfHeader.h"

using namespace testsupport;

namespace {

// Fixture for end-to-end runs. The three sources are made once per suite in a shared directory,
// while each test gets fresh config and output directories.
class WmaTargets : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        auto make = [](const std::string& name, const std::string& args) {
            // Each source comes from ffmpeg's lavfi sine generator. A failing command stops the
            // setup, with the file name in the message.
            ASSERT_EQ(testsupport::Run("ffmpeg -v error -nostdin -y " + args + " " + Quote(s_dir->File(name))), 0) << name;
        };
        // 0.6 s of 500 Hz, mono, at 22050 Hz.
        make("mono22.wav", "-f lavfi -i sine=f=500:d=0.6:r=22050");
        // Left 500 Hz, right 1000 Hz: a pick of one side shows in the result.
        make("stereo48.wav", "-f lavfi -i sine=f=500:d=0.6:r=48000 -f lavfi -i sine=f=1000:d=0.6:r=48000 "
                             "-filter_complex amerge=inputs=2");
        // A 44100 Hz stereo MP3 carrying the title, artist, album and track 4 that
        // ChooseTheFormatFromEachSource expects under their Windows Media names.
        make("song.mp3", "-f lavfi -i sine=f=500:d=0.6:r=44100 -ac 2 -c:a libmp3lame -b:a 128k "
                         "-metadata title=Mp3Title -metadata artist=Mp3Artist -metadata album=Mp3Album "
                         "-metadata track=4");
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    // Runs the program on the three sources; returns its output lines.
    std::string Convert(const std::string& format, const std::string& options, int* status)
    {
        // Pointing TRANSONIA_CONFIG_DIR at the test's own directory keeps other stored settings
        // out of the run. stderr is merged so a failure message shows up in out.
        std::string out;
        *status = testsupport::Run("TRANSONIA_CONFIG_DIR=" + Quote(m_config.Path().string()) + " " + Quote(CliPath()) + " -f " +
                          format + " -o " + Quote(m_out.Path().string()) + " " + options + " " +
                          Quote(s_dir->File("mono22.wav")) + " " + Quote(s_dir->File("stereo48.wav")) + " " +
                          Quote(s_dir->File("song.mp3")) + " 2>&1",
                      &out);
        return out;
    }

    struct Expect {
        const char* name;
        int rate, channels, bitRate;
    };

    // Every extension is expected as an ASF container with the wmav2 codec, at the given rate,
    // channel count and bit rate.
    void Check(const std::string& ext, const Expect& e, double hz)
    {
        SCOPED_TRACE(std::string(e.name) + "." + ext);
        std::string path = m_out.File(std::string(e.name) + "." + ext);
        ASSERT_TRUE(fs::exists(path));
        Probe p = FfProbe(path);
        EXPECT_EQ(p.codec, "wmav2");
        EXPECT_EQ(p.formatName, "asf");
        EXPECT_EQ(p.rate, e.rate);
        EXPECT_EQ(p.channels, e.channels);
        EXPECT_EQ(p.bitRate, e.bitRate);
        Decoded d = FfmpegDecode(path);
        double seconds = d.Frames() / double(e.rate);
        EXPECT_GE(seconds, 0.6 - 0.03);  // the MP3 decoder's own edges
        // The length may run up to three 2048-frame blocks past 0.6 s, about 0.14 s at 44100 Hz.
        EXPECT_LE(seconds, 0.6 + 3 * 2048.0 / e.rate);
        // The first half second, interleaved: at 44100 Hz stereo that is 22050 frames, or 44100
        // samples.
        std::vector<int16_t> body(d.samples.begin(), d.samples.begin() + static_cast<size_t>(0.5 * e.rate) * e.channels);
        // An hz of 0 skips the pitch check. The estimate reads channel 0 and allows 3 percent,
        // which is 15 Hz at 500 Hz.
        if (hz > 0) {
            EXPECT_NEAR(EstimateFrequency(body, e.channels, 0, e.rate), hz, hz * 0.03);
        }
        EXPECT_GT(Rms(body, e.channels, 0), 1500);  // the fixtures play at -18 dB, the MP3 at -21 dB
    }

    // Reads the ASF header's attributes keyed by name. A later attribute with the same name
    // replaces an earlier one.
    static std::map<std::string, wmrt::asf::Attribute> Attributes(const std::string& path)
    {
        std::vector<wmrt::asf::Attribute> list;
        EXPECT_TRUE(wmrt::asf::ReadHeaderAttributes(path, &list));
        std::map<std::string, wmrt::asf::Attribute> byName;
        for (auto& a : list)
            byName[a.name] = a;
        return byName;
    }
    static std::string Text(const wmrt::asf::Attribute& a)
    {
        // The raw value bytes are read as UTF-16 text and converted to UTF-8 for comparison.
        return wmrt::Utf16ToUtf8(wmrt::TextFromAttributeBytes(a.value.data(), a.value.size()));
    }

    // Shared by every test of the suite; m_config and m_out are new for each test.
    static TempDir* s_dir;
    TempDir m_config;
    TempDir m_out;
};
TempDir* WmaTargets::s_dir = nullptr;

class WmaTargetsAuto : public WmaTargets, public ::testing::WithParamInterface<const char*> {};

TEST_P(WmaTargetsAuto, ChooseTheFormatFromEachSource)
{
    const std::string ext = GetParam();
    int status = -1;
    std::string out = Convert(ext, "--auto --tags source", &status);
    EXPECT_EQ(status, 0) << out;
    // Each converted file is listed in the program's output after a tab.
    EXPECT_NE(out.find("\tmono22." + ext), std::string::npos) << out;
    // 22050 Hz mono: 44100 Hz at 48 kbit/s, one channel; 48000 Hz stereo:
    // 48000 Hz at 192 kbit/s; 44100 Hz stereo: 128 kbit/s.
    Check(ext, {"mono22", 44100, 1, 48000}, 500);
    Check(ext, {"stereo48", 48000, 2, 192000}, 500);
    Check(ext, {"song", 44100, 2, 128000}, 500);

    // The MP3's tags, under their Windows Media names.
    auto attrs = Attributes(m_out.File("song." + ext));
    ASSERT_TRUE(attrs.count("Title"));
    EXPECT_EQ(Text(attrs["Title"]), "Mp3Title");
    EXPECT_EQ(Text(attrs["Author"]), "Mp3Artist");
    EXPECT_EQ(Text(attrs["WM/AlbumArtist"]), "Mp3Artist");
    EXPECT_EQ(Text(attrs["WM/AlbumTitle"]), "Mp3Album");
    ASSERT_TRUE(attrs.count("WM/TrackNumber"));
    EXPECT_EQ(attrs["WM/TrackNumber"].type, wmrt::AttrType::Dword);
    // The track number is a little-endian DWORD, so 4 becomes the bytes 4, 0, 0, 0.
    EXPECT_EQ(attrs["WM/TrackNumber"].value, std::vector<uint8_t>({4, 0, 0, 0}));
    // ffprobe shows the same attributes under its own names, album and track.
    EXPECT_EQ(FfProbeTag(m_out.File("song." + ext), "album"), "Mp3Album");
    EXPECT_EQ(FfProbeTag(m_out.File("song." + ext), "track"), "4");
}

// The same expectations hold for all three extensions.
INSTANTIATE_TEST_SUITE_P(Formats, WmaTargetsAuto, ::testing::Values("wma", "wmv", "asf"));

TEST_F(WmaTargets, StoredFormatWithAutoOff)
{
    int status = -1;
    // With auto off, every output takes the stored 22050 Hz, 32000 bit/s mono format whatever the
    // source. --mono right keeps the 1000 Hz right side of stereo48, hence its 1000 Hz check.
    std::string out = Convert("wma", "--rate 22050 --bitrate 32000 --channels 1 --mono right --tags custom "
                              "--title T --artist A --album Al --genre G --year 2001 --comment C --composer Co "
                              "--copyright Cp --track 12",
                              &status);
    EXPECT_EQ(status, 0) << out;
    Check("wma", {"mono22", 22050, 1, 32000}, 500);
    Check("wma", {"stereo48", 22050, 1, 32000}, 1000);  // the right side alone
    Check("wma", {"song", 22050, 1, 32000}, 500);
    auto attrs = Attributes(m_out.File("stereo48.wma"));
    // The artist fills both Author and WM/AlbumArtist, and the comment goes to Description. Each
    // is a string attribute.
    const std::map<std::string, std::string> want = {
        {"Title", "T"},       {"Author", "A"},     {"WM/AlbumArtist", "A"}, {"Description", "C"}, {"WM/AlbumTitle", "Al"},
        {"WM/Genre", "G"},    {"WM/Year", "2001"}, {"WM/Composer", "Co"},   {"Copyright", "Cp"}};
    for (const auto& [name, text] : want) {
        ASSERT_TRUE(attrs.count(name)) << name;
        EXPECT_EQ(attrs[name].type, wmrt::AttrType::String) << name;
        EXPECT_EQ(Text(attrs[name]), text) << name;
    }
    // Only the track number is a DWORD: 12 is stored as the bytes 12, 0, 0, 0.
    EXPECT_EQ(attrs["WM/TrackNumber"].value, std::vector<uint8_t>({12, 0, 0, 0}));
}

TEST_F(WmaTargets, StoredRequestBetweenFormatsTakesTheNearest)
{
    int status = -1;
    // 100000 bit/s at 44100 Hz stereo: 96000 is nearer than 128000. A mono
    // source written as stereo carries its one signal on both sides.
    std::string out = Convert("asf", "--rate 44100 --bitrate 100000 --channels 2", &status);
    EXPECT_EQ(status, 0) << out;
    Check("asf", {"mono22", 44100, 2, 96000}, 500);
    Decoded d = FfmpegDecode(m_out.File("mono22.asf"));
    ASSERT_EQ(d.channels, 2);
    // Both sides carry the same mono signal, so their RMS levels must agree within 200.
    EXPECT_NEAR(Rms(d.samples, 2, 0), Rms(d.samples, 2, 1), 200);
    // The 48000 Hz stereo source ends up in the same 44100 Hz, 96000 bit/s format.
    Check("asf", {"stereo48", 44100, 2, 96000}, 500);
}

}  // namespace
