/*
 * Tests the speed factor arithmetic. A factor doubles in its own direction and restarts at plus or
 * minus 2 from 0, from 1 or -1, or on a change of direction. It stops at the library's maximum
 * speed, and its tooltip shows twice the factor.
 */
#include "ui/playback_speed.h"

#include <gtest/gtest.h>

namespace {

TEST(PlaybackSpeed, FastForwardAndRewindDoubleInTheirOwnDirectionOnly) {
    struct Case {
        int from, forward, rewind;
    } cases[] = {{0, 2, -2},  {1, 2, -2},  {-1, 2, -2}, {2, 4, -2},
                 {4, 8, -2},  {-2, 2, -4}, {-4, 2, -8}, {8, 16, -2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(NextFastForwardFactor(c.from), c.forward);
        EXPECT_EQ(NextRewindFactor(c.from), c.rewind);
    }
}

TEST(PlaybackSpeed, DoublingStopsAtTheLargestSpeedTheLibraryAccepts) {
    int forward = 0, rewind = 0;
    for (int press = 0; press < 40; ++press) {
        forward = NextFastForwardFactor(forward);
        rewind = NextRewindFactor(rewind);
        // Factors are compared as hundredths of the library's speed, so the factor times 100 must
        // stay within its maximum after any number of presses.
        ASSERT_LE(forward * 100, QSAPI_MAX_PLAY_SPEED);
        ASSERT_GE(rewind * 100, -QSAPI_MAX_PLAY_SPEED);
    }
    EXPECT_EQ(forward, kMaxPlayFactor);
    EXPECT_EQ(rewind, -kMaxPlayFactor);
}

TEST(PlaybackSpeed, TooltipShowsTwiceTheFactor) {
    EXPECT_EQ(FactorTooltip(2), "4x");
    EXPECT_EQ(FactorTooltip(8), "16x");
    EXPECT_EQ(FactorTooltip(-2), "-4x");
}

}  // namespace
