/*
 * Tests CConversionJob in two ways: ApplyVolume's sample arithmetic directly, and whole
 * conversions driven through the EngineTest fixture. Each conversion adds a generated or
 * ffmpeg-made source, selects an output format id and runs the batch. The target is then decoded
 * with FfmpegDecode or read with ffprobe to check samples, channel mapping, resampling, tags, and
 * what a failed write leaves behind.
 */
#include <signal.h>
#include <sys/resource.h>

#include <cmath>

#include "engine/ConversionJob.h"
#include "tests/engine/EngineFixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FfmpegDecode;

// Results are truncated toward zero and clamped to ±32767. For example, 3 × 0.5 = 1.5 gives 1, −3
// gives −1, and −32768 × 1.5 gives −32767, not −32768.
TEST(ApplyVolume, ScalesTruncatesAndClamps)
{
    struct Case {
        int16_t in;
        float factor;
        int16_t out;
    };
    const Case cases[] = {
        {20000, 2.0f, 32767}, {-20000, 2.0f, -32767}, {3, 0.5f, 1},          {-3, 0.5f, -1},
        {-32768, 1.5f, -32767}, {-32768, 0.5f, -16384}, {1000, 0.0f, 0}, {32767, 1.0f, 32767},
    };
    for (const Case& c : cases) {
        int16_t left = c.in;
        int16_t right = c.in;
        // With two channels both planes are scaled. With one channel only the first pointer is
        // touched, and the second must keep its 7.
        CConversionJob::ApplyVolume(&left, &right, 1, 2, c.factor);
        EXPECT_EQ(left, c.out) << c.in << " x " << c.factor;
        EXPECT_EQ(right, c.out);
        int16_t mono = c.in;
        int16_t untouched = 7;
        CConversionJob::ApplyVolume(&mono, &untouched, 1, 1, c.factor);
        EXPECT_EQ(mono, c.out);
        EXPECT_EQ(untouched, 7);
    }
    // One buffer serving as both planes is scaled once.
    int16_t shared = 1000;
    // If both pointers are the same buffer, 1000 × 0.5 must give 500, not 250 from a second
    // scaling.
    CConversionJob::ApplyVolume(&shared, &shared, 1, 2, 0.5f);
    EXPECT_EQ(shared, 500);
}

class Job : public EngineTest {
protected:
    // Adds one source and converts it to formatId beside itself.
    std::string ConvertOne(const std::string& source, int32_t formatId)
    {
        Add({source});
        EXPECT_EQ(host.rows.size(), 1u);
        SelectFormat(formatId);
        RunAll();
        // Returns the first row's destination, or an empty string if adding produced no row.
        return host.rows.empty() ? std::string() : host.rows[0].entry->destinationPath;
    }
};

TEST_F(Job, StereoWavToWavPassesBothPlanesUnchanged)
{
    const std::string source = MakeWav("a.wav", 0.2, 44100, 2);
    const std::string target = ConvertOne(source, 2000);
    // The target lands beside the source, and a.wav already exists there, so the name gains "_1".
    ASSERT_EQ(Statuses(), std::vector<std::string>{"a_1.wav"});
    auto in = FfmpegDecode(source);
    auto out = FfmpegDecode(target);
    EXPECT_EQ(out.rate, 44100);
    EXPECT_EQ(out.channels, 2);
    EXPECT_EQ(out.samples, in.samples);
    // Progress: the percentage grows to 100 and the file line ends there.
    ASSERT_FALSE(host.fileTexts.empty());
    EXPECT_EQ(host.fileTexts.back(), "Converting a.wav...100%");
    ExpectSourcesUntouched();
    ExpectNoPartialFiles(dir.Path().string());
}

// The factor is Volume x 0.01 made a float, not float(Volume) x 0.01f, which
// is a step lower for 273 volumes: at 10 % a sample of 10 gives 1, not 0.
TEST_F(Job, VolumeFactorIsThePercentageTimesOneHundredth)
{
    const std::string source = Path("tens.wav");
    // 800 samples of value 10, mono at 8000 Hz, which is 0.1 s.
    testsupport::WriteWav(source, std::vector<int16_t>(800, 10), 8000, 1);
    Remember(source);
    engine.GetSettings().Volume = 10;
    const std::string target = ConvertOne(source, 2000);
    ASSERT_EQ(Statuses(), std::vector<std::string>{"tens_1.wav"});
    const auto out = FfmpegDecode(target);
    ASSERT_EQ(out.samples.size(), 800u);
    EXPECT_EQ(out.samples, std::vector<int16_t>(800, 1));
}

