#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "readers/codecs/G72x.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

// A speech-like test signal: two partials, one gliding, and an envelope.
std::vector<int16_t> TestSignal(int frames, double amplitude)
{
    std::vector<int16_t> a = Sine(frames, 1, 8000, 440.0, amplitude * 0.6);
    std::vector<int16_t> b = Sine(frames, 1, 8000, 1330.0, amplitude * 0.4);
    std::vector<int16_t> out(frames);
    for (int i = 0; i < frames; ++i) {
        const double envelope = 0.5 + 0.5 * ((i / 800) % 2);
        out[i] = static_cast<int16_t>((a[i] + b[i] * (i % 3 == 0 ? -1 : 1)) * envelope);
    }
    return out;
}

// Decodes a least-significant-bit-first packed stream, taking the bytes in
// chunks of chunkBytes so that the bit accumulator and the decoder state
// carry over chunk boundaries as they do between blocks of a file.
std::vector<int16_t> DecodePacked(const std::vector<uint8_t>& codes, int bits, G72xRules rules, size_t chunkBytes)
{
    G72xState state;
    G72xReset(state, rules);
    const G72xCodeDecoder decode = G72xDecoderForBits(bits);
    std::vector<int16_t> out;
    uint32_t accumulator = 0;
    int count = 0;
    for (size_t start = 0; start < codes.size(); start += chunkBytes) {
        const size_t end = std::min(codes.size(), start + chunkBytes);
        size_t p = start;
        for (;;) {
            if (count < bits) {
                if (p == end)
                    break;
                accumulator |= static_cast<uint32_t>(codes[p++]) << count;
                count += 8;
            }
            out.push_back(decode(state, accumulator & ((1u << bits) - 1)));
            accumulator >>= bits;
            count -= bits;
        }
    }
    return out;
}

struct Encoded {
    std::vector<uint8_t> codes;     // g726le payload: codes packed LSB first
    std::vector<int16_t> ffmpeg;    // FFmpeg's adpcm_g726le decode of it
};

// Encodes the signal with FFmpeg's g726le encoder and decodes the result
// again with its adpcm_g726le decoder.
Encoded EncodeWithFfmpeg(const TempDir& dir, const std::vector<int16_t>& signal, int bits)
{
    Encoded e;
    const std::string in = dir.File("in.raw");
    const std::string codes = dir.File("codes.g726");
    const std::string out = dir.File("out.raw");
    WriteS16LE(in, signal);
    const std::string size = std::to_string(bits);
    if (Run("ffmpeg -v error -y -f s16le -ar 8000 -ac 1 -i " + Quote(in) + " -c:a g726le -code_size " + size +
            " -f g726le " + Quote(codes) + " 2>&1") != 0)
        return e;
    if (Run("ffmpeg -v error -y -f g726le -code_size " + size + " -ar 8000 -i " + Quote(codes) + " -f s16le " +
            Quote(out) + " 2>&1") != 0)
        return e;
    e.codes = ReadBytes(codes);
    e.ffmpeg = ReadS16LE(out);
    return e;
}

size_t Mismatches(const std::vector<int16_t>& a, const std::vector<int16_t>& b)
{
    size_t n = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        n += a[i] != b[i];
    return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

class G72xBits : public ::testing::TestWithParam<int> {};

}  // namespace

TEST(G72x, ResetValues)
{
    G72xState s;
    G72xReset(s);
    EXPECT_EQ(s.yl, 34816);
    EXPECT_EQ(s.yu, 544);
    EXPECT_EQ(s.dms, 0);
    EXPECT_EQ(s.dml, 0);
    EXPECT_EQ(s.ap, 0);
    EXPECT_EQ(s.td, 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(s.a[i], 0);
        EXPECT_EQ(s.pk[i], 0);
        EXPECT_EQ(s.sr[i], 32);
    }
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(s.b[i], 0);
        EXPECT_EQ(s.dq[i], 32);
    }
    EXPECT_EQ(s.rules, G72xRules::Standard);
}

TEST(G72x, DecoderForEachCodeSize)
{
    EXPECT_EQ(G72xDecoderForBits(3), &G723Decode24);
    EXPECT_EQ(G72xDecoderForBits(4), &G721Decode);
    EXPECT_EQ(G72xDecoderForBits(5), &G723Decode40);
    EXPECT_EQ(G72xDecoderForBits(2), nullptr);
    EXPECT_EQ(G72xDecoderForBits(8), nullptr);
}

