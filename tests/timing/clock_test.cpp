/*
 * Checks the system clock two ways: its wall time must be within two seconds of the C library's
 * epoch seconds, and its steady reading must never decrease over many reads.
 */
#include "timing/clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

TEST(SystemClock, WallTimeIsTheEpochsAndSteadyTimeNeverGoesBack) {
    const timing::Clock& clock = timing::SystemClock();
    const int64_t epochMs = int64_t(std::time(nullptr)) * 1000;
    EXPECT_NEAR(double(clock.WallMs()), double(epochMs), 2000.0);

    int64_t last = clock.SteadyMs();
    for (int i = 0; i < 100000; ++i) {
        const int64_t now = clock.SteadyMs();
        ASSERT_GE(now, last);
        last = now;
    }
}

}  // namespace
