/*
 * Tests CWmaWriter on the real runtime, then the helpers that choose a WMA format for a writer.
 * Each fixture test loads the default runtime and builds the format list in SetUp. A format chosen
 * with FindWmaFormat goes to the writer through its setters, together with rate, channels, bit
 * rate, tags and path; Open, Write in planar blocks and Close then run in that order. Results are
 * checked against ffprobe and an ffmpeg decode, the raw ASF header attributes, and the program's
 * own CWmaReader.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "readers/WmaReader.h"
#include "settings/Settings.h"
#include "writers/OutputCatalogue.h"
#include "tests/support/TestSupport.h"
#include "wmrt/AsfHeader.h"
#include "writers/WmaFormatList.h"
#include "writers/WmaWriter.h"

using namespace testsupport;

namespace {

// Every container tag in one ffprobe run.
std::map<std::string, std::string> AllProbeTags(const std::string& path)
{
    std::string out;
    Run("ffprobe -v error -show_entries format_tags -of default=noprint_wrappers=1 " + Quote(path) + " 2>/dev/null",
        &out);
    std::map<std::string, std::string> tags;
    std::istringstream lines(out);
    std::string line;
    // Only lines of the form TAG:key=value count. For TAG:WM/Year=2004 the key is wm/year and the
    // value is 2004, and a later line with the same key replaces the earlier one.
    while (std::getline(lines, line)) {
        auto eq = line.find('=');
        if (line.rfind("TAG:", 0) != 0 || eq == std::string::npos)
            continue;
        std::string key = line.substr(4, eq - 4);  // names compare without regard to case
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        tags[key] = line.substr(eq + 1);
    }
    return tags;
}

class WmaWriterTest : public ::testing::Test {
protected:
    // The loader hook is reset before loading because a test may have left a failing one. Without
    // a runtime or a list, every test stops here.
    void SetUp() override
    {
        SetWmRuntimeLoaderForTesting(nullptr);
        ASSERT_NE(LoadWmRuntime(), 0);
        ASSERT_NE(BuildWmaFormatList(m_list), 0);
    }
    // Restores the default loader after OpenFailsWithoutWhatItNeeds installs one that fails.
    void TearDown() override { SetWmRuntimeLoaderForTesting(nullptr); }

    // Planar blocks of at most 1152 frames, as the engine hands them on.
    static int32_t WriteSine(CWmaWriter& w, int rate, int channels, double seconds, double hz = 500.0)
    {
        // For example, 22050 Hz for 0.6 s gives 13230 frames; the last block holds whatever
        // remains.
        const int frames = static_cast<int>(rate * seconds);
        auto pcm = Sine(frames, channels, rate, hz, 0.4);
        std::vector<int16_t> left(kMaxBlockFrames), right(kMaxBlockFrames);
        for (int at = 0; at < frames; at += kMaxBlockFrames) {
            int n = std::min(kMaxBlockFrames, frames - at);
            for (int i = 0; i < n; ++i) {
                // Only channel 0 of the interleaved sine is used.
                left[i] = pcm[(at + i) * channels];
                right[i] = left[i];  // one tone on both sides, also when folded to mono
            }
            // Mono gets a null right buffer. The first refused block makes the result 0, which the
            // disk-full test relies on.
            if (!w.Write(left.data(), channels == 2 ? right.data() : nullptr, n))
                return 0;
        }
        return 1;
    }

    WmaFormatList m_list;
    TempDir m_dir;
};

struct WriteCase {
    const char* ext;
    int sourceRate, sourceChannels;  // what Write receives
    int rate, bitRate, channels;     // the format asked for
};

class WmaWriterRoundTrip : public WmaWriterTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WmaWriterRoundTrip, DecodesBackWithTagsUnderTheirWindowsMediaNames)
{
    const WriteCase c = GetParam();
    // The file must show f's rate, channels and bit rate, not the source's.
    const WmaFormat* f = FindWmaFormat(m_list, c.rate, c.bitRate, c.channels);
    ASSERT_NE(f, nullptr);
    std::string path = m_dir.File(std::string("out.") + c.ext);
    CWmaWriter w;
    w.SetSampleRate(c.sourceRate);
    w.SetChannels(c.sourceChannels);
    w.SetBitRate(static_cast<int32_t>(f->bitRate));
    w.SetCodecParams(&f->mediaType);
    // The title holds a non-ASCII letter, so its text must survive conversion both ways. The last
    // argument is the track number, 9.
    w.SetTags("Title ü", "Artist", "Album", "Jazz", "2004", "A comment", "Composer", "(c) Someone", 9);
    w.SetOutputPath(path);
    ASSERT_NE(w.Open(), 0);
    ASSERT_NE(WriteSine(w, c.sourceRate, c.sourceChannels, 0.6), 0);
    w.Close();

    Probe p = FfProbe(path);
    EXPECT_EQ(p.codec, "wmav2");
    EXPECT_EQ(p.rate, f->SampleRate());
    EXPECT_EQ(p.channels, f->Channels());
    EXPECT_EQ(p.bitRate, static_cast<int64_t>(f->bitRate));
    Decoded d = FfmpegDecode(path);
    double seconds = d.Frames() / double(f->SampleRate());
    EXPECT_GE(seconds, 0.6 - 0.01);
    // The decoded length may fall at most 0.01 s short of 0.6 s and may exceed it by up to three
    // 2048-frame blocks.
    EXPECT_LE(seconds, 0.6 + 3 * 2048.0 / f->SampleRate());
    std::vector<int16_t> body(d.samples.begin(),
                              d.samples.begin() + static_cast<size_t>(0.5 * f->SampleRate()) * d.channels);
    // The first half second must show 500 Hz within 15 Hz on channel 0.
    EXPECT_NEAR(EstimateFrequency(body, d.channels, 0, d.rate), 500.0, 15.0);

    // The media library shows the Windows Media names under its own.
    auto shown = AllProbeTags(path);
    // Keys come lowercased from AllProbeTags, and the year is expected under wm/year.
    EXPECT_EQ(shown["title"], "Title ü");
    EXPECT_EQ(shown["artist"], "Artist");
    EXPECT_EQ(shown["album_artist"], "Artist");
    EXPECT_EQ(shown["album"], "Album");
    EXPECT_EQ(shown["genre"], "Jazz");
    EXPECT_EQ(shown["track"], "9");
    EXPECT_EQ(shown["wm/year"], "2004");
    EXPECT_EQ(shown["comment"], "A comment");
    EXPECT_EQ(shown["composer"], "Composer");
    EXPECT_EQ(shown["copyright"], "(c) Someone");

    // In the header itself, by name and type.
    std::vector<wmrt::asf::Attribute> attrs;
    ASSERT_TRUE(wmrt::asf::ReadHeaderAttributes(path, &attrs));
    std::map<std::string, const wmrt::asf::Attribute*> byName;
    for (const auto& a : attrs)
        byName[a.name] = &a;
    for (const char* name : {"Title", "Author", "WM/AlbumArtist", "Description", "WM/AlbumTitle", "WM/Genre",
                             "WM/Year", "WM/Composer", "Copyright"}) {
        ASSERT_TRUE(byName.count(name)) << name;
        EXPECT_EQ(byName[name]->type, wmrt::AttrType::String) << name;
    }
    ASSERT_TRUE(byName.count("WM/TrackNumber"));
    EXPECT_EQ(byName["WM/TrackNumber"]->type, wmrt::AttrType::Dword);
    // The track number is a little-endian DWORD.
    EXPECT_EQ(byName["WM/TrackNumber"]->value, std::vector<uint8_t>({9, 0, 0, 0}));

    // And the program's own reader gets them back.
    CWmaReader r;
    ASSERT_NE(r.Open(path, 0), 0);
    TagSet tags;
    r.GetTags(tags);
    EXPECT_EQ(tags.title, "Title ü");
    EXPECT_EQ(tags.album, "Album");
    EXPECT_EQ(tags.track, "9");
    EXPECT_EQ(tags.year, "2004");
    EXPECT_EQ(r.GetSampleRate(), f->SampleRate());
    // The reader reports the bit rate in kbit/s, so 48000 reads back as 48.
    EXPECT_EQ(r.GetBitRate(), static_cast<int32_t>(f->bitRate / 1000));
    // GetTotal counts 100 ns units, so dividing by 1e7 gives seconds, which are compared with the
    // decoded length within 0.15 s.
    EXPECT_NEAR(r.GetTotal() / 1e7, seconds, 0.15);
}

// Each case gives what Write receives and the format asked for: 22050 Hz mono raised to 44100,
// 48000 Hz stereo kept, 44100 Hz stereo lowered to 22050, and 22050 Hz stereo folded to mono.
INSTANTIATE_TEST_SUITE_P(Cases, WmaWriterRoundTrip,
                         ::testing::Values(WriteCase{"wma", 22050, 1, 44100, 48000, 1},
                                           WriteCase{"wmv", 48000, 2, 48000, 192000, 2},
                                           WriteCase{"asf", 44100, 2, 22050, 32000, 2},
                                           WriteCase{"wma", 22050, 2, 22050, 32000, 1}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(WmaWriterTest, SampleTimeAdvancesByTruncated100nsUnits)
{
    const WmaFormat* f = FindWmaFormat(m_list, 44100, 128000, 2);
    ASSERT_NE(f, nullptr);
    CWmaWriter w;
    w.SetSampleRate(44100);
    w.SetChannels(2);
    w.SetBitRate(static_cast<int32_t>(f->bitRate));
    w.SetCodecParams(&f->mediaType);
    w.SetOutputPath(m_dir.File("t.wma"));
    ASSERT_NE(w.Open(), 0);
    // SampleTime is in 100 ns units of written audio: 1000 frames at 44100 Hz are 1000 × 10^7 /
    // 44100 units.
    EXPECT_EQ(w.SampleTime(), 0);
    std::vector<int16_t> l(1000), r(1000);
    ASSERT_NE(w.Write(l.data(), r.data(), 1000), 0);
    EXPECT_EQ(w.SampleTime(), 226757);  // 226757.37 truncated
    ASSERT_NE(w.Write(l.data(), r.data(), 1000), 0);
    EXPECT_EQ(w.SampleTime(), 2 * 226757);
    w.Close();
    // Close sets SampleTime back to 0 and leaves the finished file in place.
    EXPECT_EQ(w.SampleTime(), 0);
    EXPECT_TRUE(std::filesystem::exists(m_dir.File("t.wma")));
}

TEST_F(WmaWriterTest, OpenFailsWithoutWhatItNeeds)
{
    const WmaFormat* f = FindWmaFormat(m_list, 44100, 128000, 2);
    ASSERT_NE(f, nullptr);
    struct Case {
        const char* what;
        bool format;
        int bitRate;
        int channels;
        std::string path;
    };
    // Each case lacks one thing Open needs: a format, a non-zero bit rate, a channel count the
    // writer takes, or an existing folder. Open must return 0, and a later Write must refuse.
    const Case cases[] = {
        {"no format", false, 128000, 2, m_dir.File("a.wma")},
        {"zero bit rate", true, 0, 2, m_dir.File("b.wma")},
        {"six input channels", true, 128000, 6, m_dir.File("c.wma")},
        {"folder missing", true, 128000, 2, m_dir.File("no/such/d.wma")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CWmaWriter w;
        w.SetSampleRate(44100);
        w.SetChannels(c.channels);
        w.SetBitRate(c.bitRate);
        w.SetCodecParams(c.format ? &f->mediaType : nullptr);
        w.SetOutputPath(c.path);
        EXPECT_EQ(w.Open(), 0);
        int16_t s[4] = {};
        EXPECT_EQ(w.Write(s, s, 4), 0);  // nothing begun, nothing accepted
    }
    // With a loader that fails, Open returns 0 before any file is created; TearDown restores the
    // loader.
    SetWmRuntimeLoaderForTesting([](wmrt::RuntimeEntryPoints*) { return false; });
    CWmaWriter w;
    w.SetSampleRate(44100);
    w.SetChannels(2);
    w.SetBitRate(128000);
    w.SetCodecParams(&f->mediaType);
    w.SetOutputPath(m_dir.File("e.wma"));
    EXPECT_EQ(w.Open(), 0);
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("e.wma")));
}

TEST_F(WmaWriterTest, DiskFullIsReportedAndLeavesNoFinishedFile)
{
    const WmaFormat* f = FindWmaFormat(m_list, 44100, 128000, 2);
    ASSERT_NE(f, nullptr);
    std::string path = m_dir.File("full.wma");
    CWmaWriter w;
    w.SetSampleRate(44100);
    w.SetChannels(2);
    w.SetBitRate(static_cast<int32_t>(f->bitRate));
    w.SetCodecParams(&f->mediaType);
    w.SetOutputPath(path);
    {
        // At 128000 bit/s the audio needs 16000 bytes per second, so 5 s wants 80000 bytes, twice
        // the 40000-byte limit. Close runs while the scoped limit still holds.
        FileSizeLimit full(40000);  // room for the header and about two seconds
        ASSERT_NE(w.Open(), 0);
        EXPECT_EQ(WriteSine(w, 44100, 2, 5.0), 0);  // some Write says so
        w.Close();
    }
    EXPECT_FALSE(std::filesystem::exists(path));  // no file that looks complete
}

// Leaving scope with the writer still open must release everything through the destructor. SUCCEED
// only marks the test as passed.
TEST_F(WmaWriterTest, DestroyedWithoutCloseReleasesEverything)
{
    const WmaFormat* f = FindWmaFormat(m_list, 22050, 32000, 1);
    ASSERT_NE(f, nullptr);
    {
        CWmaWriter w;
        w.SetSampleRate(22050);
        w.SetChannels(1);
        w.SetBitRate(static_cast<int32_t>(f->bitRate));
        w.SetCodecParams(&f->mediaType);
        w.SetOutputPath(m_dir.File("x.wma"));
        ASSERT_NE(w.Open(), 0);
        ASSERT_NE(WriteSine(w, 22050, 1, 0.2), 0);
    }  // the sanitizer build sees any leak
    SUCCEED();
}

// For each of the three catalogue rows, a writer is made twice to the same path: once by the
// automatic rule and once from stored settings.
TEST_F(WmaWriterTest, CreateWriterForFormatTakesTheWindowsMediaRules)
{
    OutputCatalogue catalogue;
    BuildOutputCatalogue(catalogue);
    Settings settings;
    // These tag settings are expected to put the settings' title, Merged, into the file.
    settings.ID3TagType = 1;
    settings.ID3.Title = "Merged";
    settings.ID3.TitleAsFileName = 0;
    WriterContext context;
    context.settings = &settings;
    context.wmaFormats = &m_list;
    for (int32_t id : {7100, 7200, 7300}) {
        SCOPED_TRACE(id);
        const OutputFormatEntry* row = FindOutputFormat(catalogue, id);
        ASSERT_NE(row, nullptr);
        std::string path = m_dir.File("merge" + std::to_string(id) + "." + row->extension);

        // Auto: the rule's rate and bit rate, the source's channel count.
        settings.WMAAutoEncParam = 1;
        CreatedWriter created = CreateWriterForFormat(*row, context, path, 22050, 1);
        ASSERT_TRUE(created.writer);
        EXPECT_EQ(created.sampleRate, 44100);
        EXPECT_EQ(created.channels, 1);
        // The cast relies on these rows producing a CWmaWriter.
        ASSERT_NE(WriteSine(static_cast<CWmaWriter&>(*created.writer), 44100, 1, 0.3), 0);
        created.writer->Close();
        Probe p = FfProbe(path);
        EXPECT_EQ(p.rate, 44100);
        EXPECT_EQ(p.channels, 1);
        EXPECT_EQ(p.bitRate, 48000);
        EXPECT_EQ(FfProbeTag(path, "title"), "Merged");

        // Stored values.
        settings.WMAAutoEncParam = 0;
        settings.WMASampleRate = 22050;
        settings.WMABitRate = 32000;
        settings.WMAChannels = 2;
        // The stored rate, bit rate and channels replace the source's 48000 Hz stereo.
        created = CreateWriterForFormat(*row, context, path, 48000, 2);
        ASSERT_TRUE(created.writer);
        EXPECT_EQ(created.sampleRate, 22050);
        EXPECT_EQ(created.channels, 2);
        created.writer->Close();
    }

    // No format fits (six channels), or no list: no writer and no file.
    settings.WMAAutoEncParam = 1;
    const OutputFormatEntry* wma = FindOutputFormat(catalogue, 7100);
    EXPECT_FALSE(CreateWriterForFormat(*wma, context, m_dir.File("six.wma"), 48000, 6).writer);
    context.wmaFormats = nullptr;
    // With no list at all there is no writer either; only six.wma and empty.wma are checked for
    // absence.
    EXPECT_FALSE(CreateWriterForFormat(*wma, context, m_dir.File("none.wma"), 44100, 2).writer);
    WmaFormatList empty;
    context.wmaFormats = &empty;
    EXPECT_FALSE(CreateWriterForFormat(*wma, context, m_dir.File("empty.wma"), 44100, 2).writer);
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("six.wma")));
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("empty.wma")));
}

// With auto on, 22050 Hz mono becomes 44100 Hz at 48000 bit/s and 8000 Hz stereo becomes 22050 Hz
// at 32000 bit/s, with channels kept. With auto off the stored values come back whatever the
// source.
TEST(ResolveWmaRequest, AutoRuleOrStoredValues)
{
    Settings s;
    s.WMAAutoEncParam = 1;
    WmaRequest r = ResolveWmaRequest(s, 22050, 1);
    EXPECT_EQ(r.sampleRate, 44100);
    EXPECT_EQ(r.bitRate, 48000);
    EXPECT_EQ(r.channels, 1);
    r = ResolveWmaRequest(s, 8000, 2);
    EXPECT_EQ(r.sampleRate, 22050);
    EXPECT_EQ(r.bitRate, 32000);
    EXPECT_EQ(r.channels, 2);
    s.WMAAutoEncParam = 0;
    s.WMASampleRate = 32000;
    s.WMABitRate = 64000;
    s.WMAChannels = 1;
    r = ResolveWmaRequest(s, 48000, 2);
    EXPECT_EQ(r.sampleRate, 32000);
    EXPECT_EQ(r.bitRate, 64000);
    EXPECT_EQ(r.channels, 1);
}

}  // namespace
