/*
 * Checks WheelZoomCommand against the last rotation: the same rotation sends nothing, and 0 sends
 * Stop unless the last was 0 too. Any other change sends In for positive and Out for negative, so
 * 240 after 120 sends In again.
 */
#include "ui/wheel_zoom.h"

#include <gtest/gtest.h>

namespace {

TEST(WheelZoom, OnlyAChangedRotationSendsAndItsSignPicksTheCommand) {
    struct Case {
        int rotation, last;
        std::optional<ZoomCommand> command;
    } cases[] = {
        {120, 0, ZoomCommand::In},   {-120, 0, ZoomCommand::Out},   {120, 120, std::nullopt},
        {-120, -120, std::nullopt},  {-120, 120, ZoomCommand::Out}, {120, -120, ZoomCommand::In},
        {240, 120, ZoomCommand::In}, {0, 120, ZoomCommand::Stop},   {0, -120, ZoomCommand::Stop},
        {0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rotation << " after " << c.last);
        EXPECT_EQ(WheelZoomCommand(c.rotation, c.last), c.command);
    }
}

}  // namespace
