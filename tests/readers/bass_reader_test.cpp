/*
 * Exercises CBassReader directly: Open with a preferred rate, the format queries, block reads into
 * separate left and right planes, Close, tag parsing, and sound-font and library start-up. Plain
 * audio streams keep their own rate and are compared against ffmpeg's decode of the same file,
 * while tracker modules and MIDI are rendered at the preferred rate and checked for length and
 * level. GetTotal counts bytes of 16-bit output at the source channel count, except for 8-bit
 * sources, and Close resets it to 0. One reader object may be opened again without a Close in
 * between.
 */
#include "readers/BassReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "readers/codecs/FoldToStereo.h"
#include "tests/support/MusicFixtures.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

// Reads everything back as interleaved output planes.
std::vector<int16_t> ReadAll(CAudioReader& r, int* most = nullptr)
{
    // 1152 frames per plane is the largest block any Read here returns, so these buffers never
    // overflow.
    std::vector<int16_t> left(1152), right(1152), all;
    for (int32_t n; (n = r.Read(left.data(), right.data())) > 0;) {
        if (most)
            *most = std::max(*most, n);
        for (int i = 0; i < n; ++i) {
            all.push_back(left[i]);
            // Mono output fills only the left plane, so right is appended only when the reader
            // outputs two channels.
            if (r.GetOutputChannels() == 2)
                all.push_back(right[i]);
        }
    }
    return all;
}

using StreamCase = SineSource;

class BassReaderStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(BassReaderStreams, ExactLengthAndTheSamplesOfTheReferenceDecode)
{
    const StreamCase c = GetParam();
    TempDir dir;
    // At 0.4 s even the 22050 Hz case has 8820 frames, enough for several full 1152-frame blocks,
    // which the check on most relies on.
    const std::string path = EncodeSine(dir, c.name, c.encode, 0.4, c.rate, c.channels);
    CBassReader r;
    ASSERT_EQ(r.Open(path, 48000), 1);
    EXPECT_EQ(r.GetSampleRate(), c.rate);  // streams keep their own rate
    EXPECT_EQ(r.GetChannels(), c.channels);
    EXPECT_EQ(r.GetOutputChannels(), c.channels == 1 ? 1 : 2);
    EXPECT_EQ(r.GetBitsPerSample(), 16);
    EXPECT_EQ(r.GetDuration(), 0);
    EXPECT_GT(r.GetBitRate(), 0);
    EXPECT_EQ(r.GetKind(), std::string(c.name).ends_with(".mp3") ? CBassReader::kMp3Stream : CBassReader::kStream);

    const Decoded ref = FfmpegDecode(path);
    ASSERT_GT(ref.Frames(), 0u);
    // For example, a 44100 Hz stereo case of 17640 reference frames must report 17640 × 2 × 2 =
    // 70560.
    EXPECT_EQ(r.GetTotal(), int64_t(ref.Frames()) * c.channels * 2);
    int most = 0;
    const std::vector<int16_t> got = ReadAll(r, &most);
    EXPECT_EQ(most, 1152);
    EXPECT_EQ(r.GetPosition(), r.GetTotal());
    ASSERT_EQ(got.size(), ref.samples.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i)
        worst = std::max(worst, std::abs(int(got[i]) - int(ref.samples[i])));
    // Allows one step of rounding difference between the two decoders, but no drift or shift.
    EXPECT_LE(worst, 1);
    r.Close();
    EXPECT_EQ(r.GetTotal(), 0);
}

// Each case gives the file name, the ffmpeg codec arguments, the sample rate and the channel
// count; mono cases check the one-plane output path.
INSTANTIATE_TEST_SUITE_P(
    Types, BassReaderStreams,
    ::testing::Values(StreamCase{"a.mp3", "-c:a libmp3lame -b:a 128k", 44100, 2},
                      StreamCase{"m.mp3", "-c:a libmp3lame -b:a 48k", 22050, 1},
                      StreamCase{"a.wav", "-c:a pcm_s16le", 44100, 2}, StreamCase{"a.flac", "-c:a flac", 48000, 2},
                      StreamCase{"a.wv", "-c:a wavpack", 44100, 2}, StreamCase{"a.adx", "-c:a adpcm_adx", 44100, 2},
                      StreamCase{"a.aac", "-c:a aac -b:a 96k", 44100, 2},
                      StreamCase{"a.m4a", "-c:a aac -b:a 96k", 32000, 1}, StreamCase{"l.m4a", "-c:a alac", 44100, 2},
                      StreamCase{"a.ogg", "-c:a libvorbis", 44100, 2}, StreamCase{"a.aiff", "-c:a pcm_s16be", 22050, 2}),
    [](const auto& info) { return TestNameOf(info.param.name); });

