/*
 * Tests the AU reader on files built byte by byte. MakeAu writes the magic, five 32-bit header
 * fields in the chosen byte order and zero padding up to the data offset, and PutSample stores
 * each sample in that order. A table of eight encodings pairs how a 16-bit source sample is stored
 * with the sample the reader must give back. The parameterized AuPcm suite crosses that table with
 * both byte orders and 1, 2, 6 and 10 channels. Further tests cover agreement with FFmpeg, the
 * magic variants, header field limits, the encoding search, float clamping, malformed headers,
 * very wide files and the factory's plan.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "readers/AuReader.h"
#include "readers/ReaderFactory.h"
#include "readers/SourceType.h"
#include "readers/codecs/FoldToStereo.h"
#include "readers/codecs/G711.h"
#include "readers/codecs/G72x.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

// The encoding codes as written into the header's fourth field; codes between them, such as 0, 8
// and 24, are expected to be refused.
enum : uint32_t {
    kMuLaw = 1, kLinear8 = 2, kLinear16 = 3, kLinear24 = 4, kLinear32 = 5,
    kFloat = 6, kDouble = 7, kG721 = 23, kG723_24 = 25, kG723_40 = 26, kALaw = 27,
};

struct AuHeader {
    // Sets both the default magic and the byte order of every header field and sample.
    bool bigEndian = true;
    uint32_t encoding = kLinear16;
    uint32_t rate = 8000;
    uint32_t channels = 1;
    uint32_t dataOffset = 32;               // 24 bytes plus an 8-byte annotation
    uint32_t dataSize = 0;                  // filled from the data unless forced
    // When set, dataSize is written as given, so a header can claim more or less data than follows
    // it, or the all-ones unknown size.
    bool forceDataSize = false;
    std::string magic;                      // "" = ".snd" or "dns." by byte order
};

std::vector<uint8_t> MakeAu(const AuHeader& h, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> b;
    // Every header field goes through put32, so a single flag switches the whole header between
    // byte orders.
    auto put32 = [&](uint32_t v) { h.bigEndian ? PutBE32(b, v) : PutLE32(b, v); };
    if (!h.magic.empty())
        b.insert(b.end(), h.magic.begin(), h.magic.end());
    else
        PutText(b, h.bigEndian ? ".snd" : "dns.");
    put32(h.dataOffset);
    put32(h.forceDataSize ? h.dataSize : static_cast<uint32_t>(data.size()));
    put32(h.encoding);
    put32(h.rate);
    put32(h.channels);
    // With the default offset of 32 this appends 8 zero bytes after the 24 written so far; an
    // offset below 24 adds no padding and the data follows at once.
    while (b.size() < h.dataOffset)
        b.push_back(0);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Puts the low `bytes` bytes of v in the file's byte order.
void PutSample(std::vector<uint8_t>& b, uint64_t v, int bytes, bool bigEndian)
{
    for (int i = 0; i < bytes; ++i) {
        // For big-endian the most significant of the kept bytes comes first: v = 0x123456 with 3
        // bytes gives 12 34 56, and little-endian gives 56 34 12.
        const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
        b.push_back(static_cast<uint8_t>(v >> shift));
    }
}

struct Frames {
    std::vector<int16_t> left, right;
    std::vector<int32_t> blocks;  // frames per Read
};

Frames ReadAll(CAuReader& reader)
{
    Frames f;
    std::vector<int16_t> l(kMaxBlockFrames), r(kMaxBlockFrames);
    // The guard caps the loop at 100000 reads, so a reader that never reports the end still lets
    // the test finish.
    for (int guard = 0; guard < 100000; ++guard) {
        // The right buffer is passed only when the output is stereo, matching how mono reads are
        // made elsewhere.
        const int32_t n = reader.Read(l.data(), reader.GetOutputChannels() == 2 ? r.data() : nullptr);
        if (n <= 0)
            break;
        EXPECT_LE(n, kMaxBlockFrames);
        f.blocks.push_back(n);
        f.left.insert(f.left.end(), l.begin(), l.begin() + n);
        if (reader.GetOutputChannels() == 2)
            f.right.insert(f.right.end(), r.begin(), r.begin() + n);
    }
    return f;
}

// Source material: every channel a different sine, plus the extremes.
std::vector<int16_t> Material(int frames, int channels)
{
    std::vector<int16_t> s = Sine(frames, channels, 8000, 310.0, 0.7);
    // Samples are interleaved, so indexes 0 and 1 are frame 0's first two channels (or its first
    // two frames in mono); the size check keeps all three indexes in range.
    if (s.size() >= 4) {
        s[0] = 32767;
        s[1] = -32768;
        s[s.size() - 1] = -1;
    }
    return s;
}

// One encoding of the table: how a 16-bit source sample is stored, and the
// 16-bit sample the reader must give back for those bytes.
struct Encoding {
    const char* name;
    uint32_t code;
    int bytes;
    std::function<void(std::vector<uint8_t>&, int16_t, bool)> put;
    std::function<int16_t(int16_t)> expect;
};

// The value is scaled to the 32-bit range and then shifted right by 16: 0.5 gives 1073741823 >> 16
// = 16383, and -1.0 gives -2147483647 >> 16 = -32768, because the shift rounds down.
int16_t FloatExpectation(double x) { return static_cast<int16_t>(static_cast<int32_t>(x * 2147483647.0) >> 16); }

uint8_t MuLawCodeFor(int16_t s) { return static_cast<uint8_t>(s >> 8); }  // any byte will do: all 256 codes occur

const std::vector<Encoding>& Encodings()
{
    // For s8, (s >> 8) * 256 keeps only the high byte, so -1 reads back as -256 and 300 as 256;
    // for float, 16384 stores as 0.5 and reads back as 16383, one less.
    static const std::vector<Encoding> table = {
        {"mulaw", kMuLaw, 1, [](auto& b, int16_t s, bool) { b.push_back(MuLawCodeFor(s)); },
         [](int16_t s) { return G711MuLawExpand(MuLawCodeFor(s)); }},
        {"alaw", kALaw, 1, [](auto& b, int16_t s, bool) { b.push_back(MuLawCodeFor(s)); },
         [](int16_t s) { return G711ALawExpand(MuLawCodeFor(s)); }},
        {"s8", kLinear8, 1, [](auto& b, int16_t s, bool) { b.push_back(static_cast<uint8_t>(s >> 8)); },
         [](int16_t s) { return static_cast<int16_t>((s >> 8) * 256); }},
        {"s16", kLinear16, 2, [](auto& b, int16_t s, bool be) { PutSample(b, static_cast<uint16_t>(s), 2, be); },
         [](int16_t s) { return s; }},
        // The low byte of 24 and the low half of 32 bits carry noise that must be dropped.
        {"s24", kLinear24, 3,
         [](auto& b, int16_t s, bool be) { PutSample(b, (static_cast<uint32_t>(static_cast<uint16_t>(s)) << 8) | 0xA5, 3, be); },
         [](int16_t s) { return s; }},
        {"s32", kLinear32, 4,
         [](auto& b, int16_t s, bool be) { PutSample(b, (static_cast<uint32_t>(static_cast<uint16_t>(s)) << 16) | 0xBEEF, 4, be); },
         [](int16_t s) { return s; }},
        {"float", kFloat, 4,
         [](auto& b, int16_t s, bool be) { PutSample(b, std::bit_cast<uint32_t>(static_cast<float>(s / 32768.0)), 4, be); },
         [](int16_t s) { return FloatExpectation(static_cast<float>(s / 32768.0)); }},
        {"double", kDouble, 8,
         [](auto& b, int16_t s, bool be) { PutSample(b, std::bit_cast<uint64_t>(s / 32768.0), 8, be); },
         [](int16_t s) { return FloatExpectation(s / 32768.0); }},
    };
    return table;
}

// Six-channel fold written out independently of the implementation.
void FoldSixReference(const int16_t* s, int16_t& l, int16_t& r)
{
    const int c = static_cast<int>(static_cast<float>(s[2] + s[3]) * 0.707f);
    l = static_cast<int16_t>(std::clamp(s[0] + s[4] + c, -32768, 32767));
    r = static_cast<int16_t>(std::clamp(s[1] + s[5] + c, -32768, 32767));
}

struct PcmCase {
    // An index into Encodings(), used so the case can be printed and named.
    size_t encoding;
    bool bigEndian;
    int channels;
};

// Produces names such as s24_be_6ch, so that each of the combinations shows up as a readable test.
std::string CaseName(const ::testing::TestParamInfo<PcmCase>& info)
{
    return std::string(Encodings()[info.param.encoding].name) + (info.param.bigEndian ? "_be_" : "_le_") +
           std::to_string(info.param.channels) + "ch";
}

std::vector<PcmCase> AllPcmCases()
{
    // 8 encodings × 2 byte orders × 4 channel counts give 64 cases.
    std::vector<PcmCase> cases;
    for (size_t e = 0; e < Encodings().size(); ++e)
        for (bool be : {true, false})
            for (int ch : {1, 2, 6, 10})
                cases.push_back({e, be, ch});
    return cases;
}

class AuPcm : public ::testing::TestWithParam<PcmCase> {};

}  // namespace

// Every PCM and G.711 encoding, both byte orders, 1, 2, 6 and 10 channels:
// the samples read back are what was written (as the encoding keeps them),
// six channels folded by the six-channel row, ten reduced to channels 0, 1.
TEST_P(AuPcm, DecodesWhatWasWritten)
{
    const PcmCase& c = GetParam();
    const Encoding& enc = Encodings()[c.encoding];
    // 2600 = 1152 + 1152 + 296, which the block list below checks.
    const int frames = 2600;  // three blocks, the last one partial
    const std::vector<int16_t> src = Material(frames, c.channels);
    std::vector<uint8_t> data;
    for (int16_t s : src)
        enc.put(data, s, c.bigEndian);

    TempDir dir;
    AuHeader h;
    h.bigEndian = c.bigEndian;
    h.encoding = enc.code;
    h.rate = 22050;
    h.channels = static_cast<uint32_t>(c.channels);
    const std::string path = dir.File("x.au");
    WriteBytes(path, MakeAu(h, data));

    CAuReader reader;
    ASSERT_NE(reader.Open(path, 0), 0);
    EXPECT_EQ(reader.GetChannels(), c.channels);
    // Any count above one is reduced to two output channels: six are folded, and ten keep channels
    // 0 and 1.
    EXPECT_EQ(reader.GetOutputChannels(), c.channels == 1 ? 1 : 2);
    EXPECT_EQ(reader.GetSampleRate(), 22050);
    EXPECT_EQ(reader.GetBitsPerSample(), 16);
    // GetTotal counts the data bytes only, without the header.
    EXPECT_EQ(reader.GetTotal(), static_cast<int64_t>(data.size()));

    const Frames f = ReadAll(reader);
    ASSERT_EQ(f.left.size(), static_cast<size_t>(frames));
    EXPECT_EQ(f.blocks, (std::vector<int32_t>{1152, 1152, 296}));
    // When the data ends the position has reached GetTotal.
    EXPECT_EQ(reader.GetPosition(), reader.GetTotal());
    for (int i = 0; i < frames; ++i) {
        // Sized for the largest channel count in the cases, 10.
        int16_t decoded[10] = {};
        for (int ch = 0; ch < c.channels; ++ch)
            decoded[ch] = enc.expect(src[static_cast<size_t>(i) * c.channels + ch]);
        // For 2 and 10 channels the expected pair is simply channels 0 and 1; only 6 channels
        // replace it with the fold.
        int16_t l = decoded[0], r = c.channels > 1 ? decoded[1] : 0;
        if (c.channels == 6)
            FoldSixReference(decoded, l, r);
        ASSERT_EQ(f.left[i], l) << "frame " << i;
        if (c.channels > 1) {
            ASSERT_EQ(f.right[i], r) << "frame " << i;
        }
    }
    // Once the stream is over, a further Read returns 0.
    EXPECT_EQ(reader.Read(std::vector<int16_t>(1152).data(), std::vector<int16_t>(1152).data()), 0);
}

INSTANTIATE_TEST_SUITE_P(Encodings, AuPcm, ::testing::ValuesIn(AllPcmCases()), CaseName);

// Where FFmpeg reads the file (big-endian, one or two channels), its decode
// agrees with ours.
TEST(AuReader, AgreesWithFfmpegOnBigEndianFiles)
{
    TempDir dir;
    // FFmpeg is asked only about these four encodings, in big-endian files of one or two channels.
    for (uint32_t code : {kMuLaw, kALaw, kLinear8, kLinear16}) {
        for (int channels : {1, 2}) {
            const Encoding* enc = nullptr;
            for (const Encoding& e : Encodings())
                if (e.code == code)
                    enc = &e;
            std::vector<uint8_t> data;
            for (int16_t s : Material(3000, channels))
                enc->put(data, s, true);
            AuHeader h;
            h.encoding = code;
            h.channels = static_cast<uint32_t>(channels);
            const std::string path = dir.File(std::string(enc->name) + std::to_string(channels) + ".au");
            WriteBytes(path, MakeAu(h, data));

            // FfmpegDecode gives interleaved samples, so frame i of channel c is samples[i *
            // channels + c].
            const Decoded ref = FfmpegDecode(path);
            ASSERT_EQ(ref.channels, channels) << enc->name;
            CAuReader reader;
            ASSERT_NE(reader.Open(path, 0), 0);
            const Frames f = ReadAll(reader);
            ASSERT_EQ(f.left.size(), ref.Frames()) << enc->name;
            for (size_t i = 0; i < f.left.size(); ++i) {
                ASSERT_EQ(f.left[i], ref.samples[i * channels]) << enc->name << " frame " << i;
                if (channels == 2) {
                    ASSERT_EQ(f.right[i], ref.samples[i * 2 + 1]) << enc->name << " frame " << i;
                }
            }
        }
    }
}

TEST(AuReader, AllFourMagicsAndBothByteOrdersDecodeAlike)
{
    TempDir dir;
    const std::vector<int16_t> src = Material(500, 2);
    std::vector<std::vector<int16_t>> results;
    for (const char* magic : {".snd", "dns.", ".sd\0", "\0ds."}) {
        // A magic starting with '.' (.snd or .sd\0) marks a big-endian file, and dns. or \0ds. a
        // little-endian one.
        const bool big = magic[0] == '.';
        std::vector<uint8_t> data;
        for (int16_t s : src)
            PutSample(data, static_cast<uint16_t>(s), 2, big);
        AuHeader h;
        h.bigEndian = big;
        h.channels = 2;
        // The explicit length keeps the NUL byte inside the magic; building from the pointer alone
        // would stop at it.
        h.magic = std::string(magic, 4);
        const std::string path = dir.File("m.au");
        WriteBytes(path, MakeAu(h, data));
        CAuReader reader;
        ASSERT_NE(reader.Open(path, 0), 0) << h.magic;
        Frames f = ReadAll(reader);
        // Appending right after left lets one vector comparison cover both channels.
        f.left.insert(f.left.end(), f.right.begin(), f.right.end());
        results.push_back(f.left);
    }
    for (const auto& r : results)
        EXPECT_EQ(r, results[0]);
    // 500 stereo frames give 1000 samples across the two channels.
    EXPECT_EQ(results[0].size(), 1000u);
}

TEST(AuReader, UnknownDataSizeRunsToTheEndOfTheFile)
{
    TempDir dir;
    AuHeader h;
    h.dataOffset = 40;
    // The all-ones size is expected to mean that the data runs to the end of the file.
    h.dataSize = 0xFFFFFFFFu;
    h.forceDataSize = true;
    const std::vector<uint8_t> data(2001, 0x11);  // 1000 frames and a stray byte
    const std::string path = dir.File("u.au");
    WriteBytes(path, MakeAu(h, data));
    CAuReader reader;
    ASSERT_NE(reader.Open(path, 0), 0);
    // With an unknown size, the total is the number of bytes after the 40-byte offset: 2001.
    EXPECT_EQ(reader.GetTotal(), 2001);
    const Frames f = ReadAll(reader);
    EXPECT_EQ(f.left.size(), 1000u);  // the trailing partial frame is dropped
    // Two 0x11 bytes read as one big-endian 16-bit sample give 0x1111.
    EXPECT_EQ(f.left[0], 0x1111);
}

TEST(AuReader, SampleRateAndChannelRules)
{
    struct Case {
        uint32_t rate, channels;
        int32_t wantRate, wantChannels, wantOutput;
    };
    // Rates below 1000 or above 100000 fall back to 8000, while 1000 and 100000 are kept; 0
    // channels are reported as 1, and 3 channels give 2 output channels.
    const Case cases[] = {
        {999, 1, 8000, 1, 1},      {1000, 1, 1000, 1, 1},     {100000, 2, 100000, 2, 2},
        {100001, 2, 8000, 2, 2},   {0, 1, 8000, 1, 1},        {0xFFFFFFFFu, 1, 8000, 1, 1},
        {44100, 0, 44100, 1, 1},   {44100, 3, 44100, 3, 2},
    };
    TempDir dir;
    for (const Case& c : cases) {
        AuHeader h;
        h.rate = c.rate;
        h.channels = c.channels;
        const std::string path = dir.File("r.au");
        WriteBytes(path, MakeAu(h, std::vector<uint8_t>(600, 0)));
        CAuReader reader;
        ASSERT_NE(reader.Open(path, 0), 0) << c.rate << "/" << c.channels;
        EXPECT_EQ(reader.GetSampleRate(), c.wantRate) << c.rate;
        EXPECT_EQ(reader.GetChannels(), c.wantChannels) << c.channels;
        EXPECT_EQ(reader.GetOutputChannels(), c.wantOutput) << c.channels;
    }
}

TEST(AuReader, DurationAndBitRate)
{
    TempDir dir;
    AuHeader h;
    h.encoding = kMuLaw;
    const std::string path = dir.File("d.au");
    // 20000 mu-law bytes at 8000 Hz mono last 2.5 s, and the duration is truncated to 2.
    WriteBytes(path, MakeAu(h, std::vector<uint8_t>(20000, 0xFF)));  // 2.5 s
    CAuReader reader;
    ASSERT_NE(reader.Open(path, 0), 0);
    EXPECT_EQ(reader.GetDuration(), 2);
    // The bit rate is bytes / (duration × 125), that is bytes × 8 / (duration × 1000), using the
    // truncated duration: 20000 / 250 = 80 rather than the 64 of the true 2.5 s.
    EXPECT_EQ(reader.GetBitRate(), 20000 / (2 * 125));

    h.encoding = kLinear16;
    h.channels = 2;
    h.rate = 44100;
    WriteBytes(path, MakeAu(h, std::vector<uint8_t>(4000, 0)));  // under a second
    ASSERT_NE(reader.Open(path, 0), 0);
    EXPECT_EQ(reader.GetDuration(), 0);
    // With a duration of 0 the bit rate comes from the format instead: 16 × 2 × 44100 / 1000 =
    // 1411.
    EXPECT_EQ(reader.GetBitRate(), 16 * 2 * 44100 / 1000);
}

TEST(AuReader, SixChannelsClampAtFullScale)
{
    TempDir dir;
    AuHeader h;
    h.channels = 6;
    std::vector<uint8_t> data;
    for (int16_t s : {32767, -32768, 0, 0, 32767, -32768})
        PutSample(data, static_cast<uint16_t>(s), 2, true);
    const std::string path = dir.File("six.au");
    WriteBytes(path, MakeAu(h, data));
    CAuReader reader;
    ASSERT_NE(reader.Open(path, 0), 0);
    int16_t l[kMaxBlockFrames], r[kMaxBlockFrames];
    // The 12 bytes make one six-channel frame; the centre channels are 0, so left sums 32767 twice
    // and right sums -32768 twice, and both clamp.
    ASSERT_EQ(reader.Read(l, r), 1);
    EXPECT_EQ(l[0], 32767);
    EXPECT_EQ(r[0], -32768);
}

TEST(AuReader, EncodingSearch)
{
    TempDir dir;
    // The encoding stands one byte late: 12..15 read 0x00000300 | junk,
    // 13..16 read 3, and rate and channels follow at 17 and 21.
    std::vector<uint8_t> b;
    PutText(b, ".snd");
    PutBE32(b, 40);
    PutBE32(b, 200);
    // This stray byte pushes encoding, rate and channels one byte past their usual places.
    b.push_back(0x7F);
    PutBE32(b, kLinear16);
    PutBE32(b, 16000);
    PutBE32(b, 2);
    while (b.size() < 40)
        b.push_back(0);
    // The data bytes count 0..199, so each 16-bit sample shows exactly which bytes it was built
    // from.
    for (int i = 0; i < 200; ++i)
        b.push_back(static_cast<uint8_t>(i));
    const std::string path = dir.File("s.au");
    WriteBytes(path, b);
    CAuReader reader;
    ASSERT_NE(reader.Open(path, 0), 0);
    EXPECT_EQ(reader.GetSampleRate(), 16000);
    EXPECT_EQ(reader.GetChannels(), 2);
    int16_t l[kMaxBlockFrames], r[kMaxBlockFrames];
    // 200 bytes at 2 bytes × 2 channels per frame make 50 frames.
    ASSERT_EQ(reader.Read(l, r), 50);
    // Bytes 00 01 form left and 02 03 form right in the first frame, which confirms that the data
    // starts at offset 40 despite the shifted fields.
    EXPECT_EQ(l[0], 0x0001);
    EXPECT_EQ(r[0], 0x0203);

    // Twenty positions with values above 27 (0xFF bytes): no encoding.
    std::vector<uint8_t> bad;
    PutText(bad, ".snd");
    PutBE32(bad, 48);
    PutBE32(bad, 0);
    while (bad.size() < 48)
        bad.push_back(0xFF);
    WriteBytes(path, bad);
    EXPECT_EQ(reader.Open(path, 0), 0);
    // This failure is reported as NoEncoding, whereas a plainly stated code of 0, 8 or 24 gives
    // UnsupportedEncoding.
    EXPECT_EQ(reader.LastError(), CAuReader::OpenError::NoEncoding);
}

TEST(AuReader, TenChannelsKeepTheFirstPair)
{
    TempDir dir;
    AuHeader h;
    h.channels = 10;
    h.encoding = kLinear24;
    std::vector<uint8_t> data;
    for (int frame = 0; frame < 3; ++frame)
        for (int ch = 0; ch < 10; ++ch)
            PutSample(data, static_cast<uint32_t>((frame * 100 + ch) << 8), 3, true);
    const std::string path = dir.File("ten.au");
    WriteBytes(path, MakeAu(h, data));
    CAuReader reader;
    ASSERT_NE(reader.Open(path, 0), 0);
    int16_t l[kMaxBlockFrames], r[kMaxBlockFrames];
    ASSERT_EQ(reader.Read(l, r), 3);
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(l[frame], frame * 100);
        EXPECT_EQ(r[frame], frame * 100 + 1);
    }
}

// Float samples beyond full scale are clamped to it; NaN is silence.
TEST(AuReader, FloatsOutsideFullScaleAreClamped)
{
    TempDir dir;
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {2.0, -1.5, 1e30, -1e30, inf, -inf, std::nan(""), 1.0, -1.0, 0.5};
    // NaN maps to 0, 1.0 gives 1.0 × 2147483647 >> 16 = 32767, and 0.5 gives 16383, as
    // FloatExpectation works out; values past ±1 clamp.
    const int16_t expected[] = {32767, -32768, 32767, -32768, 32767, -32768, 0, 32767, -32768, 16383};
    for (bool dbl : {false, true}) {
        AuHeader h;
        h.encoding = dbl ? kDouble : kFloat;
        std::vector<uint8_t> data;
        for (double v : values) {
            if (dbl)
                PutSample(data, std::bit_cast<uint64_t>(v), 8, true);
            else
                PutSample(data, std::bit_cast<uint32_t>(static_cast<float>(v)), 4, true);
        }
        const std::string path = dir.File("f.au");
        WriteBytes(path, MakeAu(h, data));
        CAuReader reader;
        ASSERT_NE(reader.Open(path, 0), 0);
        int16_t l[kMaxBlockFrames];
        ASSERT_EQ(reader.Read(l, nullptr), 10);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(l[i], expected[i]) << (dbl ? "double " : "float ") << values[i];
    }
}

// Malformed headers are refused, or opened and read without stepping
// outside the file or the buffers (the sanitizer build checks the latter).
TEST(AuReader, MalformedHeaders)
{
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool opens;
        CAuReader::OpenError error;
    };
    // Writes the 24-byte big-endian header and then `data` bytes of i × 7, truncated to a byte.
    auto header = [](uint32_t offset, uint32_t size, uint32_t encoding, uint32_t rate, uint32_t channels, size_t data) {
        std::vector<uint8_t> b;
        PutText(b, ".snd");
        PutBE32(b, offset);
        PutBE32(b, size);
        PutBE32(b, encoding);
        PutBE32(b, rate);
        PutBE32(b, channels);
        for (size_t i = 0; i < data; ++i)
            b.push_back(static_cast<uint8_t>(i * 7));
        return b;
    };
    using E = CAuReader::OpenError;
    std::vector<Case> cases = {
        {"empty", {}, false, E::ShortHeader},
        {"short", {'.', 's', 'n', 'd', 0, 0, 0, 24, 0, 0}, false, E::ShortHeader},
        {"23 bytes", [&] { auto b = header(24, 0, 3, 8000, 1, 0); b.pop_back(); return b; }(), false, E::ShortHeader},
        {"bad magic", [&] { auto b = header(24, 10, 3, 8000, 1, 10); b[0] = 'X'; return b; }(), false, E::BadMagic},
        {"offset 23", header(23, 10, 3, 8000, 1, 10), false, E::BadDataOffset},
        {"offset 0", header(0, 10, 3, 8000, 1, 10), false, E::BadDataOffset},
        {"encoding 0", header(24, 10, 0, 8000, 1, 10), false, E::UnsupportedEncoding},
        {"encoding 8", header(24, 10, 8, 8000, 1, 10), false, E::UnsupportedEncoding},
        {"encoding 24", header(24, 10, 24, 8000, 1, 10), false, E::UnsupportedEncoding},
        {"header only", header(24, 0, 3, 8000, 1, 0), true, E::None},
        {"data size past the end", header(24, 100000, 3, 8000, 1, 100), true, E::None},
        {"offset past the end", header(0xFFFFFFF0u, 0xFFFFFFFFu, 3, 8000, 1, 100), true, E::None},
        {"offset past the end, sized", header(1000000, 5000, 3, 8000, 2, 100), true, E::None},
        {"channels 0", header(24, 100, 3, 8000, 0, 100), true, E::None},
        {"channels 100000", header(24, 0xFFFFFFFFu, 7, 8000, 100000, 30000), true, E::None},
        {"channels 100000 sized", header(24, 8000000, 3, 8000, 100000, 1000), true, E::None},
        {"channels 2^32-1", header(24, 100, 3, 8000, 0xFFFFFFFFu, 100), false, E::TooManyChannels},
        {"channels 2^20 doubles (one frame fills the buffer)", header(24, 100, 7, 8000, 1u << 20, 100), true, E::None},
        {"channels 2^20 + 1 doubles", header(24, 100, 7, 8000, (1u << 20) + 1, 100), false, E::TooManyChannels},
        {"G.721 with 3 channels", header(24, 100, 23, 8000, 3, 100), false, E::TooManyChannels},
        {"rate 0", header(24, 100, 1, 0, 1, 100), true, E::None},
        {"odd byte of 16-bit", header(24, 0xFFFFFFFFu, 3, 8000, 1, 1), true, E::None},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File("bad.au");
        WriteBytes(path, c.bytes);
        CAuReader reader;
        const int32_t opened = reader.Open(path, 0);
        EXPECT_EQ(opened != 0, c.opens) << c.name;
        EXPECT_EQ(reader.LastError(), c.error) << c.name;
        // A failed Open must leave the rate at 0 and make Read return 0.
        if (!opened) {
            EXPECT_EQ(reader.GetSampleRate(), 0) << c.name;
            EXPECT_EQ(reader.Read(std::vector<int16_t>(1152).data(), std::vector<int16_t>(1152).data()), 0) << c.name;
            continue;
        }
        // An opened file must report at least 1000 Hz and at least one channel, whatever its
        // header says.
        EXPECT_GE(reader.GetSampleRate(), 1000) << c.name;
        EXPECT_GE(reader.GetChannels(), 1) << c.name;
        const Frames f = ReadAll(reader);
        // At most 200 blocks, so no malformed header makes reading run on without end.
        EXPECT_LE(f.blocks.size(), 200u) << c.name;
        EXPECT_LE(reader.GetPosition(), reader.GetTotal()) << c.name;
    }

    CAuReader reader;
    EXPECT_EQ(reader.Open(dir.File("missing.au"), 0), 0);
    EXPECT_EQ(reader.LastError(), CAuReader::OpenError::CannotOpen);
    // A folder path must fail to open as well.
    EXPECT_EQ(reader.Open(dir.Path().string(), 0), 0);  // a folder
}

TEST(AuReader, HugeChannelCountsShortenTheBlock)
{
    TempDir dir;
    AuHeader h;
    // 100000 channels × 2 bytes make 200000 bytes per frame, so a block holds only kWorkBufferSize
    // / 200000 frames.
    h.channels = 100000;
    std::vector<uint8_t> data;
    for (int frame = 0; frame < 50; ++frame)
        for (int ch = 0; ch < 100000; ++ch)
            PutSample(data, ch < 2 ? static_cast<uint32_t>(frame * 10 + ch) : 0x7777u, 2, true);
    const std::string path = dir.File("wide.au");
    WriteBytes(path, MakeAu(h, data));
    CAuReader reader;
    ASSERT_NE(reader.Open(path, 0), 0);
    EXPECT_EQ(reader.BlockFrames(), CAuReader::kWorkBufferSize / 200000);
    const Frames f = ReadAll(reader);
    ASSERT_EQ(f.left.size(), 50u);
    EXPECT_EQ(f.blocks[0], CAuReader::kWorkBufferSize / 200000);
    for (int frame = 0; frame < 50; ++frame) {
        EXPECT_EQ(f.left[frame], frame * 10);
        EXPECT_EQ(f.right[frame], frame * 10 + 1);
    }
}

TEST(AuReader, ContractBehaviour)
{
    TempDir dir;
    AuHeader h;
    const std::string path = dir.File("c.au");
    WriteBytes(path, MakeAu(h, std::vector<uint8_t>(100, 1)));
    CAuReader reader;
    // Closing a reader that was never opened, and doing it twice, must be accepted.
    reader.Close();
    reader.Close();
    ASSERT_NE(reader.Open(path, 0), 0);
    ASSERT_NE(reader.Open(path, 0), 0);  // opening again closes the first
    EXPECT_EQ(reader.HasAudio(), 1);
    TagSet tags;
    tags.title = "kept";
    // GetTags returns 0 and leaves the caller's tags as they were.
    EXPECT_EQ(reader.GetTags(tags), 0);
    EXPECT_EQ(tags.title, "kept");
    int16_t l[kMaxBlockFrames];
    // 100 bytes of 16-bit mono make 50 frames.
    EXPECT_EQ(reader.Read(l, nullptr), 50);
    reader.Close();
    // After Close the total and channel count read 0, and Read gives nothing.
    EXPECT_EQ(reader.GetTotal(), 0);
    EXPECT_EQ(reader.GetChannels(), 0);
    EXPECT_EQ(reader.Read(l, nullptr), 0);
}

TEST(AuReader, FactoryPlanTriesItFirstForAuFiles)
{
    const ReaderPlanEntry* plan = FindReaderPlan(kSourceAu);
    ASSERT_NE(plan, nullptr);
    ASSERT_NE(plan->first, nullptr);
    // The AU plan has only a first reader factory and no second entry.
    EXPECT_EQ(plan->second, nullptr);
    const std::unique_ptr<CAudioReader> reader = plan->first();
    EXPECT_NE(dynamic_cast<CAuReader*>(reader.get()), nullptr);
    // An upper-case .SND extension also maps to the AU source type.
    EXPECT_EQ(SourceTypeFromPath("/music/Old.SND"), kSourceAu);
}
