/*
 * Checks the DWVW decoder against a reference encoder from test support. A generated signal is
 * encoded, then decoded either in one call or in small uneven pieces, and each sample must come
 * back left-justified in an int32. DwvwInit must run on a state before DwvwDecode. Each decode
 * call reports the bytes it consumed; the caller drops those and keeps the rest, while the state
 * carries a bit offset across calls. Edge tests cover out-of-range widths, a sample cut short, and
 * empty input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "readers/codecs/Dwvw.h"
#include "tests/support/DwvwEncoder.h"

namespace {

// A signal that exercises every delta width: silence, a slow sine, full-scale
// jumps in both directions (deltas of the largest magnitude and wrap-arounds)
// and noise.
std::vector<int32_t> TestSignal(int width, size_t count)
{
    // maxDelta is 2^(width-1), so values span the signed range of width bits; width 8 gives
    // -128..127.
    const int32_t maxDelta = 1 << (width - 1);
    std::vector<int32_t> s;
    // Seeding with the width makes each parameterised run reproducible.
    std::mt19937 rng(width);
    std::uniform_int_distribution<int32_t> any(-maxDelta, maxDelta - 1);
    for (size_t i = 0; i < count; ++i) {
        int32_t v;
        // Blocks of 64 samples cycle through five patterns; 2000 samples make about 31 blocks, so
        // each pattern recurs several times.
        switch ((i / 64) % 5) {
        case 0: v = 0; break;
        case 1: v = static_cast<int32_t>(std::lround((maxDelta - 1) * 0.9 * std::sin(i * 0.05))); break;
        case 2: v = (i & 1) ? maxDelta - 1 : -maxDelta; break;
        case 3: v = (i & 1) ? 0 : -maxDelta; break;
        default: v = any(rng); break;
        }
        s.push_back(v);
    }
    return s;
}

TEST(Dwvw, InitRefusesWidthsOutsideRange)
{
    DwvwState st;
    EXPECT_FALSE(DwvwInit(st, 7));
    EXPECT_FALSE(DwvwInit(st, 25));
    EXPECT_TRUE(DwvwInit(st, 8));
    // Width 8 gives maxDelta 2^7 = 128 and span 2^8 = 256.
    EXPECT_EQ(st.maxModifier, 4);
    EXPECT_EQ(st.maxDelta, 128);
    EXPECT_EQ(st.span, 256);
}

class DwvwRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(DwvwRoundTrip, DecodesWhatTheReferenceEncoderWrote)
{
    const int width = GetParam();
    const std::vector<int32_t> signal = TestSignal(width, 2000);
    const std::vector<uint8_t> bytes = testsupport::DwvwEncode(signal, width);

    // Whole stream in one call.
    {
        DwvwState st;
        ASSERT_TRUE(DwvwInit(st, width));
        // The 16 spare slots let the test confirm that asking for signal.size() samples returns
        // exactly that many.
        std::vector<int32_t> out(signal.size() + 16);
        size_t consumed = 0;
        const size_t n = DwvwDecode(st, bytes.data(), bytes.size(), out.data(), signal.size(), &consumed);
        ASSERT_EQ(n, signal.size());
        // An arithmetic right shift by 32 - width recovers the signed sample; width 16 shifts by
        // 16.
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(out[i] >> (32 - width), signal[i]) << "sample " << i;
        // Justified to the most significant bit.
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(out[i] & ((1 << (32 - width)) - 1), 0);
    }

    // Fed in small uneven pieces with small output blocks: samples straddling
    // a piece boundary are resumed from the carried bit offset.
    {
        DwvwState st;
        ASSERT_TRUE(DwvwInit(st, width));
        std::vector<int32_t> got;
        std::vector<uint8_t> pending;
        size_t next = 0;
        std::mt19937 rng(width * 31);
        // Seven slots match the largest request, 1 + 6.
        int32_t out[7];
        while (got.size() < signal.size()) {
            const size_t piece = 1 + rng() % 5;
            for (size_t k = 0; k < piece && next < bytes.size(); ++k)
                pending.push_back(bytes[next++]);
            size_t consumed = 0;
            // The request is capped at the samples still missing, so the loop never asks past the
            // signal's end.
            const size_t want = std::min<size_t>(1 + rng() % 7, signal.size() - got.size());
            const size_t n = DwvwDecode(st, pending.data(), pending.size(), out, want, &consumed);
            ASSERT_LE(consumed, pending.size());
            // Unconsumed bytes stay in pending and are offered again next call, where the state's
            // bit offset says where decoding resumes.
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(consumed));
            got.insert(got.end(), out, out + n);
            // Once every byte is fed and nothing decodes, the loop stops, so a stalled decoder
            // fails the size check instead of looping forever.
            if (n == 0 && next >= bytes.size())
                break;
        }
        ASSERT_EQ(got.size(), signal.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i] >> (32 - width), signal[i]) << "sample " << i;
    }
}

// These widths run from 8 to 24, the bounds the init test shows are accepted.
INSTANTIATE_TEST_SUITE_P(Widths, DwvwRoundTrip, ::testing::Values(8, 12, 16, 20, 24));

TEST(Dwvw, IncompleteSampleIsNotDecoded)
{
    // One sample of width 16 needing more bits than given: nothing decodes
    // and nothing is consumed.
    const std::vector<uint8_t> bytes = testsupport::DwvwEncode({12345}, 16);
    ASSERT_GE(bytes.size(), 2u);
    DwvwState st;
    ASSERT_TRUE(DwvwInit(st, 16));
    int32_t out[4];
    // Presetting a nonzero value proves the decoder writes 0 rather than leaving the variable
    // alone.
    size_t consumed = 99;
    EXPECT_EQ(DwvwDecode(st, bytes.data(), 1, out, 4, &consumed), 0u);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(st.bitOffset, 0);
    // The same state then decodes the full sample, so the refused attempt left nothing that
    // disturbs the next call.
    EXPECT_EQ(DwvwDecode(st, bytes.data(), bytes.size(), out, 1, &consumed), 1u);
    EXPECT_EQ(out[0] >> 16, 12345);
}

TEST(Dwvw, EmptyInput)
{
    DwvwState st;
    ASSERT_TRUE(DwvwInit(st, 12));
    int32_t out[4];
    // Preset nonzero for the same reason as above.
    size_t consumed = 5;
    EXPECT_EQ(DwvwDecode(st, nullptr, 0, out, 4, &consumed), 0u);
    EXPECT_EQ(consumed, 0u);
}

}  // namespace