TEST(BassReader, SixChannelsFoldInBlocksOf384Frames)
{
    TempDir dir;
    const std::string path = EncodeSine(dir, "six.wav", "-c:a pcm_s16le", 0.2, 48000, 6);
    const Decoded ref = FfmpegDecode(path);
    CBassReader r;
    ASSERT_EQ(r.Open(path, 0), 1);
    EXPECT_EQ(r.GetChannels(), 6);
    EXPECT_EQ(r.GetOutputChannels(), 2);
    std::vector<int16_t> left(1152), right(1152);
    // 384 frames of six channels is 2304 samples, exactly twice one 1152-sample plane.
    EXPECT_EQ(r.Read(left.data(), right.data()), 384);
    for (int i = 0; i < 384; ++i) {
        int16_t l, rr;
        // The fold must match FoldToStereo on the reference frames exactly, with no rounding
        // slack.
        FoldToStereo(6, &ref.samples[size_t(i) * 6], &l, &rr);
        ASSERT_EQ(left[i], l) << i;
        ASSERT_EQ(right[i], rr) << i;
    }
}

TEST(BassReader, EightBitSourcesWidenToSixteen)
{
    TempDir dir;
    for (int channels : {1, 2}) {
        const std::string path = EncodeSine(dir, "u8_" + std::to_string(channels) + ".wav", "-c:a pcm_u8", 0.1, 8000, channels);
        CBassReader r;
        ASSERT_EQ(r.Open(path, 0), 1);
        // 0.1 s at 8000 Hz is 800 frames, one byte per sample, so mono reports 800 and stereo
        // 1600.
        EXPECT_EQ(r.GetTotal(), 800 * channels);  // the 8-bit channel's own bytes
        // Bytes divided by 0.1 × 125 is bytes × 8 / 100 ms in kbit/s; a mono file of 844 bytes
        // would give 67.52, rounded to 68.
        EXPECT_EQ(r.GetBitRate(), int32_t(std::lround(double(ReadBytes(path).size()) / (0.1 * 125))));
        const std::vector<int16_t> got = ReadAll(r);
        const Decoded ref = FfmpegDecode(path);
        EXPECT_EQ(got, ref.samples);
    }
}

TEST(BassReader, TrackerModuleRenderedAtThePreferredRate)
{
    TempDir dir;
    WriteBytes(dir.File("song.mod"), MinimalMod());
    CBassReader r;
    ASSERT_EQ(r.Open(dir.File("song.mod"), 22050), 1);
    EXPECT_EQ(r.GetKind(), CBassReader::kTrackerModule);
    EXPECT_EQ(r.GetSampleRate(), 22050);
    EXPECT_EQ(r.GetChannels(), 2);
    // 16 × 22050 × 2 / 1000 is 705600 / 1000, which truncates to 705.
    EXPECT_EQ(r.GetBitRate(), 16 * 22050 * 2 / 1000);  // no file size from the library
    // Total divided by 4 bytes per stereo frame must match the module's length at 22050 Hz within
    // 0.5%.
    EXPECT_NEAR(double(r.GetTotal()) / 4, kMinimalModSeconds * 22050, kMinimalModSeconds * 22050 * 0.005);
    const std::vector<int16_t> got = ReadAll(r);
    // Each interleaved sample is two bytes, so the samples read cover the whole reported total.
    EXPECT_EQ(int64_t(got.size()) * 2, r.GetTotal());
    EXPECT_GT(Rms(got, 2, 0), 500.0);
    r.Close();  // frees it as a module
}

TEST(BassReader, MidiByAnyCaseOfItsExtensionAtThePreferredRate)
{
    TempDir dir;
    // The font is linked into the temporary directory under the name the lookup searches for.
    std::filesystem::create_symlink(kSystemSoundFont, dir.File("ct4mgm.sf2"));
    ASSERT_NE(InstallMidiSoundFont(dir.Path().string()), 0);
    WriteBytes(dir.File("TUNE.MID"), OneNoteMidi(true));
    CBassReader r;
    ASSERT_EQ(r.Open(dir.File("TUNE.MID"), 16000), 1);
    EXPECT_EQ(r.GetKind(), CBassReader::kMidiStream);
    EXPECT_EQ(r.GetSampleRate(), 16000);
    // 8000 stereo frames of 4 bytes, that is 0.5 s at 16000 Hz; the 16000 samples read are those
    // 8000 frames interleaved.
    EXPECT_EQ(r.GetTotal(), 8000 * 4);
    const std::vector<int16_t> got = ReadAll(r);
    EXPECT_EQ(got.size(), 16000u);
    EXPECT_GT(Rms(got, 2, 0), 300.0);

    // MIDI goes to the MIDI renderer only: a broken one is not retried as a stream.
    WriteText(dir.File("bad.mid"), "RIFF nonsense");
    EXPECT_EQ(r.Open(dir.File("bad.mid"), 16000), 0);
}

