// The playback-library sources converted by transonia-cli as a process, from
// small generated files, checked against FFmpeg's own decode.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cmath>
#include <filesystem>

#include "tests/support/MusicFixtures.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

// Runs the CLI with its own empty settings folder; returns the exit status.
int Convert(const TempDir& dir, const std::string& args, std::string* out, const std::string& cli = CliPath())
{
    // Sets TRANSONIA_CONFIG_DIR to a "config" path inside the temp folder, so the run starts with
    // no stored options. Stderr is discarded, so out holds only stdout. The cli parameter lets a
    // test run a copy of the program from another folder.
    return Run("TRANSONIA_CONFIG_DIR=" + Quote(dir.File("config")) + " " + Quote(cli) + " " + args + " 2>/dev/null",
               out);
}

using StreamCase = SineSource;

// Each case is a SineSource: a file name whose extension picks the container, the FFmpeg encode
// arguments, the sample rate and the channel count.
class CliStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(CliStreams, ConvertToWaveWithTheSamplesOfTheReferenceDecode)
{
    const StreamCase c = GetParam();
    TempDir dir;
    // Encodes 0.3 s of 440 Hz sine into the named file with the case's codec, rate and channels.
    // The returned path is the source handed to the CLI.
    const std::string source = EncodeSine(dir, c.name, c.encode, 0.3, c.rate, c.channels);
    std::string out;
    // ASSERT stops the test before a missing target would be decoded. The captured stdout is
    // printed when it fails.
    ASSERT_EQ(Convert(dir, "-f wav -o " + Quote(dir.File("out")) + " " + Quote(source), &out), 0) << out;
    const std::string stem = fs::path(c.name).stem().string();
    // Each source gives one stdout line: its full path, a tab, then only the target's file name.
    // For example "<dir>/c.flac" yields "<dir>/c.flac\tc.wav".
    EXPECT_EQ(out, source + "\t" + stem + ".wav\n");
    // The reference is FFmpeg's decode of the source itself, so lossy codecs are compared with
    // what a decoder yields, not with the ideal sine.
    const Decoded ref = FfmpegDecode(source);
    const Decoded got = FfmpegDecode(dir.File("out/" + stem + ".wav"));
    EXPECT_EQ(got.rate, c.rate);
    EXPECT_EQ(got.channels, c.channels);
    // Vorbis is checked by length and pitch instead of sample by sample. With 0.3 s at 44100 Hz
    // the target must hold 13230 frames, and channel 0 must estimate within 10 Hz of 440 Hz.
    if (fs::path(c.name).extension() == ".ogg") {
        // Decoded by vorbisfile, which keeps every frame the encoder was given
        // (FFmpeg's own Vorbis decoder drops some at the end).
        EXPECT_EQ(got.Frames(), size_t(0.3 * c.rate));
        EXPECT_NEAR(EstimateFrequency(got.samples, got.channels, 0, got.rate), 440.0, 10.0);
        return;
    }
    // Equal sample counts mean the CLI's WAV kept exactly the frames of the reference decode, none
    // trimmed or padded.
    ASSERT_EQ(got.samples.size(), ref.samples.size());
    // worst is the largest absolute difference over all interleaved 16-bit samples. A limit of 1
    // allows a single step of rounding between the two decodes.
    int worst = 0;
    for (size_t i = 0; i < got.samples.size(); ++i)
        worst = std::max(worst, std::abs(int(got.samples[i]) - int(ref.samples[i])));
    EXPECT_LE(worst, 1);
}

// The lambda turns each file name into a test name through TestNameOf, so every codec shows as its
// own test.
INSTANTIATE_TEST_SUITE_P(
    Types, CliStreams,
    ::testing::Values(StreamCase{"a.mp3", "-c:a libmp3lame -b:a 128k", 44100, 2},
                      StreamCase{"b.wav", "-c:a pcm_s16le", 22050, 1}, StreamCase{"c.flac", "-c:a flac", 48000, 2},
                      StreamCase{"d.wv", "-c:a wavpack", 44100, 2}, StreamCase{"e.adx", "-c:a adpcm_adx", 44100, 2},
                      StreamCase{"f.aac", "-c:a aac -b:a 96k", 44100, 2},
                      StreamCase{"g.m4a", "-c:a aac -b:a 96k", 32000, 1}, StreamCase{"h.m4a", "-c:a alac", 44100, 2},
                      StreamCase{"i.ogg", "-c:a libvorbis", 44100, 2}),
    [](const auto& info) { return TestNameOf(info.param.name); });

