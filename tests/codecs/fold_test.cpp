/*
 * Checks FoldToStereo, which turns one frame of interleaved int16 channels into a left and right
 * sample. Expected rows are built from one 8-value frame: channels added to one side, plus a
 * centre sum scaled by 0.707 and added to both. Counts 1, 2 and above 8 give the first two values
 * unchanged. Sums beyond int16 range must clamp.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "readers/codecs/FoldToStereo.h"

namespace {

struct FoldCase {
    int channels;
    int16_t left;
    int16_t right;
};

int Centre(int sum) { return static_cast<int>(static_cast<float>(sum) * 0.707f); }

}  // namespace

TEST(FoldToStereo, EveryChannelCountByItsRow)
{
    // No row here reaches the clamp; with 6 channels left is 1000 + 500 + 2403 = 3903 and right is
    // -2000 - 600 + 2403 = -197.
    const int16_t s[8] = {1000, -2000, 3000, 400, 500, -600, 700, 800};
    const FoldCase cases[] = {
        {1, s[0], s[1]},
        {2, s[0], s[1]},
        {3, static_cast<int16_t>(s[0] + Centre(s[2])), static_cast<int16_t>(s[1] + Centre(s[2]))},
        {4, static_cast<int16_t>(s[0] + s[2]), static_cast<int16_t>(s[1] + s[3])},
        {5, static_cast<int16_t>(s[0] + s[3] + Centre(s[2])), static_cast<int16_t>(s[1] + s[4] + Centre(s[2]))},
        {6, static_cast<int16_t>(s[0] + s[4] + Centre(s[2] + s[3])),
         static_cast<int16_t>(s[1] + s[5] + Centre(s[2] + s[3]))},
        {7, static_cast<int16_t>(s[0] + s[4] + Centre(s[2] + s[3] + s[6])),
         static_cast<int16_t>(s[1] + s[5] + Centre(s[2] + s[3] + s[6]))},
        {8, static_cast<int16_t>(s[0] + s[4] + s[6] + Centre(s[2] + s[3])),
         static_cast<int16_t>(s[1] + s[5] + s[7] + Centre(s[2] + s[3]))},
        {9, s[0], s[1]},
        {100000, s[0], s[1]},
    };
    for (const FoldCase& c : cases) {
        int16_t l = 0, r = 0;
        FoldToStereo(c.channels, s, &l, &r);
        EXPECT_EQ(l, c.left) << c.channels << " channels";
        EXPECT_EQ(r, c.right) << c.channels << " channels";
    }
}

TEST(FoldToStereo, CentreTermTruncatesTowardZero)
{
    // 3 x 0.707 = 2.121 -> 2, and -3 x 0.707 -> -2.
    const int16_t up[8] = {0, 0, 3};
    const int16_t down[8] = {0, 0, -3};
    int16_t l, r;
    FoldToStereo(3, up, &l, &r);
    EXPECT_EQ(l, 2);
    EXPECT_EQ(r, 2);
    FoldToStereo(3, down, &l, &r);
    EXPECT_EQ(l, -2);
    EXPECT_EQ(r, -2);
}

TEST(FoldToStereo, ClampsAtFullScale)
{
    // With channel 0 at 32767, every left sum for 3 to 8 channels has only non-negative extra
    // terms and exceeds 32767, so it clamps.
    const int16_t loud[8] = {32767, -32768, 32767, 32767, 32767, -32768, 32767, -32768};
    for (int channels = 3; channels <= 8; ++channels) {
        int16_t l, r;
        FoldToStereo(channels, loud, &l, &r);
        EXPECT_EQ(l, 32767) << channels;
        // Only 4 channels has no centre term, which makes its right side an exact sum.
        if (channels == 4) {
            EXPECT_EQ(r, -1) << channels;  // -32768 + 32767 fits
        }
    }
    // All channels at the minimum push every sum below -32768; for 4 channels, -65536 clamps to
    // -32768.
    const int16_t low[8] = {-32768, -32768, -32768, -32768, -32768, -32768, -32768, -32768};
    for (int channels = 3; channels <= 8; ++channels) {
        int16_t l, r;
        FoldToStereo(channels, low, &l, &r);
        EXPECT_EQ(l, -32768) << channels;
        EXPECT_EQ(r, -32768) << channels;
    }
}