// Sample-identical to FFmpeg's adpcm_g726le decoder (the same G.726
// algorithm, codes packed least significant bit first, as in AU files) once
// its two departures from the recommendation are selected; fed whole and in
// odd-sized chunks so codes straddle the chunk boundaries.
TEST_P(G72xBits, IdenticalToFfmpegG726le)
{
    const int bits = GetParam();
    TempDir dir;
    const Encoded e = EncodeWithFfmpeg(dir, TestSignal(4000, 0.6), bits);
    ASSERT_FALSE(e.codes.empty());
    ASSERT_EQ(e.ffmpeg.size(), e.codes.size() * 8 / bits);

    EXPECT_EQ(Mismatches(DecodePacked(e.codes, bits, G72xRules::Ffmpeg, e.codes.size()), e.ffmpeg), 0u);
    for (size_t chunk : {1u, 7u, 576u, 433u})
        EXPECT_EQ(Mismatches(DecodePacked(e.codes, bits, G72xRules::Ffmpeg, chunk), e.ffmpeg), 0u) << chunk;
}

// The standard rules differ from FFmpeg's output on the same stream: the
// two rule sets really are different algorithms.
TEST_P(G72xBits, StandardRulesDifferFromFfmpeg)
{
    const int bits = GetParam();
    TempDir dir;
    const Encoded e = EncodeWithFfmpeg(dir, TestSignal(2000, 0.6), bits);
    ASSERT_FALSE(e.codes.empty());
    EXPECT_GT(Mismatches(DecodePacked(e.codes, bits, G72xRules::Standard, e.codes.size()), e.ffmpeg), 0u);
}

INSTANTIATE_TEST_SUITE_P(CodeSizes, G72xBits, ::testing::Values(3, 4, 5));

// The standard rules against an independent decoder that follows the
// recommendation bit for bit: SoX's G.721 and G.723 24 kbit/s decoders
// (the public reference code of the algorithm), reading the same codes from
// an AU file. Sample-identical, chunked or not.
TEST(G72x, StandardRulesIdenticalToSoxReference)
{
    TempDir dir;
    for (int bits : {3, 4}) {
        const Encoded e = EncodeWithFfmpeg(dir, TestSignal(4000, 0.3), bits);
        ASSERT_FALSE(e.codes.empty());
        std::vector<uint8_t> au;
        PutText(au, ".snd");
        PutBE32(au, 32);
        PutBE32(au, static_cast<uint32_t>(e.codes.size()));
        PutBE32(au, bits == 4 ? 23 : 25);
        PutBE32(au, 8000);
        PutBE32(au, 1);
        PutBE32(au, 0);
        PutBE32(au, 0);
        au.insert(au.end(), e.codes.begin(), e.codes.end());
        const std::string file = dir.File("g72x.au");
        const std::string out = dir.File("sox.raw");
        WriteBytes(file, au);
        ASSERT_EQ(testsupport::Run("sox -D " + Quote(file) + " -t raw -e signed -b 16 -L " + Quote(out) + " 2>&1"), 0);
        const std::vector<int16_t> sox = ReadS16LE(out);
        ASSERT_EQ(sox.size(), e.codes.size() * 8 / bits);

        const std::vector<int16_t> mine = DecodePacked(e.codes, bits, G72xRules::Standard, e.codes.size());
        // The reference wraps a reconstructed signal past 14 bits where we
        // clamp; the test signal stays clear of that.
        for (int16_t s : mine)
            ASSERT_TRUE(s > -32768 && s < 32767);
        EXPECT_EQ(Mismatches(mine, sox), 0u) << bits << " bits";
        EXPECT_EQ(Mismatches(DecodePacked(e.codes, bits, G72xRules::Standard, 5), sox), 0u) << bits << " bits";
    }
}

// Any code stream, however hostile, keeps the state in the recommendation's
// ranges and the output in 16 bits.
TEST(G72x, HostileCodesStayInRange)
{
    for (int bits : {3, 4, 5}) {
        for (G72xRules rules : {G72xRules::Standard, G72xRules::Ffmpeg}) {
            G72xState s;
            G72xReset(s, rules);
            const G72xCodeDecoder decode = G72xDecoderForBits(bits);
            uint32_t seed = 12345;
            const unsigned maxCode = (1u << bits) - 1;
            for (int i = 0; i < 100000; ++i) {
                seed = seed * 1103515245u + 12345u;
                // Long runs of the largest positive code drive the predictor hard.
                const unsigned code = (i / 5000) % 2 ? (maxCode >> 1) : (seed >> 16);
                decode(s, code);
                ASSERT_GE(s.yu, 544);
                ASSERT_LE(s.yu, 5120);
                ASSERT_LE(std::abs(s.a[1]), 12288);
                ASSERT_LE(std::abs(s.a[0]), 15360 - s.a[1]);
                for (int32_t b : s.b)
                    ASSERT_TRUE(b >= -32768 && b <= 32767);
            }
        }
    }
}