TEST(CliBass, Mp3RoundTripKeepsTheSampleCount)
{
    TempDir dir;
    // The expected 22050 frames below is 0.5 s at 44100 Hz, the length of this source.
    const std::string source = EncodeSine(dir, "song.mp3", "-c:a libmp3lame -b:a 128k", 0.5);
    std::string out;
    ASSERT_EQ(Convert(dir, "-f mp3 -o " + Quote(dir.File("out")) + " " + Quote(source), &out), 0) << out;
    // The source decodes gaplessly to its 22050 frames, and so does the
    // target: the encoder's delay and last-frame padding are in its header.
    const Decoded got = FfmpegDecode(dir.File("out/song.mp3"));
    EXPECT_EQ(got.Frames(), 22050u);
    // Pitch is measured only on frames 4000 to 18000, a 14000-frame stretch in the middle. The
    // ASSERT keeps both iterators inside the decoded buffer.
    ASSERT_GT(got.samples.size(), size_t(18000 * got.channels));
    const std::vector<int16_t> middle(got.samples.begin() + 4000 * got.channels,
                                      got.samples.begin() + 18000 * got.channels);
    EXPECT_NEAR(EstimateFrequency(middle, got.channels, 0, got.rate), 440.0, 10.0);
}

TEST(CliBass, ModulesAndMidiRenderToTheirLength)
{
    TempDir dir;
    WriteBytes(dir.File("song.mod"), MinimalMod());
    WriteBytes(dir.File("song2.xm"), MinimalXm());
    // The upper-case .MID name must still be recognised, since held.wav is expected among the
    // targets.
    WriteBytes(dir.File("note.mid"), OneNoteMidi(true));
    WriteBytes(dir.File("held.MID"), OneNoteMidi(false));  // a note that is never released
    std::string out;
    // All four sources go to one run, and status 0 requires every one of them to render.
    ASSERT_EQ(Convert(dir,
                      "-f wav -o " + Quote(dir.File("out")) + " " + Quote(dir.File("song.mod")) + " " +
                          Quote(dir.File("song2.xm")) + " " + Quote(dir.File("note.mid")) + " " +
                          Quote(dir.File("held.MID")),
                      &out),
              0)
        << out;
    struct Expect {
        const char* name;
        double seconds;
    };
    // Each target must be stereo and within 0.5 % of its fixture's length in frames at the decoded
    // rate. For a 2 s length at 44100 Hz that is 88200 ± 441 frames. Channel 0 must also not be
    // silent, with an RMS above 300.
    for (const Expect e : {Expect{"song.wav", kMinimalModSeconds}, Expect{"song2.wav", kMinimalXmSeconds},
                           Expect{"note.wav", kOneNoteMidiSeconds}, Expect{"held.wav", kOneNoteMidiSeconds}}) {
        const Decoded got = FfmpegDecode(dir.File(std::string("out/") + e.name));
        ASSERT_EQ(got.channels, 2) << e.name;
        EXPECT_NEAR(double(got.Frames()), e.seconds * got.rate, e.seconds * got.rate * 0.005) << e.name;
        EXPECT_GT(Rms(got.samples, 2, 0), 300.0) << e.name;
    }
    // MIDI stops exactly at its last event, sounding or not.
    EXPECT_EQ(FfmpegDecode(dir.File("out/held.wav")).Frames(), size_t(kOneNoteMidiSeconds * 44100));
}

TEST(CliBass, MidiWithoutTheSoundFontFailsWithItsStatus)
{
    TempDir dir;
    // The program in a folder of its own, without ct4mgm.sf2 beside it.
    fs::create_directory(dir.File("bin"));
    // Copying the binary into bin/ leaves it without a sound font beside it, which is what the
    // expected failure line reports.
    fs::copy_file(CliPath(), dir.File("bin/transonia-cli"));
    WriteBytes(dir.File("note.mid"), OneNoteMidi(true));
    // An MP3 named after the MIDI shows that one entry's failure still lets the later entry
    // convert.
    const std::string mp3 = EncodeSine(dir, "a.mp3", "-c:a libmp3lame", 0.1);
    std::string out;
    const int status = Convert(dir, "-f wav -o " + Quote(dir.File("out")) + " " + Quote(dir.File("note.mid")) + " " +
                                        Quote(mp3),
                               &out, dir.File("bin/transonia-cli"));
    // The skip comes after the run, so status and output are checked only when no installed sound
    // font exists.
    if (fs::exists("/usr/local/share/transonia/ct4mgm.sf2"))
        GTEST_SKIP() << "an installed copy of the sound font is found";
    // Status is 1 for a batch with a failed entry. The failure text takes the place of the target
    // name on that source's line.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, dir.File("note.mid") + "\tFailure. Requires file \"ct4mgm.sf2\".\n" + mp3 + "\ta.wav\n");
    EXPECT_FALSE(fs::exists(dir.File("out/note.wav")));
}

// One tag case: a file name, whose extension picks the container, and the FFmpeg codec arguments.
struct TagCase {
    const char* name;
    const char* args;
};

class CliTags : public ::testing::TestWithParam<TagCase> {};

