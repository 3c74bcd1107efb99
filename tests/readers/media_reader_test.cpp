/*
 * Runs the generic media reader, its probe variant and the reader factory against files that the
 * ffmpeg command-line tool writes into a temporary directory, plus float WAVE files built by hand.
 * Each reader test opens a file and drains it through ReadAll block by block. It then compares the
 * samples or format fields with values worked out from the input. The fold tests check how sources
 * with more than two channels are mixed down to two, using FoldSixToStereo itself as the reference
 * for lossless 5.1 files. The factory tests check which reader CreateReader returns and what it
 * leaves in the ReaderContext failure hint and in the answer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>

#include "common/Config.h"
#include "readers/MediaReader.h"
#include "readers/ReaderFactory.h"
#include "readers/SourceType.h"
#include "readers/codecs/FoldSixToStereo.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace testsupport;

// Samples collected from a reader; right stays empty when the reader outputs one channel.
struct ReadBack {
    std::vector<int16_t> left, right;
};

// Calls Read until it returns zero or less or maxBlocks calls have been made, so a reader that
// never reports an end still lets the test finish. Each block must fit kMaxBlockFrames, and right
// samples are kept only when the reader outputs two channels.
ReadBack ReadAll(CAudioReader& r, int maxBlocks = 100000)
{
    ReadBack out;
    int16_t l[kMaxBlockFrames], rr[kMaxBlockFrames];
    for (int b = 0; b < maxBlocks; ++b) {
        const int n = r.Read(l, rr);
        if (n <= 0)
            break;
        EXPECT_LE(n, kMaxBlockFrames);
        out.left.insert(out.left.end(), l, l + n);
        if (r.GetOutputChannels() == 2)
            out.right.insert(out.right.end(), rr, rr + n);
    }
    return out;
}

// Root mean square of v from index from onward, so a caller can skip the start of a decode;
// returns 0 when from is at or past the end instead of dividing by zero.
double RmsOf(const std::vector<int16_t>& v, size_t from = 0)
{
    double sum = 0;
    for (size_t i = from; i < v.size(); ++i)
        sum += double(v[i]) * v[i];
    return v.size() > from ? std::sqrt(sum / double(v.size() - from)) : 0;
}

void MakeWithFfmpeg(const std::string& args, const std::string& out)
{
    // A fatal assertion inside a void helper only returns from the helper, so a failed ffmpeg run
    // marks the test failed but the caller goes on. Stderr is merged into the run so it shows in
    // the log, and the arguments are printed on failure.
    ASSERT_EQ(Run("ffmpeg -v error -nostdin -y " + args + " " + Quote(out) + " 2>&1"), 0) << args;
}

// Six channels of distinct values, interleaved, as raw s16le.
std::vector<int16_t> SixChannelFrames(int frames)
{
    // Each channel gets its own step, (c + 3) * 37, and its own offset, c * 100, so a fold that
    // took the wrong channel gives different sums; values stay within -4500..4999.
    std::vector<int16_t> s(static_cast<size_t>(frames) * 6);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 6; ++c)
            s[static_cast<size_t>(i) * 6 + c] = static_cast<int16_t>(((i * (c + 3) * 37) % 9000) - 4500 + c * 100);
    // One frame that must clamp on both sides.
    const int16_t loud[6] = {30000, -30000, 0, 0, 30000, -30000};
    // Overwrites frame 1 (elements 6 to 11). FL + SL = 60000 clamps to 32767 and FR + SR = -60000
    // clamps to -32768, with C and LFE zero; the lossless test checks exactly these two samples.
    std::memcpy(&s[6], loud, sizeof loud);
    return s;
}

// Writes the samples as raw little-endian 16-bit words, the s16le input that ffmpeg is told to
// read.
void WriteRaw(const std::string& path, const std::vector<int16_t>& s)
{
    std::vector<uint8_t> b;
    for (int16_t v : s)
        PutLE16(b, static_cast<uint16_t>(v));
    WriteBytes(path, b);
}

// Each row holds the same channel values placed in one decoder's order, so all four orders must
// give the same pair.
TEST(FoldSixToStereo, FourOrders)
{
    // Frame positions hold: FL=1000, FR=2000, C=300, LFE=100, SL=10, SR=20, arranged per order.
    struct Case { SixChannelOrder order; int16_t frame[6]; } cases[] = {
        {SixChannelOrder::Standard, {1000, 2000, 300, 100, 10, 20}},
        {SixChannelOrder::Aac, {300, 1000, 2000, 10, 20, 100}},
        {SixChannelOrder::Mp3OnMp4, {1000, 2000, 10, 20, 300, 100}},
        {SixChannelOrder::Vorbis, {1000, 300, 2000, 10, 20, 100}},
    };
    for (const Case& c : cases) {
        int16_t l = 0, r = 0;
        FoldSixToStereo(c.order, c.frame, &l, &r);
        EXPECT_EQ(l, 1000 + 10 + 282) << static_cast<int>(c.order);  // 400 x 0.707 = 282.8, truncated
        EXPECT_EQ(r, 2000 + 20 + 282) << static_cast<int>(c.order);
    }
    // In Standard order this frame is FL, FR, C, LFE, SL, SR. C + LFE = 64000, and 64000 x 0.707 =
    // 45248, so left = 32000 + 32000 + 45248 clamps to 32767 while right = -32000 - 32000 + 45248
    // stays in range.
    const int16_t loud[6] = {32000, -32000, 32000, 32000, 32000, -32000};
    int16_t l = 0, r = 0;
    FoldSixToStereo(SixChannelOrder::Standard, loud, &l, &r);
    EXPECT_EQ(l, 32767);
    EXPECT_EQ(r, -18752);  // -64000 + 45248
    // C + LFE = -2, so only the centre part reaches left.
    const int16_t negative[6] = {0, 0, -1, -1, 0, 0};
    FoldSixToStereo(SixChannelOrder::Standard, negative, &l, &r);
    EXPECT_EQ(l, -1) << "-1.414 truncates toward zero";
    // The codec name picks the order; flac and a null name both give Standard.
    EXPECT_EQ(SixChannelOrderForCodec("aac"), SixChannelOrder::Aac);
    EXPECT_EQ(SixChannelOrderForCodec("mp3on4"), SixChannelOrder::Mp3OnMp4);
    EXPECT_EQ(SixChannelOrderForCodec("flac"), SixChannelOrder::Standard);
    EXPECT_EQ(SixChannelOrderForCodec(nullptr), SixChannelOrder::Standard);
}

// 5.1 sources with lossless storage fold sample-exactly, by the order the
// decoder labels: FL + SL + 0.707 (C + LFE) and FR + SR + 0.707 (C + LFE).
TEST(MediaReader, SixChannelLosslessFold)
{
    TempDir dir;
    const int frames = 3000;
    const std::vector<int16_t> six = SixChannelFrames(frames);
    const std::string raw = dir.File("six.raw");
    WriteRaw(raw, six);
    // The raw input is 8000 Hz with the 5.1 layout. The same samples go into FLAC, into 16-bit
    // WAV, and into a WAV tagged with the side-surround 5.1 layout, and each must fold to the same
    // result.
    const std::string input = "-f s16le -ar 8000 -ac 6 -channel_layout 5.1 -i " + Quote(raw);
    const std::string files[] = {dir.File("six.flac"), dir.File("six.wav"), dir.File("side.wav")};
    MakeWithFfmpeg(input + " -c:a flac", files[0]);
    MakeWithFfmpeg(input + " -c:a pcm_s16le", files[1]);
    MakeWithFfmpeg("-f s16le -ar 8000 -ac 6 -channel_layout '5.1(side)' -i " + Quote(raw) + " -c:a pcm_s16le", files[2]);
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        CMediaReader r;
        // Open returns nonzero on success.
        ASSERT_NE(r.Open(path, 0), 0);
        EXPECT_EQ(r.GetChannels(), 6);
        // Six source channels come out as two.
        EXPECT_EQ(r.GetOutputChannels(), 2);
        const ReadBack got = ReadAll(r);
        ASSERT_EQ(got.left.size(), static_cast<size_t>(frames));
        size_t bad = 0;
        for (int i = 0; i < frames; ++i) {
            int16_t l, rr;
            // Each decoded frame is compared with the Standard-order fold of its input frame,
            // which matches only if the reader mapped the decoder's channel order correctly; bad
            // counts every sample that differs.
            FoldSixToStereo(SixChannelOrder::Standard, &six[static_cast<size_t>(i) * 6], &l, &rr);
            bad += (got.left[i] != l) + (got.right[i] != rr);
        }
        EXPECT_EQ(bad, 0u);
        EXPECT_EQ(got.left[1], 32767);
        EXPECT_EQ(got.right[1], -32768);
    }
}

// Other counts above two fold as the shared multi-channel fold does.
TEST(MediaReader, QuadFold)
{
    TempDir dir;
    // Three four-channel frames. The expected output sums channels 0 and 2 to left and 1 and 3 to
    // right, then clamps: 100 + 10 = 110 and 200 + 20 = 220; -300 - 30 = -330 and 400 + 40 = 440;
    // 30000 + 30000 clamps to 32767 and 30000 - 30000 = 0.
    const std::vector<int16_t> quad = {100, 200, 10, 20, -300, 400, -30, 40, 30000, 30000, 30000, -30000};
    const std::string raw = dir.File("quad.raw");
    WriteRaw(raw, quad);
    const std::string path = dir.File("quad.wav");
    MakeWithFfmpeg("-f s16le -ar 8000 -ac 4 -channel_layout quad -i " + Quote(raw) + " -c:a pcm_s16le", path);
    CMediaReader r;
    ASSERT_NE(r.Open(path, 0), 0);
    EXPECT_EQ(r.GetChannels(), 4);
    const ReadBack got = ReadAll(r);
    EXPECT_EQ(got.left, (std::vector<int16_t>{110, -330, 32767}));
    EXPECT_EQ(got.right, (std::vector<int16_t>{220, 440, 0}));
}

// A 5.1 AAC file: the centre reaches both sides at -3 dB, a surround
// channel only its own side.
TEST(MediaReader, SixChannelAacFold)
{
    TempDir dir;
    const std::string centre = dir.File("centre.m4a"), surround = dir.File("surround.m4a");
    // The pan filter sends the half-volume sine only to the front centre in one file and only to
    // back left in the other; all other channels are silent.
    MakeWithFfmpeg("-f lavfi -i sine=f=440:r=44100:d=0.5 -af 'volume=0.5,pan=5.1|FC=c0' -c:a aac -b:a 384k", centre);
    MakeWithFfmpeg("-f lavfi -i sine=f=440:r=44100:d=0.5 -af 'volume=0.5,pan=5.1|BL=c0' -c:a aac -b:a 384k", surround);
    const double sineRms = 0.5 * 0.125 * 32768 / std::sqrt(2.0);  // lavfi sine is at 1/8 full scale

    CMediaReader r;
    ASSERT_NE(r.Open(centre, 0), 0);
    EXPECT_EQ(r.GetChannels(), 6);
    ReadBack got = ReadAll(r);
    // The first 4096 samples are left out so the start of the decode does not skew the level. AAC
    // is lossy, so each level gets a 10 percent tolerance; the centre must reach each side at
    // 0.707 of the sine.
    EXPECT_NEAR(RmsOf(got.left, 4096), 0.707 * sineRms, 0.1 * sineRms);
    EXPECT_NEAR(RmsOf(got.right, 4096), 0.707 * sineRms, 0.1 * sineRms);

    // Opening a second file on the same reader replaces the first.
    ASSERT_NE(r.Open(surround, 0), 0);
    got = ReadAll(r);
    EXPECT_NEAR(RmsOf(got.left, 4096), sineRms, 0.1 * sineRms);
    // Back left must reach left at full level and leave right almost silent.
    EXPECT_LT(RmsOf(got.right, 4096), 0.05 * sineRms);
}

// Builds a mono 8000 Hz IEEE-float WAVE file in memory, with 32-bit samples or, when dbl is set,
// 64-bit samples, so exact float values reach the reader.
std::vector<uint8_t> FloatWave(const std::vector<double>& samples, bool dbl)
{
    std::vector<uint8_t> data;
    for (double s : samples) {
        if (dbl) {
            uint64_t bits;
            std::memcpy(&bits, &s, 8);
            // The double's bits are written as two little-endian 32-bit halves, low half first,
            // which gives the little-endian 64-bit layout.
            PutLE32(data, static_cast<uint32_t>(bits));
            PutLE32(data, static_cast<uint32_t>(bits >> 32));
        } else {
            const float f = static_cast<float>(s);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            PutLE32(data, bits);
        }
    }
    const int bytes = dbl ? 8 : 4;
    std::vector<uint8_t> b;
    PutText(b, "RIFF");
    // The RIFF size counts everything after the size field: 4 for "WAVE", 8 + 16 for the fmt chunk
    // header and body, 8 for the data chunk header, then the samples.
    PutLE32(b, static_cast<uint32_t>(4 + 8 + 16 + 8 + data.size()));
    PutText(b, "WAVEfmt ");
    PutLE32(b, 16);
    PutLE16(b, 3);  // IEEE float
    PutLE16(b, 1);
    PutLE32(b, 8000);
    // Byte rate and block align for one channel: 8000 frames per second times the bytes per
    // sample.
    PutLE32(b, 8000 * bytes);
    PutLE16(b, static_cast<uint32_t>(bytes));
    PutLE16(b, static_cast<uint32_t>(bytes * 8));
    PutText(b, "data");
    PutLE32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TEST(MediaReader, FloatSamplesClampAndTruncate)
{
    // The expected values show scaling by 32768, clamping to 16 bits, truncation toward zero and
    // NaN read as 0. For example, 0.5 gives 16384 and 1.0 gives 32768, which clamps to 32767. Then
    // 0.99999 gives 32767.67, which truncates to 32767, -0.00002 gives -0.66, which truncates to
    // 0, and -1/32768 gives exactly -1.
    const std::vector<double> in = {1.0, -1.0, 0.5, 2.0, -2.0, 0.25, 0.99999, -0.00002, -1.0 / 32768, NAN};
    const std::vector<int16_t> want = {32767, -32768, 16384, 32767, -32768, 8192, 32767, 0, -1, 0};
    for (bool dbl : {false, true}) {
        TempDir dir;
        const std::string path = dir.File("f.wav");
        WriteBytes(path, FloatWave(in, dbl));
        CMediaReader r;
        ASSERT_NE(r.Open(path, 0), 0);
        EXPECT_EQ(r.GetOutputChannels(), 1);
        EXPECT_EQ(ReadAll(r).left, want) << (dbl ? "double" : "float");
    }
}

TEST(MediaReader, UnsignedEightBit)
{
    TempDir dir;
    const std::string raw = dir.File("u8.raw");
    // Unsigned 8-bit samples are centred on 128 and scaled by 256: 0 becomes -32768, 127 becomes
    // -256, 128 becomes 0 and 255 becomes 32512.
    WriteBytes(raw, {0, 1, 127, 128, 129, 255});
    const std::string path = dir.File("u8.wav");
    MakeWithFfmpeg("-f u8 -ar 8000 -ac 1 -i " + Quote(raw) + " -c:a pcm_u8", path);
    CMediaReader r;
    ASSERT_NE(r.Open(path, 0), 0);
    EXPECT_EQ(ReadAll(r).left, (std::vector<int16_t>{-32768, -32512, -256, 0, 256, 32512}));
}

TEST(MediaReader, AudioTrackOfAVideoFile)
{
    TempDir dir;
    const std::string path = dir.File("clip.mkv");
    // The video stream comes from the first input and the audio from the second; the reader must
    // pick the audio track.
    MakeWithFfmpeg("-f lavfi -i testsrc=s=64x48:r=25:d=0.5 -f lavfi -i sine=f=440:r=22050:d=0.5 -map 0:v -map 1:a "
                   "-c:v mpeg4 -c:a flac",
                   path);
    CMediaReader r;
    ASSERT_NE(r.Open(path, 0), 0);
    EXPECT_EQ(r.GetSampleRate(), 22050);
    EXPECT_EQ(r.GetOutputChannels(), 1);
    const ReadBack got = ReadAll(r);
    // Half a second at 22050 Hz is 11025 frames.
    EXPECT_EQ(got.left.size(), 11025u);
    EXPECT_NEAR(EstimateFrequency(got.left, 1, 0, 22050), 440.0, 10.0);
    // After a full drain the position has reached the total.
    EXPECT_EQ(r.GetPosition(), r.GetTotal());
}

TEST(MediaReader, FileWithoutAudio)
{
    TempDir dir;
    const std::string path = dir.File("silent.mkv");
    MakeWithFfmpeg("-f lavfi -i testsrc=s=64x48:r=10:d=0.3 -c:v mpeg4", path);

    // The probe opens a file without audio and reports zero channels and rate, yet still gives 16
    // bits per sample and reads nothing.
    CMediaProbeReader probe;
    ASSERT_NE(probe.Open(path, 0), 0);
    EXPECT_EQ(probe.HasAudio(), 0);
    EXPECT_EQ(probe.GetChannels(), 0);
    EXPECT_EQ(probe.GetSampleRate(), 0);
    EXPECT_EQ(probe.GetBitsPerSample(), 16);
    int16_t l[kMaxBlockFrames], rr[kMaxBlockFrames];
    EXPECT_EQ(probe.Read(l, rr), 0);

    CMediaReader reader;
    // Unlike the probe, the decoding reader refuses the same file.
    EXPECT_EQ(reader.Open(path, 0), 0);
    EXPECT_EQ(reader.HasAudio(), 0);

    ReaderContext context;
    int32_t answer = 1;
    // Converting (fifth argument true) a file with no audio returns no reader. It sets answer to 0
    // and puts the fixed prefix plus the configured support address into the context hint.
    EXPECT_EQ(CreateReader(context, path, SourceTypeFromPath(path), 44100, true, &answer), nullptr);
    EXPECT_EQ(answer, 0) << "no audio in the file";
    EXPECT_EQ(context.FailureHint, std::string(kFailureHintPrefix) + config::kSupportAddress);
    EXPECT_EQ(context.FailureHint.rfind("To get help, please forward the failure file to", 0), 0u);

    // Adding the file to the list still works through the probe.
    ReaderContext adding;
    // When adding to the list (converting false, rate 0), the same file yields the probe with zero
    // channels and leaves the hint empty.
    auto listed = CreateReader(adding, path, SourceTypeFromPath(path), 0, false, &answer);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->GetChannels(), 0);
    EXPECT_EQ(adding.FailureHint, "");
}

TEST(MediaReader, ProbeReportsTheFormat)
{
    TempDir dir;
    const std::string path = dir.File("p.mp3");
    // This is 2.5 s of 32000 Hz stereo at 96 kbit/s. The probe reports the bit rate in kbit/s and
    // the duration in whole seconds, so 2.5 is truncated to 2.
    MakeWithFfmpeg("-f lavfi -i sine=f=440:r=32000:d=2.5 -ac 2 -c:a libmp3lame -b:a 96k", path);
    CMediaProbeReader probe;
    ASSERT_NE(probe.Open(path, 0), 0);
    EXPECT_EQ(probe.HasAudio(), 1);
    EXPECT_EQ(probe.GetSampleRate(), 32000);
    EXPECT_EQ(probe.GetChannels(), 2);
    EXPECT_EQ(probe.GetOutputChannels(), 2);
    EXPECT_EQ(probe.GetBitRate(), 96);
    EXPECT_EQ(probe.GetDuration(), 2);
    TagSet tags;
    // GetTags on this probe returns 0.
    EXPECT_EQ(probe.GetTags(tags), 0);
}

TEST(MediaReader, TagsFromTheContainer)
{
    TempDir dir;
    const std::string tagged = dir.File("t.flac");
    MakeWithFfmpeg("-f lavfi -i sine=d=0.2 -metadata title=Song -metadata artist=Band -metadata album=Record "
                   "-metadata date=2011-05-03 -metadata genre=Rock -metadata comment=Nice -metadata track=3/12 "
                   "-metadata copyright=Us",
                   tagged);
    CMediaReader r;
    ASSERT_NE(r.Open(tagged, 0), 0);
    TagSet tags;
    ASSERT_NE(r.GetTags(tags), 0);
    EXPECT_EQ(tags.title, "Song");
    EXPECT_EQ(tags.artist, "Band");
    EXPECT_EQ(tags.album, "Record");
    // Only the first four characters of the date become the year, and "3/12" yields track 3;
    // composer was never set and stays empty.
    EXPECT_EQ(tags.year, "2011");
    EXPECT_EQ(tags.genre, "Rock");
    EXPECT_EQ(tags.comment, "Nice");
    EXPECT_EQ(tags.track, "3");
    EXPECT_EQ(tags.composer, "");
    EXPECT_EQ(tags.copyright, "Us");

    const std::string bare = dir.File("b.wav");
    // With bitexact and -map_metadata -1, ffmpeg writes no tags, so the file has none.
    MakeWithFfmpeg("-f lavfi -i sine=d=0.2 -fflags +bitexact -map_metadata -1", bare);
    ASSERT_NE(r.Open(bare, 0), 0);
    TagSet untouched;
    untouched.title = "kept";
    // With no tags, GetTags returns 0 and leaves the passed TagSet as it was.
    EXPECT_EQ(r.GetTags(untouched), 0);
    EXPECT_EQ(untouched.title, "kept");
}

TEST(MediaReader, FieldsAndReopen)
{
    TempDir dir;
    const std::string path = dir.File("m.wav");
    MakeWithFfmpeg("-f lavfi -i sine=f=440:r=16000:d=3.7", path);
    CMediaReader r;
    // Close on a reader that was never opened must not fail.
    r.Close();
    ASSERT_NE(r.Open(path, 0), 0);
    EXPECT_EQ(r.GetSampleRate(), 16000);
    EXPECT_EQ(r.GetChannels(), 1);
    EXPECT_EQ(r.GetOutputChannels(), 1);
    EXPECT_EQ(r.GetBitsPerSample(), 16);
    // 16000 samples per second times 16 bits on one channel is 256 kbit/s, and 3.7 s truncates to
    // a duration of 3.
    EXPECT_EQ(r.GetBitRate(), 256);
    EXPECT_EQ(r.GetDuration(), 3);
    // For this reader the total is the file size in bytes.
    EXPECT_EQ(r.GetTotal(), static_cast<int64_t>(std::filesystem::file_size(path)));
    EXPECT_EQ(r.HasAudio(), 1);
    ASSERT_NE(r.Open(path, 0), 0);  // opening again closes first
    const ReadBack got = ReadAll(r);
    // 3.7 s at 16000 Hz is 59200 frames.
    EXPECT_EQ(got.left.size(), 59200u);
    EXPECT_TRUE(got.right.empty());
    r.Close();
    // A second Close must not fail either. Afterwards the fields read 0 and Read returns 0, here
    // called with a null right buffer as for mono.
    r.Close();
    EXPECT_EQ(r.GetSampleRate(), 0);
    int16_t l[kMaxBlockFrames];
    EXPECT_EQ(r.Read(l, nullptr), 0);
}

// Damaged input fails that one file cleanly: no crash, no endless loop.
TEST(MediaReader, TruncatedAndGarbageFiles)
{
    TempDir dir;
    const std::string sources[] = {dir.File("a.mp3"), dir.File("a.flac"), dir.File("a.m4a"), dir.File("a.wav"),
                                   dir.File("a.ogg")};
    MakeWithFfmpeg("-f lavfi -i sine=d=1 -c:a libmp3lame", sources[0]);
    MakeWithFfmpeg("-f lavfi -i sine=d=1", sources[1]);
    MakeWithFfmpeg("-f lavfi -i sine=d=1 -c:a aac", sources[2]);
    MakeWithFfmpeg("-f lavfi -i sine=d=1", sources[3]);
    MakeWithFfmpeg("-f lavfi -i sine=d=1 -c:a libvorbis", sources[4]);
    // A fixed seed gives the same noise bytes on every run.
    std::mt19937 random(7);
    for (const std::string& source : sources) {
        const std::vector<uint8_t> whole = ReadBytes(source);
        for (double keep : {0.6, 0.1, 0.01}) {
            // Keeps the first 60, 10 and 1 percent of each file. Any cut file that still opens
            // must give fewer frames than two seconds at 44100 Hz, and ReadAll stops after 1000
            // blocks in any case.
            std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(whole.size() * keep));
            const std::string path = source + ".cut" + std::to_string(keep) + FileExtensionLower(source);
            WriteBytes(path, part);
            CMediaReader r;
            if (r.Open(path, 0)) {
                const ReadBack got = ReadAll(r, 1000);
                EXPECT_LT(got.left.size(), 44100u * 2) << path;
            }
        }
        // The same header followed by noise.
        std::vector<uint8_t> noisy = whole;
        // Starts at byte 64, or at the end for a shorter file. Only that Open and ReadAll return
        // is checked.
        for (size_t i = std::min<size_t>(64, noisy.size()); i < noisy.size(); ++i)
            noisy[i] = static_cast<uint8_t>(random());
        const std::string path = source + ".noise" + FileExtensionLower(source);
        WriteBytes(path, noisy);
        CMediaReader r;
        if (r.Open(path, 0))
            ReadAll(r, 1000);
    }
    std::vector<uint8_t> garbage(5000);
    for (auto& b : garbage)
        b = static_cast<uint8_t>(random());
    // The same random bytes go under four extensions. The probe's Open result is not checked, only
    // that it returns.
    for (const char* name : {"g.mp3", "g.wav", "g.bin", "g.mkv"}) {
        WriteBytes(dir.File(name), garbage);
        CMediaReader r;
        if (r.Open(dir.File(name), 0))
            ReadAll(r, 1000);
        CMediaProbeReader p;
        p.Open(dir.File(name), 0);
    }
    WriteBytes(dir.File("empty.wav"), {});
    CMediaReader r;
    // An empty file and a missing file both fail to open.
    EXPECT_EQ(r.Open(dir.File("empty.wav"), 0), 0);
    EXPECT_EQ(r.Open(dir.File("missing.wav"), 0), 0);
}

TEST(ReaderFactory, GenericReaderAndTheDedicatedFlag)
{
    TempDir dir;
    const std::string path = dir.File("song.mp3");
    MakeWithFfmpeg("-f lavfi -i sine=d=0.3 -c:a libmp3lame", path);

    ReaderContext context;
    context.DedicatedReaderUsed = 1;  // the batch run's second attempt
    int32_t answer = 1;
    // Creating the generic reader clears DedicatedReaderUsed and leaves answer at 1.
    auto reader = CreateReader(context, path, SourceTypeFromPath(path), 44100, true, &answer);
    ASSERT_NE(reader, nullptr);
    EXPECT_NE(dynamic_cast<CMediaReader*>(reader.get()), nullptr);
    EXPECT_EQ(context.DedicatedReaderUsed, 0);
    EXPECT_EQ(answer, 1);

    // With kSourceOther and converting false the factory returns the probe, and kSourceOther has
    // no dedicated reader plan.
    auto probe = CreateReader(context, path, kSourceOther, 0, false, &answer);
    ASSERT_NE(probe, nullptr);
    EXPECT_NE(dynamic_cast<CMediaProbeReader*>(probe.get()), nullptr);
    EXPECT_EQ(FindReaderPlan(kSourceOther), nullptr);
}

TEST(ReaderFactory, NothingOpens)
{
    TempDir dir;
    ReaderContext context;
    int32_t answer = 1;
    // A file that is there but holds no audio.
    const std::string junk = dir.File("junk.xyz");
    testsupport::WriteText(junk, "not audio at all");
    // When adding, a file with no audio gives no reader and no hint. When converting, the same
    // file gets the support hint, and a null answer pointer is accepted.
    EXPECT_EQ(CreateReader(context, junk, kSourceOther, 0, false, &answer), nullptr);
    EXPECT_EQ(context.FailureHint, "") << "adding files leaves the hint to the caller";
    EXPECT_EQ(CreateReader(context, junk, kSourceOther, 0, true, nullptr), nullptr);
    EXPECT_EQ(context.FailureHint, std::string("To get help, please forward the failure file to ") +
                                       config::kSupportAddress);
    // A file that is not there says so, when adding and when converting.
    for (const bool converting : {false, true}) {
        context.FailureHint.clear();
        EXPECT_EQ(CreateReader(context, dir.File("missing.xyz"), kSourceOther, 0, converting, nullptr), nullptr);
        // In both modes the hint reports the missing file instead of the support address.
        EXPECT_EQ(context.FailureHint, "No such file or directory");
    }
}

}  // namespace
