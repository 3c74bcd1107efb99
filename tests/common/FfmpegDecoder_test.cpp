/*
 * Checks CFfmpegDecoder against ffmpeg itself: each test encodes a short sine with ffmpeg into a
 * temporary folder, opens it with the decoder, and compares what Read returns with a separate
 * reference decode from FfmpegDecode. The parameterized suite runs one case per codec and
 * container, checking the reported rate, channels, sample width, exact length and sample values.
 * The other tests cover MP3 encoder delay and padding, the eight-bit option, files that are not
 * audio or are damaged, and container facts and tags. Every test calls Open first and only reads
 * after it returned 1.
 */
#include "common/FfmpegDecoder.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

// Drains an open decoder in blocks of 1000 frames until Read returns 0 or less, appending got ×
// Channels() samples per block. It reinterprets the bytes as int16_t, so it only suits decoders
// whose BytesPerSample is 2.
std::vector<int16_t> DecodeAll(CFfmpegDecoder& d)
{
    std::vector<int16_t> all;
    // Read counts frames, so the buffer holds 1000 frames: for 16-bit stereo, FrameBytes is 4 and
    // the buffer is 4000 bytes.
    std::vector<uint8_t> buf(size_t(1000) * d.FrameBytes());
    for (int32_t got; (got = d.Read(buf.data(), 1000)) > 0;) {
        const auto* s = reinterpret_cast<const int16_t*>(buf.data());
        all.insert(all.end(), s, s + size_t(got) * d.Channels());
    }
    return all;
}

using Case = SineSource;

class FfmpegDecoderTypes : public ::testing::TestWithParam<Case> {};

// One parameter set per encoding. The decoder must announce its length exactly, deliver exactly
// that many frames, and agree with the reference sample for sample.
TEST_P(FfmpegDecoderTypes, LengthIsExactAndSamplesMatchTheReferenceDecode)
{
    const Case c = GetParam();
    TempDir dir;
    const std::string path = EncodeSine(dir, c.name, c.encode, 0.3, c.rate, c.channels);
    CFfmpegDecoder d;
    ASSERT_EQ(d.Open(path), 1);
    EXPECT_TRUE(d.LengthExact());
    EXPECT_EQ(d.SampleRate(), c.rate);
    EXPECT_EQ(d.Channels(), c.channels);
    EXPECT_EQ(d.BytesPerSample(), 2);
    EXPECT_GT(d.FileSize(), 0);

    const Decoded ref = FfmpegDecode(path);
    ASSERT_GT(ref.Frames(), 0u);
    const std::vector<int16_t> got = DecodeAll(d);
    // Samples divided by channels gives frames, so the frames actually delivered must equal the
    // announced TotalFrames.
    EXPECT_EQ(int64_t(got.size() / c.channels), d.TotalFrames());
    EXPECT_EQ(d.FramesRead(), d.TotalFrames());
    ASSERT_EQ(got.size(), ref.samples.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i)
        worst = std::max(worst, std::abs(int(got[i]) - int(ref.samples[i])));
    // A difference of one step is accepted at any sample. This allows for rounding when the
    // decoder and the reference each convert to 16-bit.
    EXPECT_LE(worst, 1);
    // Once the data is exhausted, a further Read must return 0 again. The temporary eight-sample
    // buffer holds one frame even for the six-channel case.
    EXPECT_EQ(d.Read(reinterpret_cast<uint8_t*>(std::vector<int16_t>(8).data()), 1), 0);
}

// Each case gives a file name whose extension picks the container, the ffmpeg codec arguments, the
// rate and the channel count. Besides stereo, the cases include a low-rate mono MP3 and a
// six-channel 8000 Hz WAV.
INSTANTIATE_TEST_SUITE_P(
    Types, FfmpegDecoderTypes,
    ::testing::Values(Case{"a.wav", "-c:a pcm_s16le", 44100, 2}, Case{"a.mp3", "-c:a libmp3lame -b:a 128k", 44100, 2},
                      Case{"m.mp3", "-c:a libmp3lame -b:a 32k", 22050, 1}, Case{"a.flac", "-c:a flac", 48000, 2},
                      Case{"a.wv", "-c:a wavpack", 44100, 2}, Case{"a.adx", "-c:a adpcm_adx", 44100, 2},
                      Case{"a.aac", "-c:a aac -b:a 96k", 44100, 2}, Case{"a.m4a", "-c:a aac -b:a 96k", 44100, 2},
                      Case{"l.m4a", "-c:a alac", 44100, 2}, Case{"a.ogg", "-c:a libvorbis", 44100, 2},
                      Case{"s.wav", "-c:a pcm_s16le", 8000, 6}),
    [](const auto& info) { return TestNameOf(info.param.name); });

// A half second at each rate must come back as exactly rate / 2 frames, for example 22050 at 44100
// Hz. This holds through both TotalFrames and the decoded data.
TEST(FfmpegDecoder, Mp3KeepsTheSourceSampleCount)
{
    // LAME writes its encoder delay and padding into the Xing/LAME tag; the
    // decoder drops both, so the source's own length comes back.
    TempDir dir;
    for (int rate : {44100, 32000, 16000}) {
        const std::string path = EncodeSine(dir, "g" + std::to_string(rate) + ".mp3", "-c:a libmp3lame -b:a 64k",
                                            0.5, rate, 1);
        CFfmpegDecoder d;
        ASSERT_EQ(d.Open(path), 1);
        EXPECT_EQ(d.TotalFrames(), rate / 2) << rate;
        EXPECT_EQ(int64_t(DecodeAll(d).size()), rate / 2) << rate;
    }
}