TEST_P(CliTags, SourceTagsReachAnMp3Target)
{
    const TagCase c = GetParam();
    TempDir dir;
    // The -metadata options write the same tags into each container's own tag form. Date is
    // written but not checked in the target.
    const std::string source = EncodeSine(dir, c.name,
                                      std::string(c.args) +
                                          " -metadata title=Song -metadata artist=Band -metadata album=Disc"
                                          " -metadata genre=Jazz -metadata date=1999 -metadata track=3",
                                      0.2);
    std::string out;
    // --tags source makes the CLI carry the source's tags into the MP3 target, which ffprobe then
    // reads back.
    ASSERT_EQ(Convert(dir, "-f mp3 --tags source -o " + Quote(dir.File("out")) + " " + Quote(source), &out), 0)
        << out;
    const std::string target = dir.File("out/" + fs::path(c.name).stem().string() + ".mp3");
    EXPECT_EQ(FfProbeTag(target, "title"), "Song") << c.name;
    EXPECT_EQ(FfProbeTag(target, "artist"), "Band") << c.name;
    EXPECT_EQ(FfProbeTag(target, "album"), "Disc") << c.name;
    EXPECT_EQ(FfProbeTag(target, "genre"), "Jazz") << c.name;
    EXPECT_EQ(FfProbeTag(target, "track"), "3") << c.name;
}

// Test names are the file stems, such as "id3" or "vorbis".
INSTANTIATE_TEST_SUITE_P(Types, CliTags,
                         ::testing::Values(TagCase{"id3.mp3", "-c:a libmp3lame"},
                                           TagCase{"vorbis.flac", "-c:a flac"},
                                           TagCase{"atoms.m4a", "-c:a aac"}, TagCase{"ape.wv", "-c:a wavpack"},
                                           TagCase{"info.wav", "-c:a pcm_s16le"},
                                           TagCase{"comments.ogg", "-c:a libvorbis"}),
                         [](const auto& info) { return fs::path(info.param.name).stem().string(); });

TEST(CliBass, DamagedFilesFailTheirEntryOnly)
{
    TempDir dir;
    std::vector<std::string> damaged;
    // garble keeps the first quarter of a valid file and overwrites the rest with bytes computed
    // from each index, so every run gets the same damage. The path is recorded in damaged.
    auto garble = [&](const std::string& path, const std::string& name) {
        std::vector<uint8_t> bytes = ReadBytes(path);
        for (size_t i = bytes.size() / 4; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 2654435761u >> 13);
        WriteBytes(dir.File(name), bytes);
        damaged.push_back(dir.File(name));
    };
    garble(EncodeSine(dir, "src.mp3", "-c:a libmp3lame", 0.3), "bad.mp3");
    garble(EncodeSine(dir, "src.flac", "-c:a flac", 0.3), "bad.flac");
    garble(EncodeSine(dir, "src.ogg", "-c:a libvorbis", 0.3), "bad.ogg");
    std::vector<uint8_t> mod = MinimalMod();
    // Cutting the module to 1100 bytes gives a file that ends early.
    mod.resize(1100);
    WriteBytes(dir.File("bad.mod"), mod);
    damaged.push_back(dir.File("bad.mod"));
    // A few hand-written bytes form another damaged input, under a .mid name.
    WriteBytes(dir.File("bad.mid"), {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 4,
                                     0x00, 0x45, 0x10, 0x00});
    damaged.push_back(dir.File("bad.mid"));
    // Plain text under an .mp3 name is a file whose contents do not match its extension.
    WriteText(dir.File("text.mp3"), "plain words\n");
    damaged.push_back(dir.File("text.mp3"));
    // The good file is named last, so its conversion shows the earlier failures did not end the
    // batch.
    const std::string good = EncodeSine(dir, "good.mp3", "-c:a libmp3lame", 0.1);

    std::string args = "-f wav -o " + Quote(dir.File("out"));
    for (const std::string& d : damaged)
        args += " " + Quote(d);
    args += " " + Quote(good);
    std::string out;
    // Unlike Convert, this joins stderr to stdout (2>&1), so paths listed by the add loop are
    // searched too. Status 1 marks a batch with failures.
    EXPECT_EQ(testsupport::Run("TRANSONIA_CONFIG_DIR=" + Quote(dir.File("config")) + " " + Quote(CliPath()) + " " + args + " 2>&1",
                  &out),
              1);
    // The good file still converts; every damaged one either failed to be
    // added (listed by the add loop) or failed its conversion.
    EXPECT_NE(out.find(good + "\tgood.wav\n"), std::string::npos) << out;
    for (const std::string& d : damaged) {
        // A damaged entry may show in three ways. Its path may stand alone on a line, from the
        // add-failure list. It may be followed by a tab and text starting "Convers". Or it may be
        // a tab line naming a target, because some damage still decodes.
        const bool listed = out.find(d + "\n") != std::string::npos;
        const size_t line = out.find(d + "\t");
        // compare reads the 7 characters right after the tab. If fewer remain, the shorter text
        // differs and the result is non-zero.
        const bool failedEntry = line != std::string::npos && out.compare(line + d.size() + 1, 7, "Convers") == 0;
        const bool converted = line != std::string::npos && !failedEntry;
        EXPECT_TRUE(listed || failedEntry || converted) << d << "\n" << out;
    }
}

}  // namespace
