/*
 * Tests CAiffReader on AIFF and AIFF-C files, some written by FFmpeg and sox, most built byte by
 * byte with Form, Comm and Ssnd. FFmpeg's own decoders are the reference for the exact samples
 * expected. ReadAll drains a reader one block at a time and checks along the way that the position
 * never goes backward or past the total. The tests cover codecs, sample sizes, refused formats and
 * rates, duration and bit rate, channel folding, ID3 tags, malformed and randomly damaged files,
 * and selection by the reader factory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "readers/AiffReader.h"
#include "readers/ReaderFactory.h"
#include "readers/SourceType.h"
#include "tests/support/DwvwEncoder.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

// ---- building AIFF files byte by byte

struct Chunk {
    // Four-character chunk id, written as it stands.
    std::string id;
    std::vector<uint8_t> body;
    uint32_t sizeOverride = 0;  // non-zero: the size field written instead of the body's
};

// 80-bit IEEE extended, as the COMM chunk stores the rate.
void PutExtended(std::vector<uint8_t>& b, double v)
{
    // Packs the sign bit with a 15-bit exponent biased by 16383; zero leaves both fields all zero.
    uint16_t se = 0;
    uint64_t mant = 0;
    if (std::isnan(v)) {
        // NaN: maximum exponent with the top two mantissa bits set.
        se = 0x7FFF;
        mant = 0xC000000000000000ull;
    } else if (std::isinf(v)) {
        // Infinity: maximum exponent with only the explicit integer bit set, sign taken from v.
        se = v < 0 ? 0xFFFF : 0x7FFF;
        mant = 0x8000000000000000ull;
    } else if (v != 0) {
        const bool neg = v < 0;
        v = std::fabs(v);
        int e = 0;
        const double m = std::frexp(v, &e);  // v = m * 2^e, m in [0.5, 1)
        // frexp gives m in [0.5, 1), but the extended format keeps an explicit leading 1 bit, so v
        // = 2m x 2^(e-1). For 8000, m = 0.9765625 and e = 13, so the field is 12 + 16383 = 0x400B.
        se = static_cast<uint16_t>((e - 1 + 16383) | (neg ? 0x8000 : 0));
        // m is below 1 and at least 0.5, so m x 2^64 fits in 64 bits with the top bit set; for
        // 8000 the mantissa is 0xFA00000000000000.
        mant = static_cast<uint64_t>(std::ldexp(m, 64));
    }
    PutBE16(b, se);
    PutBE32(b, uint32_t(mant >> 32));
    PutBE32(b, uint32_t(mant));
}

// Builds a COMM body: 18 bytes (channels, frame count, bits, 10-byte rate), plus for AIFF-C a
// four-byte compression type and a two-byte empty name.
std::vector<uint8_t> Comm(int channels, uint32_t frames, int bits, double rate, const std::string& compression = "")
{
    std::vector<uint8_t> b;
    PutBE16(b, uint32_t(channels));
    PutBE32(b, frames);
    PutBE16(b, uint32_t(bits));
    PutExtended(b, rate);
    if (!compression.empty()) {
        PutText(b, compression);
        b.push_back(0);  // empty pascal string
        b.push_back(0);
    }
    return b;
}

// Builds an SSND body: data offset, a zero block size, then offset filler bytes of 0xEE that the
// reader must skip before the samples.
std::vector<uint8_t> Ssnd(const std::vector<uint8_t>& data, uint32_t offset = 0)
{
    std::vector<uint8_t> b;
    PutBE32(b, offset);
    PutBE32(b, 0);
    b.insert(b.end(), offset, 0xEE);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Wraps chunks in a FORM whose size covers the form type and every chunk. Each chunk gets its size
// field (or the override) and, when its body is odd, a zero pad byte that the size field does not
// count.
std::vector<uint8_t> Form(bool aifc, const std::vector<Chunk>& chunks)
{
    std::vector<uint8_t> body;
    PutText(body, aifc ? "AIFC" : "AIFF");
    for (const Chunk& c : chunks) {
        PutText(body, c.id);
        PutBE32(body, c.sizeOverride ? c.sizeOverride : uint32_t(c.body.size()));
        body.insert(body.end(), c.body.begin(), c.body.end());
        if (c.body.size() & 1)
            body.push_back(0);
    }
    std::vector<uint8_t> out;
    PutText(out, "FORM");
    PutBE32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// ---- reading

struct ReadResult {
    // Taken from GetOutputChannels, so 1 or 2; 0 stands for a refused file.
    int channels = 0;
    std::vector<int16_t> samples;  // interleaved
    // Returns 0 when channels is 0 instead of dividing by zero.
    size_t Frames() const { return channels ? samples.size() / size_t(channels) : 0; }
};

// Reads blocks until Read returns 0 or less. It appends the right buffer only for stereo output
// and checks each block's size and the byte position against the previous block and the total.
ReadResult ReadAll(CAiffReader& r)
{
    ReadResult out;
    out.channels = r.GetOutputChannels();
    std::vector<int16_t> left(kMaxBlockFrames), right(kMaxBlockFrames);
    int64_t prev = r.GetPosition();
    // The guard bounds the loop so a reader that never reports the end cannot hang the test.
    for (int guard = 0; guard < 100000; ++guard) {
        const int32_t n = r.Read(left.data(), right.data());
        if (n <= 0)
            break;
        EXPECT_LE(n, kMaxBlockFrames);
        EXPECT_GE(r.GetPosition(), prev);
        EXPECT_LE(r.GetPosition(), r.GetTotal());
        prev = r.GetPosition();
        for (int32_t i = 0; i < n; ++i) {
            out.samples.push_back(left[size_t(i)]);
            if (out.channels == 2)
                out.samples.push_back(right[size_t(i)]);
        }
    }
    return out;
}

// Opens a file and reads it whole, passing out the refusal reason whether or not the open
// succeeded; a refused file gives an empty result with channels 0.
ReadResult ReadFile(const std::string& path, CAiffReader::Refusal* refusal = nullptr)
{
    CAiffReader r;
    const int32_t ok = r.Open(path, 0);
    if (refusal)
        *refusal = r.LastRefusal();
    if (!ok)
        return {};
    return ReadAll(r);
}

// Stereo test signal: a sine on the left, a different sine plus noise on the
// right, 0.25 s.
std::string FfmpegInput(int rate)
{
    const std::string r = std::to_string(rate);
    return "-f lavfi -i 'sine=f=440:d=0.25:sample_rate=" + r + "' -f lavfi -i 'anoisesrc=d=0.25:r=" + r +
           ":a=0.2:seed=3' -filter_complex '[0][1]amerge,pan=stereo|c0=c0|c1=0.5*c0+c1' ";
}

struct FfmpegCase {
    const char* name;
    const char* codec;
    int rate;
    // Largest absolute difference allowed per sample between ours and FFmpeg's decode.
    int tolerance;  // 0: exact
};

class AiffFromFfmpeg : public ::testing::TestWithParam<FfmpegCase> {};

// Files FFmpeg writes decode to exactly (floats: within one step) what
// FFmpeg's own decoders make of them.
TEST_P(AiffFromFfmpeg, MatchesFfmpegDecode)
{
    const FfmpegCase c = GetParam();
    TempDir dir;
    const std::string path = dir.File(std::string(c.name) + ".aiff");
    ASSERT_EQ(testsupport::Run("ffmpeg -v error -nostdin -y " + FfmpegInput(c.rate) + "-c:a " + c.codec + " -f aiff " +
                               Quote(path)),
              0);
    CAiffReader r;
    ASSERT_EQ(r.Open(path, 0), 1) << int(r.LastRefusal());
    EXPECT_EQ(r.GetSampleRate(), c.rate);
    EXPECT_EQ(r.GetChannels(), 2);
    // Reports 16 for every codec here, including 8-, 24- and 32-bit sources, so this is the output
    // sample size.
    EXPECT_EQ(r.GetBitsPerSample(), 16);
    // The total is the file's size in bytes, so positions are byte offsets.
    EXPECT_EQ(r.GetTotal(), int64_t(ReadBytes(path).size()));
    const ReadResult ours = ReadAll(r);
    const Decoded ref = FfmpegDecode(path);
    ASSERT_EQ(ref.channels, 2);
    ASSERT_EQ(ours.samples.size(), ref.samples.size());
    ASSERT_GT(ours.samples.size(), 1000u);
    // Largest absolute sample difference across the whole stream.
    int worst = 0;
    for (size_t i = 0; i < ours.samples.size(); ++i)
        worst = std::max(worst, std::abs(ours.samples[i] - ref.samples[i]));
    EXPECT_LE(worst, c.tolerance);
    // The position ends at the end of the sample data.
    EXPECT_GT(r.GetPosition(), 0);
}

// Each case's name becomes the test name's suffix; the float codecs allow one step of difference.
INSTANTIATE_TEST_SUITE_P(Codecs, AiffFromFfmpeg,
                         ::testing::Values(FfmpegCase{"s8", "pcm_s8", 22050, 0}, FfmpegCase{"s16", "pcm_s16be", 44100, 0},
                                           FfmpegCase{"s24", "pcm_s24be", 48000, 0},
                                           FfmpegCase{"s32", "pcm_s32be", 32000, 0},
                                           FfmpegCase{"sowt", "pcm_s16le", 44100, 0},
                                           FfmpegCase{"fl32", "pcm_f32be", 44100, 1},
                                           FfmpegCase{"fl64", "pcm_f64be", 44100, 1},
                                           FfmpegCase{"ulaw", "pcm_mulaw", 8000, 0},
                                           FfmpegCase{"alaw", "pcm_alaw", 8000, 0},
                                           FfmpegCase{"ima4", "adpcm_ima_qt", 22050, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Plain AIFF files sox writes, every container size.
TEST(AiffReader, SoxPcmMatchesFfmpegDecode)
{
    TempDir dir;
    for (int bits : {8, 16, 24, 32}) {
        const std::string path = dir.File("sox" + std::to_string(bits) + ".aiff");
        // Two sines, one for each of the two channels, at every sample size sox writes.
        ASSERT_EQ(testsupport::Run("sox -n -r 11025 -c 2 -b " + std::to_string(bits) + " " + Quote(path) +
                                   " synth 0.2 sine 300 sine 1700 gain -3"),
                  0);
        const ReadResult ours = ReadFile(path);
        const Decoded ref = FfmpegDecode(path);
        ASSERT_EQ(ours.channels, 2);
        ASSERT_GT(ours.samples.size(), 1000u) << bits;
        // Integer PCM must match FFmpeg's decode exactly at every size.
        EXPECT_EQ(ours.samples, ref.samples) << bits << " bits";
    }
}

// GSM 06.10: raw frames from FFmpeg's libgsm encoder wrapped in an AIFF-C
// container by hand (FFmpeg's AIFF muxer cannot write GSM from the command
// line); FFmpeg's GSM decoder is the reference.
std::vector<uint8_t> GsmFrames(const TempDir& dir, double seconds)
{
    // Raw GSM is a run of 33-byte frames, each holding 160 samples.
    const std::string raw = dir.File("raw.gsm");
    EXPECT_EQ(testsupport::Run("ffmpeg -v error -nostdin -y -f lavfi -i 'sine=f=500:d=" + std::to_string(seconds) +
                               ":sample_rate=8000' -c:a libgsm -f gsm " + Quote(raw)),
              0);
    return ReadBytes(raw);
}

TEST(AiffReader, GsmMatchesFfmpegDecode)
{
    TempDir dir;
    const std::vector<uint8_t> gsm = GsmFrames(dir, 0.5);
    ASSERT_EQ(gsm.size() % 33, 0u);
    // 0.5 s at 8000 Hz is 4000 samples, which is 25 GSM frames of 825 bytes; the assertion above
    // guards the 33-byte framing.
    const uint32_t frames = uint32_t(gsm.size() / 33 * 160);
    const std::string path = dir.File("gsm.aifc");
    WriteBytes(path, Form(true, {{"COMM", Comm(1, frames, 16, 8000, "GSM ")}, {"SSND", Ssnd(gsm)}}));

    CAiffReader r;
    ASSERT_EQ(r.Open(path, 0), 1);
    EXPECT_EQ(r.GetChannels(), 1);
    const ReadResult ours = ReadAll(r);
    const Decoded ref = FfmpegDecode(path);
    ASSERT_EQ(ref.channels, 1);
    ASSERT_EQ(ours.samples.size(), size_t(frames));
    EXPECT_EQ(ours.samples, ref.samples);
}

// Stereo GSM: each 160-sample frame is 80 interleaved pairs.
TEST(AiffReader, StereoGsmYieldsEightyFramesPerGsmFrame)
{
    TempDir dir;
    const std::vector<uint8_t> gsm = GsmFrames(dir, 0.2);
    const std::string mono = dir.File("mono.aifc");
    const std::string stereo = dir.File("stereo.aifc");
    const uint32_t frames = uint32_t(gsm.size() / 33 * 160);
    WriteBytes(mono, Form(true, {{"COMM", Comm(1, frames, 16, 8000, "GSM ")}, {"SSND", Ssnd(gsm)}}));
    // The same bytes declared as stereo with half the frame count, and with the lower-case type
    // tag.
    WriteBytes(stereo, Form(true, {{"COMM", Comm(2, frames / 2, 16, 8000, "gsm ")}, {"SSND", Ssnd(gsm)}}));
    const ReadResult m = ReadFile(mono);
    CAiffReader r;
    ASSERT_EQ(r.Open(stereo, 0), 1);
    EXPECT_EQ(r.GetOutputChannels(), 2);
    std::vector<int16_t> left(kMaxBlockFrames), right(kMaxBlockFrames);
    const int32_t first = r.Read(left.data(), right.data());
    // A first block that is a multiple of 80 shows that whole GSM frames are delivered.
    EXPECT_EQ(first % 80, 0);
    // Opening again starts reading from the beginning.
    r.Open(stereo, 0);
    const ReadResult s = ReadAll(r);
    // 0.2 s gives 10 GSM frames, so 800 stereo frames.
    ASSERT_EQ(s.Frames(), gsm.size() / 33 * 80);
    // The stereo file read as left/right pairs interleaves to the same stream as the mono file.
    EXPECT_EQ(s.samples, m.samples);  // same stream, read as pairs
}

// ---- hand-built files: layouts and the edge cases of the format

std::vector<uint8_t> Pcm16BE(const std::vector<int16_t>& s)
{
    std::vector<uint8_t> b;
    for (int16_t v : s)
        PutBE16(b, uint16_t(v));
    return b;
}

TEST(AiffReader, LowerCaseSowtIsLittleEndian)
{
    TempDir dir;
    std::vector<uint8_t> data;
    for (int16_t v : {1, -2, 0x1234, -32768})
        PutLE16(data, uint16_t(v));
    const std::string path = dir.File("sowt.aifc");
    // Each 16-bit value is written low byte first under the "sowt" type.
    WriteBytes(path, Form(true, {{"COMM", Comm(1, 4, 16, 44100, "sowt")}, {"SSND", Ssnd(data)}}));
    EXPECT_EQ(ReadFile(path).samples, (std::vector<int16_t>{1, -2, 0x1234, -32768}));
}

// Containers by sample size: 12 bits in two bytes, 20 in three, 4 in one;
// the sample is the container's two most significant bytes.
TEST(AiffReader, SampleSizesUseTheirContainers)
{
    TempDir dir;
    struct Case {
        int bits;
        std::vector<uint8_t> data;
        std::vector<int16_t> expected;
        const char* compression;
    };
    // 12-bit 0xFFF0 is -16; 4-bit 0x90 becomes 0x9000, which is -0x7000. "23ni" is 24-bit
    // little-endian, so F0 FF 7F reads as 7F FF F0. Upper-case "SOWT" and "TWOS" are accepted as
    // well.
    const Case cases[] = {
        {12, {0x12, 0x30, 0xFF, 0xF0}, {0x1230, -16}, ""},
        {20, {0x7F, 0xFF, 0xF0, 0x80, 0x00, 0x10}, {0x7FFF, -32768}, ""},
        {4, {0x70, 0x90}, {0x7000, -0x7000}, ""},
        {20, {0xF0, 0xFF, 0x7F, 0x10, 0x00, 0x80}, {0x7FFF, -32768}, "23ni"},
        {32, {0x00, 0x00, 0x34, 0x12}, {0x1234}, "SOWT"},
        {1, {0x80}, {-32768}, "TWOS"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File("bits.aifc");
        const int frames = int(c.expected.size());
        // A non-empty compression type builds AIFF-C; otherwise plain AIFF. The same path is
        // overwritten for each case.
        WriteBytes(path, c.compression[0] ? Form(true, {{"COMM", Comm(1, frames, c.bits, 8000, c.compression)}, {"SSND", Ssnd(c.data)}})
                                          : Form(false, {{"COMM", Comm(1, frames, c.bits, 8000)}, {"SSND", Ssnd(c.data)}}));
        EXPECT_EQ(ReadFile(path).samples, c.expected) << c.bits << " bits " << c.compression;
    }
}

TEST(AiffReader, RawIsUnsignedEightBit)
{
    TempDir dir;
    const std::string path = dir.File("raw.aifc");
    WriteBytes(path, Form(true, {{"COMM", Comm(1, 3, 8, 8000, "raw ")}, {"SSND", Ssnd({0x00, 0x80, 0xFF})}}));
    // The unsigned byte less 128, shifted up by 8: 0x00 to -32768, 0x80 to 0, 0xFF to 127 x 256.
    EXPECT_EQ(ReadFile(path).samples, (std::vector<int16_t>{-32768, 0, 127 * 256}));
}

// Floats beyond full scale are limited to it; NaN is silence.
TEST(AiffReader, FloatsOutsideFullScaleAreLimited)
{
    TempDir dir;
    std::vector<uint8_t> data;
    for (float f : {0.5f, -1.0f, 3.0f, -7.5f, std::nanf("")}) {
        uint32_t bits;
        // Copies the float's bit pattern so that it can be written big-endian.
        std::memcpy(&bits, &f, 4);
        PutBE32(data, bits);
    }
    const std::string path = dir.File("fl32.aifc");
    WriteBytes(path, Form(true, {{"COMM", Comm(1, 5, 32, 8000, "fl32")}, {"SSND", Ssnd(data)}}));
    // 0.5 maps to 16383; -1.0 and anything below it map to -32768, values above 1 to 32767, and
    // NaN to 0.
    EXPECT_EQ(ReadFile(path).samples, (std::vector<int16_t>{16383, -32768, 32767, -32768, 0}));
}

TEST(AiffReader, ChunksInAnyOrderAndPadding)
{
    TempDir dir;
    const std::vector<int16_t> s = {100, -100, 200};
    // SSND before COMM, an odd-sized unknown chunk (padded) in between, an
    // odd data offset, and a trailing chunk.
    std::vector<uint8_t> odd = {1, 2, 3};
    const std::string path = dir.File("order.aiff");
    // Form pads the three-byte ANNO chunk, and the reader must skip three filler bytes of SSND
    // offset.
    WriteBytes(path, Form(false, {{"SSND", Ssnd(Pcm16BE(s), 3)},
                                  {"ANNO", odd},
                                  {"COMM", Comm(1, 3, 16, 8000)},
                                  {"MARK", {0, 0}}}));
    CAiffReader r;
    ASSERT_EQ(r.Open(path, 0), 1);
    // The FORM header with its type is 12 bytes, the SSND chunk header 8, the offset and
    // block-size fields 8, and the filler 3, so the samples start at 31.
    EXPECT_EQ(r.GetPosition(), 12 + 8 + 8 + 3);  // data start: the position before the first Read
    EXPECT_EQ(ReadAll(r).samples, s);
}

TEST(AiffReader, CommOfTwentyBytesInPlainAiffIsRefused)
{
    TempDir dir;
    std::vector<uint8_t> comm = Comm(1, 1, 16, 8000);
    // Two extra bytes make a 20-byte COMM in a plain AIFF file.
    comm.push_back(0);
    comm.push_back(0);
    const std::string path = dir.File("comm20.aiff");
    WriteBytes(path, Form(false, {{"COMM", comm}, {"SSND", Ssnd({0, 1})}}));
    CAiffReader::Refusal why;
    EXPECT_EQ(ReadFile(path, &why).channels, 0);
    // That size is refused as malformed, not as unsupported.
    EXPECT_EQ(why, CAiffReader::Refusal::Malformed);
}

TEST(AiffReader, RefusedFormats)
{
    TempDir dir;
    // 68 x 4 bytes of data, enough for four 68-byte IMA4 blocks should a case get as far as
    // reading.
    const std::vector<uint8_t> data(68 * 4, 0x11);
    struct Case {
        int channels;
        int bits;
        const char* compression;
    };
    // Mono IMA4; DWVW widths outside 8..24; PCM over 32 bits; unknown types.
    for (const Case& c : {Case{1, 16, "ima4"}, Case{2, 7, "DWVW"}, Case{2, 25, "DWVW"}, Case{1, 33, "NONE"},
                          Case{1, 0, "NONE"}, Case{1, 16, "MAC3"}, Case{1, 16, "QDM2"}, Case{3, 16, "GSM "}}) {
        const std::string path = dir.File("refused.aifc");
        // The type goes into an AIFF-C file whose COMM claims 100 frames over the same data.
        WriteBytes(path, Form(true, {{"COMM", Comm(c.channels, 100, c.bits, 8000, c.compression)}, {"SSND", Ssnd(data)}}));
        CAiffReader::Refusal why;
        EXPECT_EQ(ReadFile(path, &why).channels, 0) << c.compression << " " << c.channels << " " << c.bits;
        // Each of these is refused as unsupported, not as malformed.
        EXPECT_EQ(why, CAiffReader::Refusal::Unsupported) << c.compression;
    }
}

// A rate that cannot drive a conversion is refused, so the next reader
// in the plan may try the file.
TEST(AiffReader, UnusableRatesAreRefused)
{
    TempDir dir;
    // Zero, below one, negative, both infinities, NaN, 2^32 and beyond are each refused as a bad
    // sample rate.
    for (double rate : {0.0, 0.5, -44100.0, HUGE_VAL, -HUGE_VAL, std::nan(""), 4294967296.0, 1e300}) {
        const std::string path = dir.File("rate.aiff");
        WriteBytes(path, Form(false, {{"COMM", Comm(1, 2, 16, rate)}, {"SSND", Ssnd({0, 1, 0, 2})}}));
        CAiffReader::Refusal why;
        EXPECT_EQ(ReadFile(path, &why).channels, 0) << rate;
        EXPECT_EQ(why, CAiffReader::Refusal::BadSampleRate) << rate;
    }
    // Fractional rates are truncated.
    const std::string path = dir.File("frac.aiff");
    // 22050.9 is stored as an extended float and reported as 22050.
    WriteBytes(path, Form(false, {{"COMM", Comm(1, 2, 16, 22050.9)}, {"SSND", Ssnd({0, 1, 0, 2})}}));
    CAiffReader r;
    ASSERT_EQ(r.Open(path, 0), 1);
    EXPECT_EQ(r.GetSampleRate(), 22050);
}

TEST(AiffReader, DurationAndBitRate)
{
    TempDir dir;
    // Sample frames 0 counts as one frame: 0 s, bit rate from the format.
    const std::string zero = dir.File("zero.aiff");
    // 400 zero bytes of stereo 16-bit data, with COMM claiming 0 frames.
    WriteBytes(zero, Form(false, {{"COMM", Comm(2, 0, 16, 8000)}, {"SSND", Ssnd(std::vector<uint8_t>(400, 0))}}));
    CAiffReader r;
    ASSERT_EQ(r.Open(zero, 0), 1);
    EXPECT_EQ(r.GetDuration(), 0);
    EXPECT_EQ(r.GetBitRate(), 256);  // 16 x 2 x 8000 / 1000
    // 400 bytes / 4 bytes per stereo frame = 100 frames are read despite the zero frame count.
    EXPECT_EQ(ReadAll(r).Frames(), 100u);  // the data is read all the same

    // Three seconds at 8000 Hz mono 8-bit: file size / (3 x 125).
    const std::string three = dir.File("three.aiff");
    // 24000 frames / 8000 Hz = 3 s.
    WriteBytes(three, Form(false, {{"COMM", Comm(1, 24000, 8, 8000)}, {"SSND", Ssnd(std::vector<uint8_t>(24000, 0))}}));
    ASSERT_EQ(r.Open(three, 0), 1);
    EXPECT_EQ(r.GetDuration(), 3);
    // The bit rate is in kbit/s from the file's size: bytes x 8 / (3 s x 1000) = bytes / 375.
    EXPECT_EQ(r.GetBitRate(), int32_t(ReadBytes(three).size() / 375));
}

TEST(AiffReader, ZeroChannelsOpensAsMono)
{
    TempDir dir;
    const std::string path = dir.File("zero-ch.aiff");
    // A COMM claiming 0 channels over two 16-bit samples.
    WriteBytes(path, Form(false, {{"COMM", Comm(0, 2, 16, 8000)}, {"SSND", Ssnd(Pcm16BE({5, 6}))}}));
    CAiffReader r;
    ASSERT_EQ(r.Open(path, 0), 1);
    EXPECT_EQ(r.GetChannels(), 1);
    EXPECT_EQ(r.GetOutputChannels(), 1);
    std::vector<int16_t> left(kMaxBlockFrames);
    // A mono reader is given only a left buffer, and the right pointer may be null.
    EXPECT_EQ(r.Read(left.data(), nullptr), 2);  // mono: no right buffer needed
    EXPECT_EQ(left[1], 6);
}

// Six channels fold by the six-channel rule; ten keep their first two.
TEST(AiffReader, MultiChannelFolds)
{
    TempDir dir;
    const std::vector<int16_t> six = {1000, 2000, 300, 400, 50, 60};
    const std::string p6 = dir.File("six.aiff");
    WriteBytes(p6, Form(false, {{"COMM", Comm(6, 1, 16, 8000)}, {"SSND", Ssnd(Pcm16BE(six))}}));
    // c = 0.707 x (300 + 400) = 494; L = 1000 + 50 + 494, R = 2000 + 60 + 494
    EXPECT_EQ(ReadFile(p6).samples, (std::vector<int16_t>{1544, 2554}));

    std::vector<int16_t> ten;
    // Ten channels per frame, valued frame x 100 + channel, so the kept pair reads back as 0, 1,
    // 100, 101 and so on.
    for (int f = 0; f < 3; ++f)
        for (int c = 0; c < 10; ++c)
            ten.push_back(int16_t(f * 100 + c));
    const std::string p10 = dir.File("ten.aiff");
    WriteBytes(p10, Form(false, {{"COMM", Comm(10, 3, 16, 8000)}, {"SSND", Ssnd(Pcm16BE(ten))}}));
    CAiffReader r;
    ASSERT_EQ(r.Open(p10, 0), 1);
    EXPECT_EQ(r.GetChannels(), 10);
    EXPECT_EQ(r.GetOutputChannels(), 2);
    EXPECT_EQ(ReadAll(r).samples, (std::vector<int16_t>{0, 1, 100, 101, 200, 201}));
}

TEST(AiffReader, LongFileComesInBlocksOf1152)
{
    TempDir dir;
    // 5000 stereo frames of a 300 Hz sine at 8000 Hz.
    const std::vector<int16_t> s = Sine(5000, 2, 8000, 300);
    const std::string path = dir.File("long.aiff");
    WriteBytes(path, Form(false, {{"COMM", Comm(2, 5000, 16, 8000)}, {"SSND", Ssnd(Pcm16BE(s))}}));
    CAiffReader r;
    ASSERT_EQ(r.Open(path, 0), 1);
    std::vector<int16_t> left(kMaxBlockFrames), right(kMaxBlockFrames);
    std::vector<int32_t> sizes;
    int32_t n;
    while ((n = r.Read(left.data(), right.data())) > 0)
        sizes.push_back(n);
    // 5000 = 4 x 1152 + 392: every block is full but the last.
    EXPECT_EQ(sizes, (std::vector<int32_t>{1152, 1152, 1152, 1152, 392}));
    // The SSND chunk is the last in the file, so the position at the end equals the total.
    EXPECT_EQ(r.GetPosition(), r.GetTotal());
}

// ---- IMA4 and DWVW from hand-built streams

TEST(AiffReader, Ima4DurationAndBlocks)
{
    TempDir dir;
    // Each 68-byte block here gives 64 stereo frames; the 0x21 bytes are arbitrary ADPCM content.
    std::vector<uint8_t> data(68 * 20 + 10, 0x21);  // 20 blocks and a partial one
    const std::string path = dir.File("ima.aifc");
    // For IMA4 the COMM frame count is taken in blocks: 20 here.
    WriteBytes(path, Form(true, {{"COMM", Comm(2, 20, 16, 1000, "IMA4")}, {"SSND", Ssnd(data)}}));
    CAiffReader r;
    ASSERT_EQ(r.Open(path, 0), 1);
    // 1280 frames / 1000 Hz = 1.28 s, reported as 1.
    EXPECT_EQ(r.GetDuration(), 1);  // 20 x 64 = 1280 frames at 1000 Hz
    // The 10 trailing bytes, less than a block, give no frames.
    EXPECT_EQ(ReadAll(r).Frames(), 1280u);
}

struct DwvwCase {
    int width;
    int channels;
};

class AiffDwvw : public ::testing::TestWithParam<DwvwCase> {};

// DWVW streams from the reference encoder read back sample for sample (the
// upper 16 bits of each); more than two channels fold like PCM.
TEST_P(AiffDwvw, RoundTrip)
{
    const DwvwCase c = GetParam();
    const int frames = 3000;
    // Samples stay within the signed width: [-2^(width-1), 2^(width-1) - 1].
    const int32_t maxDelta = 1 << (c.width - 1);
    std::vector<int32_t> samples;
    // A seed fixed per case keeps each stream reproducible.
    std::mt19937 rng(c.width * 7 + c.channels);
    for (int f = 0; f < frames; ++f)
        for (int ch = 0; ch < c.channels; ++ch) {
            const double v = std::sin(f * 0.01 * (ch + 1)) * 0.8 + (rng() % 1000) / 5000.0 - 0.1;
            samples.push_back(std::clamp(static_cast<int32_t>(v * maxDelta), -maxDelta, maxDelta - 1));
        }
    // A few full-scale jumps.
    samples[10] = maxDelta - 1;
    samples[11] = -maxDelta;
    const std::vector<uint8_t> stream = DwvwEncode(samples, c.width);
    TempDir dir;
    const std::string path = dir.File("dwvw.aifc");
    WriteBytes(path, Form(true, {{"COMM", Comm(c.channels, frames, c.width, 22050, "DWVW")}, {"SSND", Ssnd(stream)}}));

    CAiffReader r;
    ASSERT_EQ(r.Open(path, 0), 1);
    const ReadResult got = ReadAll(r);
    ASSERT_EQ(got.Frames(), size_t(frames));
    // Shifts the width-bit value to the top of 32 bits and keeps the upper 16: a 12-bit 0x7FF
    // becomes 0x7FF00000, then 0x7FF0.
    auto to16 = [&](int32_t v) { return int16_t((uint32_t(v) << (32 - c.width)) >> 16); };
    for (int f = 0; f < frames; ++f) {
        int16_t frame[8];
        for (int ch = 0; ch < std::min(c.channels, 8); ++ch)
            frame[ch] = to16(samples[size_t(f) * c.channels + ch]);
        if (c.channels == 1) {
            ASSERT_EQ(got.samples[size_t(f)], frame[0]) << f;
        } else if (c.channels == 2) {
            ASSERT_EQ(got.samples[2 * size_t(f)], frame[0]) << f;
            ASSERT_EQ(got.samples[2 * size_t(f) + 1], frame[1]) << f;
        } else {
            // three channels: L + 0.707 C, R + 0.707 C, clamped
            const int centre = int(0.707f * frame[2]);
            ASSERT_EQ(got.samples[2 * size_t(f)], std::clamp(frame[0] + centre, -32768, 32767)) << f;
            ASSERT_EQ(got.samples[2 * size_t(f) + 1], std::clamp(frame[1] + centre, -32768, 32767)) << f;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, AiffDwvw,
                         ::testing::Values(DwvwCase{8, 1}, DwvwCase{12, 1}, DwvwCase{16, 1}, DwvwCase{20, 1},
                                           DwvwCase{24, 1}, DwvwCase{16, 2}, DwvwCase{24, 2}, DwvwCase{12, 3}),
                         [](const auto& info) {
                             // Names each case like "16bit2ch".
                             return std::to_string(info.param.width) + "bit" + std::to_string(info.param.channels) + "ch";
                         });

// ---- tags

// An ID3v2.3 tag with text frames, as it stands at the start of an MP3 file.
std::vector<uint8_t> Id3Tag(const std::vector<std::pair<std::string, std::string>>& frames)
{
    // Each text frame: the four-character id, a big-endian size counting the encoding byte plus
    // the text, two zero flag bytes, the encoding byte and the text with no terminator.
    std::vector<uint8_t> body;
    for (const auto& [id, text] : frames) {
        PutText(body, id);
        PutBE32(body, uint32_t(text.size() + 1));
        PutBE16(body, 0);
        body.push_back(0);  // ISO-8859-1
        PutText(body, text);
    }
    std::vector<uint8_t> tag;
    PutText(tag, "ID3");
    // Version 3.0, then a zero flags byte.
    tag.push_back(3);
    tag.push_back(0);
    tag.push_back(0);
    const uint32_t n = uint32_t(body.size());
    // The tag size, which excludes the 10-byte header, is stored as four 7-bit groups with the top
    // bit of each byte clear: 200 becomes 0, 0, 1, 72.
    for (int shift : {21, 14, 7, 0})
        tag.push_back(uint8_t((n >> shift) & 0x7F));
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

// Points TMPDIR at a given directory for its lifetime, then restores the previous value, or
// removes the variable if it had none.
class TmpDirOverride {
public:
    explicit TmpDirOverride(const std::string& dir)
    {
        const char* old = std::getenv("TMPDIR");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        // The final 1 replaces any existing value.
        setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TmpDirOverride()
    {
        if (m_had)
            setenv("TMPDIR", m_old.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    bool m_had = false;
    std::string m_old;
};

TEST(AiffReader, TagsFromAnId3ChunkAfterTheSound)
{
    TempDir dir;
    TempDir scratch;
    // TMPDIR points at an empty scratch directory, so the emptiness check below shows that any
    // temporary file the reader made there was removed.
    TmpDirOverride tmp(scratch.Path().string());
    const std::vector<uint8_t> tag = Id3Tag({{"TIT2", "Night Train"}, {"TPE1", "The Porters"}, {"TALB", "Rails"},
                                             {"TYER", "1999"}, {"TRCK", "7/12"}, {"TCOM", "A. Writer"}});
    const std::string path = dir.File("tagged.aiff");
    // The ID3 chunk comes after SSND, so it is found only by scanning past the sound data.
    WriteBytes(path, Form(false, {{"COMM", Comm(1, 2, 16, 8000)}, {"SSND", Ssnd(Pcm16BE({1, 2}))}, {"ID3 ", tag}}));

    CAiffReader r;
    ASSERT_EQ(r.Open(path, 0), 1);
    TagSet tags;
    ASSERT_EQ(r.GetTags(tags), 1);
    EXPECT_EQ(tags.title, "Night Train");
    EXPECT_EQ(tags.artist, "The Porters");
    EXPECT_EQ(tags.album, "Rails");
    EXPECT_EQ(tags.year, "1999");
    EXPECT_EQ(tags.track, "7/12");
    EXPECT_EQ(tags.composer, "A. Writer");
    // Reading tags does not disturb the sample stream.
    EXPECT_EQ(ReadAll(r).samples, (std::vector<int16_t>{1, 2}));
    // The temporary file is gone.
    EXPECT_TRUE(std::filesystem::is_empty(scratch.Path()));

    // After Close, GetTags finds nothing and returns 0.
    r.Close();
    TagSet after;
    EXPECT_EQ(r.GetTags(after), 0);
}

TEST(AiffReader, OnlyTheFirstId3ChunkIsRead)
{
    TempDir dir;
    TempDir scratch;
    TmpDirOverride tmp(scratch.Path().string());
    std::vector<Chunk> chunks = {
        {"COMM", Comm(1, 2, 16, 8000)}, {"ID3 ", Id3Tag({{"TIT2", "First"}})}, {"SSND", Ssnd(Pcm16BE({1, 2}))}};
    // 500 broken two-byte "ID3 " chunks, then a second valid tag; only the first tag's title may
    // come out.
    for (int i = 0; i < 500; ++i)
        chunks.push_back({"ID3 ", {'I', 'D'}});
    chunks.push_back({"ID3 ", Id3Tag({{"TIT2", "Second"}})});
    const std::string path = dir.File("many.aiff");
    WriteBytes(path, Form(false, chunks));

    CAiffReader r;
    ASSERT_EQ(r.Open(path, 0), 1);
    TagSet tags;
    ASSERT_EQ(r.GetTags(tags), 1);
    EXPECT_EQ(tags.title, "First");
    EXPECT_EQ(ReadAll(r).samples, (std::vector<int16_t>{1, 2}));
    EXPECT_TRUE(std::filesystem::is_empty(scratch.Path()));
}

TEST(AiffReader, TagsWrittenByFfmpeg)
{
    TempDir dir;
    const std::string path = dir.File("ff.aiff");
    // -write_id3v2 1 makes FFmpeg's AIFF muxer add an ID3 chunk with these tags.
    ASSERT_EQ(testsupport::Run("ffmpeg -v error -nostdin -y -f lavfi -i 'sine=d=0.1' -c:a pcm_s16be -write_id3v2 1 "
                               "-metadata title='Blue Hour' -metadata artist=Someone -metadata genre=Jazz -f aiff " +
                               Quote(path)),
              0);
    CAiffReader r;
    ASSERT_EQ(r.Open(path, 0), 1);
    TagSet tags;
    ASSERT_EQ(r.GetTags(tags), 1);
    EXPECT_EQ(tags.title, "Blue Hour");
    EXPECT_EQ(tags.artist, "Someone");
    EXPECT_EQ(tags.genre, "Jazz");
}

TEST(AiffReader, NoTagsNoAnswer)
{
    TempDir dir;
    const std::string path = dir.File("plain.aiff");
    // An ID3 chunk of three junk bytes holds no readable tag.
    WriteBytes(path, Form(false, {{"COMM", Comm(1, 2, 16, 8000)}, {"SSND", Ssnd(Pcm16BE({1, 2}))}, {"ID3 ", {1, 2, 3}}}));
    CAiffReader r;
    ASSERT_EQ(r.Open(path, 0), 1);
    TagSet tags;
    tags.title = "kept";
    // A failed GetTags leaves the caller's TagSet as it was.
    EXPECT_EQ(r.GetTags(tags), 0);
    EXPECT_EQ(tags.title, "kept");
}

// ---- malformed files: refused or read safely, never a crash

TEST(AiffReader, MalformedFiles)
{
    TempDir dir;
    const std::vector<uint8_t> pcm = Pcm16BE({1, 2, 3, 4});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool opens;
        size_t frames;
    };
    std::vector<uint8_t> truncated = Form(false, {{"COMM", Comm(1, 4, 16, 8000)}, {"SSND", Ssnd(pcm)}});
    // 4 samples are 8 bytes; cutting 3 leaves 5, so 2 whole frames.
    truncated.resize(truncated.size() - 3);  // cut into the last sample
    std::vector<Case> cases = {
        {"empty", {}, false, 0},
        {"short header", {'F', 'O', 'R', 'M', 0, 0}, false, 0},
        {"not aiff", {'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E'}, false, 0},
        {"other form type", {'F', 'O', 'R', 'M', 0, 0, 0, 4, '8', 'S', 'V', 'X'}, false, 0},
        {"no chunks", Form(false, {}), false, 0},
        {"no SSND", Form(false, {{"COMM", Comm(1, 4, 16, 8000)}}), false, 0},
        {"no COMM", Form(false, {{"SSND", Ssnd(pcm)}}), false, 0},
        {"COMM after SSND", Form(false, {{"SSND", Ssnd(pcm)}, {"COMM", Comm(1, 4, 16, 8000)}}), true, 4},
        {"SSND size below 8", Form(false, {{"COMM", Comm(1, 4, 16, 8000)}, {"SSND", {0, 0, 0, 0}}}), false, 0},
        {"SSND size past the end", Form(false, {{"COMM", Comm(1, 4, 16, 8000)}, {"SSND", Ssnd(pcm), 0x7FFFFFF0}}), true, 4},
        {"COMM size past the end", Form(true, {{"SSND", Ssnd(pcm)}, {"COMM", Comm(1, 4, 16, 8000, "NONE"), 0xFFFFFFFF}}), true, 4},
        {"COMM cut short", Form(false, {{"SSND", Ssnd(pcm)}, {"COMM", {0, 1, 0, 0}}}), false, 0},
        {"truncated data", truncated, true, 2},
        {"zero channels", Form(false, {{"COMM", Comm(0, 4, 16, 8000)}, {"SSND", Ssnd(pcm)}}), true, 4},
        {"huge channel count", Form(false, {{"COMM", Comm(65535, 1, 32, 8000)}, {"SSND", Ssnd(pcm)}}), true, 0},
        {"huge float channel count", Form(true, {{"COMM", Comm(65535, 1, 64, 8000, "FL64")}, {"SSND", Ssnd(pcm)}}), true, 0},
        {"huge DWVW channel count", Form(true, {{"COMM", Comm(65535, 1, 16, 8000, "DWVW")}, {"SSND", Ssnd(pcm)}}), true, 0},
    };
    // SSND whose data offset points beyond the file.
    {
        // A plain AIFF with four 16-bit mono samples and an 18-byte COMM.
        std::vector<uint8_t> b = Form(false, {{"COMM", Comm(1, 4, 16, 8000)}, {"SSND", Ssnd(pcm)}});
        // SSND header at 12 + 8 + 18: size field, then the offset field.
        const size_t offsetField = 12 + 8 + 18 + 8;
        // Setting the top two bytes of the big-endian offset gives 0x00100000, far beyond the
        // file's end.
        b[offsetField] = 0x00;
        b[offsetField + 1] = 0x10;
        cases.push_back({"data offset past the end", b, false, 0});
    }
    for (const Case& c : cases) {
        const std::string path = dir.File("bad.aiff");
        WriteBytes(path, c.bytes);
        CAiffReader r;
        const int32_t ok = r.Open(path, 0);
        // The table fixes which cases open; "SSND size past the end" still reads its 4 frames, and
        // the huge channel counts open but give 0 frames from 8 bytes of data.
        EXPECT_EQ(ok != 0, c.opens) << c.name;
        if (ok) {
            EXPECT_EQ(ReadAll(r).Frames(), c.frames) << c.name;
        } else {
            // Even after a refused open, Read must return 0 and not touch freed or unset state.
            int16_t left[kMaxBlockFrames], right[kMaxBlockFrames];
            EXPECT_EQ(r.Read(left, right), 0) << c.name;
        }
    }
}

// Random damage to valid files of every layout must never crash or hang
// (run under the sanitizers).
TEST(AiffReader, SurvivesRandomDamage)
{
    TempDir dir;
    const std::vector<int16_t> s = Sine(300, 2, 8000, 440);
    std::vector<int32_t> d(600);
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = s[i] >> 4;
    // One seed for each layout: PCM with an ID3 tag, stereo IMA4, 12-bit DWVW, and five-channel
    // fl32.
    const std::vector<std::vector<uint8_t>> seeds = {
        Form(false, {{"COMM", Comm(2, 300, 16, 8000)}, {"SSND", Ssnd(Pcm16BE(s))}, {"ID3 ", Id3Tag({{"TIT2", "x"}})}}),
        Form(true, {{"COMM", Comm(2, 10, 16, 8000, "ima4")}, {"SSND", Ssnd(std::vector<uint8_t>(68 * 10, 0x5A))}}),
        Form(true, {{"COMM", Comm(2, 300, 12, 8000, "DWVW")}, {"SSND", Ssnd(DwvwEncode(d, 12))}}),
        Form(true, {{"COMM", Comm(5, 60, 32, 8000, "fl32")}, {"SSND", Ssnd(Pcm16BE(s))}}),
    };
    // A fixed seed makes each damaged file reproducible.
    std::mt19937 rng(2024);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> b = seeds[size_t(round) % seeds.size()];
        const int edits = 1 + int(rng() % 6);
        for (int e = 0; e < edits; ++e) {
            const size_t at = rng() % b.size();
            // Each edit overwrites a byte, flips one bit, or truncates the file at the chosen
            // offset.
            switch (rng() % 3) {
            case 0: b[at] = uint8_t(rng()); break;
            case 1: b[at] ^= uint8_t(1u << (rng() % 8)); break;
            // At least one byte is kept, so rng() % b.size() on the next edit never divides by
            // zero.
            default: b.resize(std::max<size_t>(at, 1)); break;
            }
        }
        const std::string path = dir.File("fuzz.aiff");
        WriteBytes(path, b);
        CAiffReader r;
        if (r.Open(path, 0)) {
            const ReadResult got = ReadAll(r);
            // After reading, the position may not exceed the total, whatever the damage.
            EXPECT_LE(r.GetPosition(), r.GetTotal());
            (void)got;
        }
    }
}

TEST(AiffReader, CloseTwiceAndReopen)
{
    TempDir dir;
    const std::string path = dir.File("x.aiff");
    WriteBytes(path, Form(false, {{"COMM", Comm(1, 2, 16, 8000)}, {"SSND", Ssnd(Pcm16BE({7, 8}))}}));
    CAiffReader r;
    // Close before any Open does nothing harmful.
    r.Close();
    ASSERT_EQ(r.Open(path, 0), 1);
    // Opening twice in a row succeeds, and reading then starts from the first sample.
    ASSERT_EQ(r.Open(path, 0), 1);
    EXPECT_EQ(ReadAll(r).samples, (std::vector<int16_t>{7, 8}));
    r.Close();
    r.Close();
    // After Close the reader reports a zero rate and a zero total.
    EXPECT_EQ(r.GetSampleRate(), 0);
    EXPECT_EQ(r.GetTotal(), 0);
}

TEST(AiffReader, FactoryUsesTheAiffReader)
{
    TempDir dir;
    const std::string path = dir.File("x.aif");
    WriteBytes(path, Form(false, {{"COMM", Comm(1, 2, 16, 8000)}, {"SSND", Ssnd(Pcm16BE({7, 8}))}}));
    // The ".aif" extension alone marks the path as an AIFF source.
    EXPECT_EQ(SourceTypeFromPath(path), kSourceAiff);
    ReaderContext context;
    int32_t answer = 1;
    auto reader = CreateReader(context, path, kSourceAiff, 0, true, &answer);
    ASSERT_NE(reader, nullptr);
    // The factory's reader for an AIFF source is a CAiffReader.
    EXPECT_NE(dynamic_cast<CAiffReader*>(reader.get()), nullptr);
    reader->Close();
}

}  // namespace
