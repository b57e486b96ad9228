/*
 * Drives the playback tools of a real main window with server handle 4 and checks the library
 * calls each click records on the fake. Speed tools set a play speed and leave exactly the clicked
 * tool pressed, showing its tooltip. Frame tools pause, move to a frame and press Pause.
 */
#include <gtest/gtest.h>
#include <wx/toolbar.h>

#include "frame_fixture.h"
#include "ui/control_panel.h"
#include "ui/tool_ids.h"

namespace {

using Calls = std::vector<std::string>;

class Playback : public qstest::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        Connection().serverHandle = 4;
    }

    // A click as the toolbar delivers it: the tool flips, then its command runs.
    Calls Click(int tool) {
        // The fake's call log is cleared first, so only this click's calls are returned; clicking
        // a pressed tool releases it.
        fake::ClearCalls();
        // Speed-bar ids run up to kToolFastForward and frame-bar ids follow, so the id alone picks
        // the bar.
        wxToolBar* bar = tool <= kToolFastForward ? Speed() : m_frame->m_controlPanel->m_frameBar;
        const bool pressed = !bar->GetToolState(tool);
        bar->ToggleTool(tool, pressed);
        bar->OnLeftClick(tool, pressed);
        return fake::Calls();
    }
    wxToolBar* Speed() { return m_frame->m_controlPanel->m_speedBar; }


    // The pressed tools of both toolbars.
    std::vector<int> Pressed() {
        std::vector<int> pressed;
        for (int id = kToolRewind; id <= kToolEnd; ++id) {
            wxToolBar* bar = id <= kToolFastForward ? Speed() : m_frame->m_controlPanel->m_frameBar;
            if (bar->GetToolState(id)) pressed.push_back(id);
        }
        return pressed;
    }
};

TEST_F(Playback, FastForwardAndRewindDoubleWithTheirTooltips) {
    struct Step {
        int tool;
        int speed;
        const char* tooltip;
    } steps[] = {{kToolPause, 0, "Pause Video"},       {kToolFastForward, 200, "4x"},
                 {kToolFastForward, 400, "8x"},        {kToolFastForward, 800, "16x"},
                 {kToolRewind, -200, "-4x"},           {kToolRewind, -400, "-8x"},
                 {kToolFastForward, 200, "4x"},        {kToolPlay, 100, "Play Video"},
                 {kToolRewind, -200, "-4x"},           {kToolReverse, -100, "Reverse Video"},
                 {kToolPause, 0, "Pause Video"},       {kToolPause, 0, "Pause Video"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.tool << " " << step.speed);
        // Three fast-forward clicks from pause send 200, 400 and 800 with tooltips 4x, 8x and 16x.
        // The first rewind restarts at -200, and Play or Reverse send 100 or -100 with their plain
        // help.
        EXPECT_EQ(Click(step.tool), Calls{"QSAPI_SetPlaySpeed(4, " + std::to_string(step.speed) + ")"});
        EXPECT_EQ(Pressed(), std::vector<int>{step.tool}) << "exactly the clicked tool";
        EXPECT_EQ(Speed()->GetToolShortHelp(step.tool), step.tooltip);
    }
    EXPECT_EQ(Speed()->GetToolShortHelp(kToolFastForward), "Fast Forward Video") << "reset after use";
}

TEST_F(Playback, FrameToolsPauseMoveAndPressPause) {
    // The fake reports frame 7 and the clip has 30 frames, so one frame back sets 6, one forward
    // sets 8, and End sets the last index, 29.
    fake::script().currentFrame = 7;
    Connection().frameCount = 30;
    struct Step {
        int tool;
        Calls calls;
    } steps[] = {
        {kToolBegin, {"QSAPI_SetPlaySpeed(4, 0)", "QSAPI_SetFrame(4, 0)"}},
        {kToolFrameDown, {"QSAPI_SetPlaySpeed(4, 0)", "QSAPI_GetFrame(4)", "QSAPI_SetFrame(4, 6)"}},
        {kToolFrameUp, {"QSAPI_SetPlaySpeed(4, 0)", "QSAPI_GetFrame(4)", "QSAPI_SetFrame(4, 8)"}},
        {kToolEnd, {"QSAPI_SetPlaySpeed(4, 0)", "QSAPI_SetFrame(4, 29)"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.tool);
        EXPECT_EQ(Click(step.tool), step.calls);
        EXPECT_EQ(Pressed(), std::vector<int>{kToolPause});
    }
}

TEST_F(Playback, NothingToMoveToStillPausesAndKeepsTheFactor) {
    // Two fast-forward clicks leave factor 4, so the last click doubles it and sends 800. At frame
    // 0 there is no earlier frame and with zero frames End has nowhere to go, yet both clicks
    // still pause.
    Click(kToolFastForward);
    Click(kToolFastForward);
    fake::script().currentFrame = 0;
    EXPECT_EQ(Click(kToolFrameDown), (Calls{"QSAPI_SetPlaySpeed(4, 0)", "QSAPI_GetFrame(4)"}));
    EXPECT_EQ(Pressed(), std::vector<int>{kToolPause});
    Connection().frameCount = 0;
    EXPECT_EQ(Click(kToolEnd), Calls{"QSAPI_SetPlaySpeed(4, 0)"});
    EXPECT_EQ(Pressed(), std::vector<int>{kToolPause});
    EXPECT_EQ(Click(kToolFastForward), Calls{"QSAPI_SetPlaySpeed(4, 800)"})
        << "the frame tools leave the factor as it was";
}

}  // namespace