TEST_F(Job, MonoToStereoOnlyCodecWithVolume)
{
    // ALAC allows stereo only: the left read plane goes to both writer planes,
    // and every sample is scaled once.
    const std::string source = MakeWav("m.wav", 0.2, 44100, 1);
    engine.GetSettings().Volume = 50;
    // Format 6200 writes .m4a, and the source is mono.
    const std::string target = ConvertOne(source, 6200);
    ASSERT_EQ(Statuses(), std::vector<std::string>{"m.m4a"});
    auto in = FfmpegDecode(source);
    auto out = FfmpegDecode(target);
    ASSERT_EQ(out.channels, 2);
    // The encoder may pad its last frame with silence.
    ASSERT_GE(out.Frames(), in.Frames());
    for (size_t i = 0; i < in.Frames(); ++i) {
        // The expected value is the float product truncated: a source sample of 1001 at 50 % gives
        // 500.
        const int16_t expected = static_cast<int16_t>(static_cast<float>(in.samples[i]) * 0.5f);
        ASSERT_EQ(out.samples[2 * i], expected) << i;
        ASSERT_EQ(out.samples[2 * i + 1], expected) << i;
    }
}

TEST_F(Job, PickOneChannelOfStereo)
{
    const std::string source = MakeWav("s.wav", 0.2, 44100, 2);
    auto in = FfmpegDecode(source);
    OutputFormatEntry& wav = Format(2000);
    // With autoParams off, the entry's own channels and rate are used instead of following the
    // source.
    wav.autoParams = 0;
    wav.channels = 1;
    wav.sampleRate = 44100;
    Settings& s = engine.GetSettings();
    s.DestOutputFolderOpt = kDestCustomFolder;
    s.DestSpecifiedFolder = Path("out");
    // Overwrite lets the second pass replace out/s.wav instead of writing a renamed copy.
    s.TargetExistsOpt = kTargetOverwrite;
    Add({source});
    SelectFormat(2000);
    for (int mono : {1, 2}) {
        s.MonoType = mono;
        RunAll();
        ASSERT_EQ(Statuses(), std::vector<std::string>{"s.wav"});
        auto out = FfmpegDecode(Path("out/s.wav"));
        ASSERT_EQ(out.channels, 1);
        ASSERT_EQ(out.Frames(), in.Frames());
        for (size_t i = 0; i < in.Frames(); ++i)
            ASSERT_EQ(out.samples[i], in.samples[2 * i + (mono == 1 ? 0 : 1)]) << "MonoType " << mono << " at " << i;
    }
    ExpectSourcesUntouched();
}

TEST_F(Job, DownMixAndResampleThroughTheConverter)
{
    const std::string source = MakeWav("r.wav", 0.3, 44100, 2);
    OutputFormatEntry& wav = Format(2000);
    wav.autoParams = 0;
    wav.channels = 1;
    wav.sampleRate = 22050;
    const std::string target = ConvertOne(source, 2000);
    ASSERT_EQ(Statuses(), std::vector<std::string>{"r_1.wav"});
    auto out = FfmpegDecode(target);
    EXPECT_EQ(out.rate, 22050);
    EXPECT_EQ(out.channels, 1);
    // (440 Hz + 880 Hz) / 2: about a quarter second of audio at the new rate.
    EXPECT_NEAR(static_cast<double>(out.Frames()), 0.3 * 22050, 0.02 * 22050);
    // An RMS above 3000 shows the down-mix carries signal rather than silence.
    EXPECT_GT(testsupport::Rms(out.samples, 1, 0), 3000.0);
}