TEST(BassReader, FontLookupAndSetUp)
{
    TempDir empty;
    // An empty directory yields either nothing or a font from the shared data directory that the
    // lookup also searches.
    EXPECT_EQ(FindSoundFont(empty.Path().string()).empty() ||
                  FindSoundFont(empty.Path().string()).find("/share/transonia/") != std::string::npos,
              true);
    TempDir withFont;
    std::filesystem::create_symlink(kSystemSoundFont, withFont.File("ct4mgm.sf2"));
    EXPECT_EQ(FindSoundFont(withFont.Path().string() + "/"), withFont.File("ct4mgm.sf2"));
    TempDir broken;
    WriteText(broken.File("ct4mgm.sf2"), "not a font");
    EXPECT_EQ(InstallMidiSoundFont(broken.Path().string()), 0);

    ASSERT_EQ(StartBass(withFont.Path().string()), BassStartup::Ready);
    // A second start without ReleaseBass in between fails, so each start must be paired with one
    // release before the next.
    EXPECT_EQ(StartBass(withFont.Path().string()), BassStartup::InitFailed);  // already running
    ReleaseBass();
    ASSERT_EQ(StartBass(withFont.Path().string()), BassStartup::Ready);
    ReleaseBass();
}

TEST(BassReader, TagTextSplitsIntoFields)
{
    TagSet tags;
    tags.genre = "kept";
    tags.copyright = "kept too";
    CBassReader::SplitTagText("1\nTitle\nArtist\nAlbum\n", tags);
    EXPECT_EQ(tags.track, "1");
    EXPECT_EQ(tags.title, "Title");
    EXPECT_EQ(tags.artist, "Artist");
    EXPECT_EQ(tags.album, "Album");
    EXPECT_EQ(tags.genre, "kept");
    EXPECT_EQ(tags.copyright, "kept too");

    CBassReader::SplitTagText("2\nT\nA\nB\nG\n1999\nC\nW\nOwner\nwith a line", tags);
    EXPECT_EQ(tags.year, "1999");
    EXPECT_EQ(tags.comment, "C");
    EXPECT_EQ(tags.composer, "W");
    EXPECT_EQ(tags.copyright, "Owner\nwith a line");
}

TEST(BassReader, TagsOfTheSource)
{
    TempDir dir;
    const std::string tagged = EncodeSine(dir, "t.flac",
                                      "-c:a flac -metadata title=Song -metadata artist=Band -metadata track=4/9 "
                                      "-metadata date=2001 -metadata composer=Writer",
                                      0.1);
    CBassReader r;
    ASSERT_EQ(r.Open(tagged, 0), 1);
    TagSet tags;
    ASSERT_EQ(r.GetTags(tags), 1);
    EXPECT_EQ(tags.title, "Song");
    EXPECT_EQ(tags.artist, "Band");
    // The track number is passed through as written, total included, and the date field lands in
    // year.
    EXPECT_EQ(tags.track, "4/9");
    EXPECT_EQ(tags.year, "2001");
    EXPECT_EQ(tags.composer, "Writer");
    EXPECT_EQ(tags.album, "");

    // No metadata, no Xing header and no ID3v2 tag, so the reader finds nothing to report.
    const std::string plain = EncodeSine(dir, "p.mp3", "-c:a libmp3lame -map_metadata -1 -write_xing 0 -id3v2_version 0", 0.1);
    ASSERT_EQ(r.Open(plain, 0), 1);
    TagSet none;
    none.title = "untouched";
    // Returning 0 must leave the caller's fields untouched rather than clearing them.
    EXPECT_EQ(r.GetTags(none), 0);
    EXPECT_EQ(none.title, "untouched");
}

TEST(BassReader, DamagedFilesFailOrEndCleanly)
{
    TempDir dir;
    CBassReader r;
    WriteText(dir.File("text.mp3"), "just some words, no audio\n");
    WriteBytes(dir.File("empty.flac"), {});
    WriteBytes(dir.File("zero.mod"), std::vector<uint8_t>(2000, 0));
    EXPECT_EQ(r.Open(dir.File("text.mp3"), 0), 0);
    EXPECT_EQ(r.Open(dir.File("empty.flac"), 0), 0);
    EXPECT_EQ(r.Open(dir.File("missing.wav"), 0), 0);
    std::vector<uint8_t> mod = MinimalMod();
    mod.resize(600);  // cut inside the sample headers
    WriteBytes(dir.File("cut.mod"), mod);
    for (const char* name : {"zero.mod", "cut.mod"}) {
        // These damaged modules may or may not open; when one does, reading must still reach the
        // end, and the block cap turns an endless loop into a failure.
        if (r.Open(dir.File(name), 44100)) {
            int blocks = 0;
            std::vector<int16_t> left(1152), right(1152);
            while (r.Read(left.data(), right.data()) > 0)
                ASSERT_LT(++blocks, 100000) << name;
        }
    }
    r.Close();
}

}  // namespace
