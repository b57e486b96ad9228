/*
 * Checks that RemapOption gives 2 only for a controls value of at least 600 together with a depth
 * of 32, and 0 when either is missing; the 599 case pins the bound at 600.
 */
#include <gtest/gtest.h>

#include "app/qstolm_app.h"

namespace {

TEST(RemapOption, AlphaDrawingNeedsCurrentControlsAndA32BitDisplay) {
    struct Case {
        int controls, depth, expected;
    } cases[] = {{600, 32, 2}, {610, 32, 2}, {600, 24, 0}, {599, 32, 0}, {580, 16, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.controls << " " << c.depth);
        EXPECT_EQ(RemapOption(c.controls, c.depth), c.expected);
    }
}

}  // namespace
