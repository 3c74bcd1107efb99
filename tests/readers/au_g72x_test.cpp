#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/AuReader.h"
#include "readers/codecs/G72x.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

uint32_t EncodingFor(int bits) { return bits == 4 ? 23 : (bits == 3 ? 25 : 26); }

std::vector<int16_t> Speechy(int frames)
{
    std::vector<int16_t> a = Sine(frames, 1, 8000, 523.0, 0.18);
    std::vector<int16_t> b = Sine(frames, 1, 8000, 1870.0, 0.12);
    for (int i = 0; i < frames; ++i)
        a[i] = static_cast<int16_t>((a[i] + ((i / 400) % 2 ? b[i] : -b[i])) * (1 + (i / 1000) % 2) / 2);
    return a;
}

// FFmpeg's g726le payload packs codes least significant bit first, exactly
// as AU files store G.721/G.723 data, so it goes into the file unchanged.
struct G72xFile {
    std::string path;
    std::vector<uint8_t> codes;
    std::vector<int16_t> ffmpeg;  // FFmpeg's adpcm_g726le decode of the codes
};

G72xFile MakeFile(const TempDir& dir, int bits, int frames)
{
    G72xFile f;
    const std::string in = dir.File("in.raw");
    const std::string codes = dir.File("codes.g726");
    const std::string out = dir.File("ffmpeg.raw");
    WriteS16LE(in, Speechy(frames));
    const std::string size = std::to_string(bits);
    EXPECT_EQ(Run("ffmpeg -v error -y -f s16le -ar 8000 -ac 1 -i " + Quote(in) + " -c:a g726le -code_size " + size +
                  " -f g726le " + Quote(codes) + " 2>&1"),
              0);
    EXPECT_EQ(Run("ffmpeg -v error -y -f g726le -code_size " + size + " -ar 8000 -i " + Quote(codes) + " -f s16le " +
                  Quote(out) + " 2>&1"),
              0);
    f.codes = ReadBytes(codes);
    f.ffmpeg = ReadS16LE(out);

    std::vector<uint8_t> au;
    PutText(au, ".snd");
    PutBE32(au, 32);
    PutBE32(au, static_cast<uint32_t>(f.codes.size()));
    PutBE32(au, EncodingFor(bits));
    PutBE32(au, 8000);
    PutBE32(au, 1);
    PutBE32(au, 0);
    PutBE32(au, 0);
    au.insert(au.end(), f.codes.begin(), f.codes.end());
    f.path = dir.File("g72x-" + size + ".au");
    WriteBytes(f.path, au);
    return f;
}

std::vector<int16_t> ReadLeft(CAuReader& reader, std::vector<int32_t>* blocks = nullptr)
{
    std::vector<int16_t> out;
    int16_t l[kMaxBlockFrames], r[kMaxBlockFrames];
    for (;;) {
        const int32_t n = reader.Read(l, r);
        if (n <= 0)
            break;
        if (blocks)
            blocks->push_back(n);
        out.insert(out.end(), l, l + n);
    }
    return out;
}

class AuG72x : public ::testing::TestWithParam<int> {};

}  // namespace

// A stream of three blocks (the codes of one block end exactly on a byte,
// so the accumulator and decoder state carry across the block boundaries)
// reads sample for sample as FFmpeg's adpcm_g726le decodes it, once the
// reader is told to follow FFmpeg's arithmetic.
TEST_P(AuG72x, IdenticalToFfmpegAcrossBlocks)
{
    const int bits = GetParam();
    TempDir dir;
    const G72xFile f = MakeFile(dir, bits, 3000);
    ASSERT_EQ(f.ffmpeg.size(), 3000u);

    CAuReader reader;
    reader.SetG72xRules(G72xRules::Ffmpeg);
    ASSERT_NE(reader.Open(f.path, 0), 0);
    EXPECT_EQ(reader.GetChannels(), 1);
    EXPECT_EQ(reader.GetTotal(), static_cast<int64_t>(f.codes.size()));
    EXPECT_EQ(reader.GetBitRate(), bits * 8);
    std::vector<int32_t> blocks;
    const std::vector<int16_t> got = ReadLeft(reader, &blocks);
    EXPECT_EQ(blocks, (std::vector<int32_t>{1152, 1152, 696}));
    EXPECT_EQ(got, f.ffmpeg);
}

// With the default (standard) rules the reader gives what the codec gives
// for the whole stream decoded at once.
TEST_P(AuG72x, StandardRulesMatchOneDecodeOfTheWholeStream)
{
    const int bits = GetParam();
    TempDir dir;
    const G72xFile f = MakeFile(dir, bits, 3000);
    G72xState state;
    G72xReset(state);
    const G72xCodeDecoder decode = G72xDecoderForBits(bits);
    std::vector<int16_t> whole;
    uint64_t acc = 0;
    int count = 0;
    for (uint8_t byte : f.codes) {
        acc |= static_cast<uint64_t>(byte) << count;
        count += 8;
        while (count >= bits) {
            whole.push_back(decode(state, static_cast<unsigned>(acc & ((1u << bits) - 1))));
            acc >>= bits;
            count -= bits;
        }
    }
    CAuReader reader;
    ASSERT_NE(reader.Open(f.path, 0), 0);
    EXPECT_EQ(ReadLeft(reader), whole);
}

INSTANTIATE_TEST_SUITE_P(CodeSizes, AuG72x, ::testing::Values(3, 4, 5));

// G.721 and G.723 24 kbit/s through the reader with the standard rules,
// against SoX's reference-code decoder reading the same file.
TEST(AuG72xReference, StandardRulesIdenticalToSox)
{
    TempDir dir;
    for (int bits : {3, 4}) {
        const G72xFile f = MakeFile(dir, bits, 3000);
        const std::string out = dir.File("sox.raw");
        ASSERT_EQ(testsupport::Run("sox -D " + Quote(f.path) + " -t raw -e signed -b 16 -L " + Quote(out) + " 2>&1"), 0);
        CAuReader reader;
        ASSERT_NE(reader.Open(f.path, 0), 0);
        EXPECT_EQ(ReadLeft(reader), ReadS16LE(out)) << bits << " bits";
    }
}

// Two channels: two codes per frame, left then right, through one decoder.
TEST(AuG72xReference, StereoTakesTwoCodesPerFrameThroughOneState)
{
    TempDir dir;
    const G72xFile mono = MakeFile(dir, 4, 2400);
    std::vector<uint8_t> au;
    PutText(au, "dns.");
    PutLE32(au, 24);
    PutLE32(au, static_cast<uint32_t>(mono.codes.size()));
    PutLE32(au, 23);
    PutLE32(au, 8000);
    PutLE32(au, 2);
    au.insert(au.end(), mono.codes.begin(), mono.codes.end());
    const std::string path = dir.File("stereo.au");
    WriteBytes(path, au);

    G72xState state;
    G72xReset(state);
    std::vector<int16_t> sequence;
    for (uint8_t byte : mono.codes) {
        sequence.push_back(G721Decode(state, byte & 0x0F));
        sequence.push_back(G721Decode(state, byte >> 4));
    }
    CAuReader reader;
    ASSERT_NE(reader.Open(path, 0), 0);
    EXPECT_EQ(reader.GetOutputChannels(), 2);
    std::vector<int16_t> interleaved;
    int16_t l[kMaxBlockFrames], r[kMaxBlockFrames];
    int32_t n;
    while ((n = reader.Read(l, r)) > 0)
        for (int32_t i = 0; i < n; ++i) {
            interleaved.push_back(l[i]);
            interleaved.push_back(r[i]);
        }
    EXPECT_EQ(interleaved, sequence);
}
