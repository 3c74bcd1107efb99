#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "readers/codecs/G711.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

// ITU-T G.711 table 2a (mu-law): after inverting the character, bits 6-4
// give the segment e and bits 3-0 the step q; the decoded 14-bit magnitude
// is (2q + 33) x 2^e - 33. Bit 7 of the transmitted character set means
// positive. Our samples carry the 14-bit value in the top bits (x 4).
int MuLawReference(int code)
{
    const int inv = ~code & 0x7F;
    const int e = inv >> 4;
    const int q = inv & 0x0F;
    const int magnitude = ((2 * q + 33) << e) - 33;
    return ((code & 0x80) ? magnitude : -magnitude) * 4;
}

// ITU-T G.711 table 1a (A-law): even bits are inverted on the line; the
// 13-bit magnitude is 2q + 1 in segment 0 and (2q + 33) x 2^(e-1) above it.
// Bit 7 set means positive. Our samples carry it x 8.
int ALawReference(int code)
{
    const int x = code ^ 0x55;
    const int e = (x >> 4) & 0x07;
    const int q = x & 0x0F;
    const int magnitude = e == 0 ? 2 * q + 1 : (2 * q + 33) << (e - 1);
    return ((code & 0x80) ? magnitude : -magnitude) * 8;
}

std::vector<int16_t> FfmpegExpandAll(const std::string& format)
{
    TempDir dir;
    std::vector<uint8_t> codes(256);
    for (int i = 0; i < 256; ++i)
        codes[i] = static_cast<uint8_t>(i);
    WriteBytes(dir.File("codes"), codes);
    const std::string out = dir.File("out.raw");
    if (Run("ffmpeg -v error -y -f " + format + " -ar 8000 -ac 1 -i " + Quote(dir.File("codes")) +
            " -f s16le " + Quote(out) + " 2>&1") != 0)
        return {};
    const std::vector<uint8_t> bytes = ReadBytes(out);
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return samples;
}

}  // namespace

TEST(G711, MuLawAllCodesMatchTheRecommendation)
{
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(G711MuLawExpand(static_cast<uint8_t>(code)), MuLawReference(code)) << "code " << code;
    EXPECT_EQ(G711MuLawExpand(0x80), 32124);
    EXPECT_EQ(G711MuLawExpand(0x00), -32124);
    EXPECT_EQ(G711MuLawExpand(0xFF), 0);
    EXPECT_EQ(G711MuLawExpand(0x7F), 0);
}

TEST(G711, ALawAllCodesMatchTheRecommendation)
{
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(G711ALawExpand(static_cast<uint8_t>(code)), ALawReference(code)) << "code " << code;
    EXPECT_EQ(G711ALawExpand(0xAA), 32256);
    EXPECT_EQ(G711ALawExpand(0x2A), -32256);
    EXPECT_EQ(G711ALawExpand(0xD5), 8);
    EXPECT_EQ(G711ALawExpand(0x55), -8);
}

TEST(G711, TablesEqualTheByteExpansions)
{
    const int16_t* mu = G711MuLawTable();
    const int16_t* a = G711ALawTable();
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(mu[code], G711MuLawExpand(static_cast<uint8_t>(code)));
        EXPECT_EQ(a[code], G711ALawExpand(static_cast<uint8_t>(code)));
    }
}

TEST(G711, AgreesWithFfmpegDecoders)
{
    const std::vector<int16_t> mu = FfmpegExpandAll("mulaw");
    const std::vector<int16_t> a = FfmpegExpandAll("alaw");
    ASSERT_EQ(mu.size(), 256u);
    ASSERT_EQ(a.size(), 256u);
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(G711MuLawExpand(static_cast<uint8_t>(code)), mu[code]) << "mu-law code " << code;
        EXPECT_EQ(G711ALawExpand(static_cast<uint8_t>(code)), a[code]) << "A-law code " << code;
    }
}