TEST(FfmpegDecoder, EightBitSourcesStayEightBitWhenAsked)
{
    TempDir dir;
    const std::string path = EncodeSine(dir, "u8.wav", "-c:a pcm_u8", 0.3, 11025, 1);
    CFfmpegDecoder d;
    // Only kAllowEightBit keeps unsigned 8-bit PCM at one byte per sample; without it the same
    // file opens as 16-bit, as the second decoder below shows.
    ASSERT_EQ(d.Open(path, CFfmpegDecoder::kAllowEightBit), 1);
    EXPECT_EQ(d.BytesPerSample(), 1);
    EXPECT_EQ(d.TotalFrames(), 3308);  // 0.3 s at 11025 Hz, rounded up by the source filter
    std::vector<uint8_t> buf(4000);
    // The 4000-byte buffer exceeds 3308 one-byte mono frames, so a single Read returns the whole
    // file.
    EXPECT_EQ(d.Read(buf.data(), 4000), d.TotalFrames());
    const Decoded ref = FfmpegDecode(path);
    ASSERT_EQ(ref.samples.size(), size_t(d.TotalFrames()));
    for (size_t i = 0; i < ref.samples.size(); ++i)
        ASSERT_EQ((int(buf[i]) - 128) * 256, ref.samples[i]) << i;

    CFfmpegDecoder wide;
    ASSERT_EQ(wide.Open(path), 1);
    EXPECT_EQ(wide.BytesPerSample(), 2);
}

TEST(FfmpegDecoder, DamagedAndForeignFilesFailOrEndCleanly)
{
    TempDir dir;
    WriteText(dir.File("text.mp3"), "this is not audio at all, only a line of text\n");
    WriteBytes(dir.File("empty.flac"), {});
    CFfmpegDecoder d;
    // Text named .mp3, an empty file and a missing path must all make Open return 0. After these
    // failures the decoder reports itself closed.
    EXPECT_EQ(d.Open(dir.File("text.mp3")), 0);
    EXPECT_EQ(d.Open(dir.File("empty.flac")), 0);
    EXPECT_EQ(d.Open(dir.File("missing.wav")), 0);
    EXPECT_FALSE(d.IsOpen());

    // Cut files and files with garbage in the middle: whatever opens reads to
    // exactly its announced length.
    for (const char* enc : {"-c:a libmp3lame", "-c:a flac", "-c:a libvorbis", "-c:a aac"}) {
        // The extension is derived from the codec argument, so the container matches what ffmpeg
        // was told to write.
        const std::string ext = std::string(enc).find("mp3") != std::string::npos    ? ".mp3"
                                : std::string(enc).find("flac") != std::string::npos ? ".flac"
                                : std::string(enc).find("vorbis") != std::string::npos ? ".ogg"
                                                                                         : ".aac";
        std::vector<uint8_t> bytes = ReadBytes(EncodeSine(dir, "src" + ext, enc, 1.0));
        // The cut copy keeps only the first half of the encoded bytes.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + bytes.size() / 2);
        WriteBytes(dir.File("cut" + ext), cut);
        std::vector<uint8_t> holed = bytes;
        // Up to 700 bytes starting a third of the way in are overwritten with i × 7919 truncated
        // to a byte. This gives a varying pattern in place of the real data.
        for (size_t i = bytes.size() / 3; i < bytes.size() / 3 + 700 && i < bytes.size(); ++i)
            holed[i] = uint8_t(i * 7919u);
        WriteBytes(dir.File("holed" + ext), holed);
        for (const std::string& name : {"cut" + ext, "holed" + ext}) {
            CFfmpegDecoder bad;
            // Refusing a damaged file is acceptable. Only a file that does open must then read to
            // exactly its announced length.
            if (bad.Open(dir.File(name)) == 0)
                continue;
            const int64_t total = bad.TotalFrames();
            // Sample count is halved to get frames, treating these sources as two-channel.
            EXPECT_EQ(int64_t(DecodeAll(bad).size() / 2), total) << name;
        }
    }
}

TEST(FfmpegDecoder, MetadataAndFactsOfTheContainer)
{
    TempDir dir;
    const std::string path = EncodeSine(dir, "t.mp3", "-c:a libmp3lame -b:a 128k -metadata title=Tune");
    CFfmpegDecoder d;
    ASSERT_EQ(d.Open(path), 1);
    // Facts come from the container: the demuxer name, the decoder name, and a bit rate within 1
    // kbps of the 128k asked for.
    EXPECT_EQ(d.FormatName(), "mp3");
    EXPECT_EQ(d.CodecName(), "mp3float");
    EXPECT_NEAR(double(d.BitRate()), 128000.0, 1000.0);
    bool found = false;
    for (const auto& [key, value] : d.Metadata())
        found = found || (key == "title" && value == "Tune");
    EXPECT_TRUE(found);
}

}  // namespace