TEST_F(Job, CustomTagsWithTitleFromNameAndSequenceTrack)
{
    MakeWav("one.wav");
    MakeWav("two.wav");
    const std::string third = MakeWav("song.live.wav");
    Add({Path("one.wav"), Path("two.wav"), third});
    ID3Settings& id3 = engine.GetSettings().ID3;
    engine.GetSettings().ID3TagType = 1;
    // With TitleAsFileName set, "song.live" keeps its inner dot and only the final extension is
    // dropped.
    id3.TitleAsFileName = 1;
    id3.Artist = "Band";
    id3.Album = "Live";
    id3.TrackNumType = 1;
    SelectFormat(1000);
    RunAll();
    ASSERT_EQ(Statuses(), (std::vector<std::string>{"one.mp3", "two.mp3", "song.live.mp3"}));
    const std::string target = Path("song.live.mp3");
    EXPECT_EQ(testsupport::FfProbeTag(target, "title"), "song.live");
    EXPECT_EQ(testsupport::FfProbeTag(target, "artist"), "Band");
    EXPECT_EQ(testsupport::FfProbeTag(target, "album"), "Live");
    // TrackNumType 1 numbers tracks by list position, so the third source gets track 3.
    EXPECT_EQ(testsupport::FfProbeTag(target, "track"), "3");

    // WAV carries no tags.
    host.rows.clear();
    // Clearing both the engine's list and the host's rows makes the next add start again at row 0.
    engine.RemoveAll();
    Add({Path("one.wav")});
    SelectFormat(2000);
    RunAll();
    ASSERT_EQ(Statuses(), std::vector<std::string>{"one_1.wav"});
    EXPECT_EQ(testsupport::FfProbeTag(Path("one_1.wav"), "artist"), "");
}

TEST_F(Job, TagsCopiedFromTheSource)
{
    const std::string source = Path("tagged.mp3");
    ASSERT_EQ(testsupport::Run("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:duration=0.3 "
                               "-metadata title=Hello -metadata artist=Someone -metadata track=3/12 " +
                               testsupport::Quote(source)),
              0);
    Remember(source);
    // Tag type 2 copies the source's own tags instead of the custom ones. Format 6500 produces
    // M4A.
    engine.GetSettings().ID3TagType = 2;
    engine.GetSettings().DestOutputFolderOpt = kDestCustomFolder;
    engine.GetSettings().DestSpecifiedFolder = Path("out");
    const std::string target = ConvertOne(source, 6500);  // M4A (AAC)
    ASSERT_EQ(Statuses(), std::vector<std::string>{"tagged.m4a"});
    EXPECT_EQ(testsupport::FfProbeTag(target, "title"), "Hello");
    EXPECT_EQ(testsupport::FfProbeTag(target, "artist"), "Someone");
    EXPECT_EQ(testsupport::FfProbeTag(target, "track"), "3/12");  // the total travels too
    ExpectSourcesUntouched();
}

TEST_F(Job, TagsFromTheInfoChunkOfAWaveSource)
{
    const std::string source = Path("info.wav");
    ASSERT_EQ(testsupport::Run("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:duration=0.3 "
                               "-metadata title=Wavy -metadata artist=Riff -c:a pcm_s16le " +
                               testsupport::Quote(source)),
              0);
    Remember(source);
    engine.GetSettings().ID3TagType = 2;
    // The title and artist come from a WAVE source's INFO chunk and end up in an MP3.
    const std::string target = ConvertOne(source, 1000);
    ASSERT_EQ(Statuses(), std::vector<std::string>{"info.mp3"});
    EXPECT_EQ(testsupport::FfProbeTag(target, "title"), "Wavy");
    EXPECT_EQ(testsupport::FfProbeTag(target, "artist"), "Riff");
    ExpectSourcesUntouched();
}

TEST_F(Job, FailedWriteFailsTheEntryAndLeavesNoFile)
{
    // A file size limit makes the disk "full" a few kilobytes into the target.
    const std::string source = MakeWav("big.wav", 1.0, 44100, 2);
    Add({source});
    SelectFormat(2000);
    engine.GetSettings().DestOutputFolderOpt = kDestCustomFolder;
    engine.GetSettings().DestSpecifiedFolder = Path("out");
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    // A one-second 16-bit stereo target at 44100 Hz needs 176400 bytes, so writes fail past 16384.
    small.rlim_cur = 16384;
    // With SIGXFSZ ignored, exceeding the limit makes the write fail with an error instead of
    // killing the test process.
    signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    RunAll();
    // The limit and the signal are restored before any assertion, so a failure cannot leave them
    // in force for later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(Statuses(), std::vector<std::string>{kStatusFailure});
    EXPECT_FALSE(fs::exists(Path("out/big.wav")));
    // A failed entry keeps no destination path, and no ".part-" file stays in the output folder.
    EXPECT_EQ(host.rows[0].entry->destinationPath, "");
    ExpectNoPartialFiles(Path("out"));
    ExpectSourcesUntouched();
}

}  // namespace
