/*
 * Checks that platform::MillisecondClock advances by at least the 30 ms slept and by far less than
 * ten seconds.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(MillisecondClock, CountsMilliseconds) {
    const uint32_t before = platform::MillisecondClock();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const uint32_t elapsed = platform::MillisecondClock() - before;  // modulo 2^32, like callers
    EXPECT_GE(elapsed, 30u);
    EXPECT_LT(elapsed, 10000u);
}

}  // namespace
