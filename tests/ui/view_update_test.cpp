// The per-poll view update, driven by command files as a host writes them.
#include <gtest/gtest.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include <memory>

#include "brand_expectations.h"
#include "frame_fixture.h"
#include "ui/control_panel.h"
#include "ui/tool_ids.h"
#include "ui/video_panel.h"

namespace {

using namespace std::chrono_literals;

// The window on a driven clock: a poll runs when the test moves time on.
class ViewUpdate : public qstest::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        fake::script().ptzCameras = {103};
    }
    const timing::Clock& FrameClock() override { return m_clock; }

    // Hands a command to the running window and waits until it is handled and shown.
    void Send(const std::string& mode, const std::string& cameras) {
        WriteCommand(mode + "\nsrv\n" + cameras +
                     "\n0\n0\n08/10/2015\n13:45:00\n08/10/2015\n13:46:00\nop\npw\n");
        m_clock.Advance(kPollIntervalMs);
        ASSERT_TRUE(qstest::PumpUntil([] { return !CommandWaiting(); }, 3s));
        const int fields = static_cast<int>(Connection().cameraTable.size()) + 1;
        ASSERT_TRUE(qstest::PumpUntil([&] { return StatusBar()->GetFieldsCount() == fields; }));
    }
    wxStatusBar* StatusBar() const { return m_frame->GetStatusBar(); }
    bool PanelShown() const { return m_frame->GetSizer()->IsShown(m_frame->m_controlPanel); }
    bool PlayPressed() const {
        return m_frame->m_controlPanel->m_speedBar->GetToolState(kToolPlay);
    }
    // One poll, as soon as the clock allows it, with the view update after it.
    void PollNow() {
        m_clock.Advance(kPollIntervalMs);
        wxCommandEvent request(EVT_POLL_REQUEST);
        m_frame->ProcessWindowEvent(request);
    }

    static constexpr int kPollIntervalMs = 250;
    qstest::DrivenClock m_clock;
};

TEST_F(ViewUpdate, SearchShowsThePlaybackPanelWithPlayPressedAndLiveHidesIt) {
    fake::script().searchTotal = 120;
    Send("2", "3,4");
    EXPECT_TRUE(PanelShown());
    EXPECT_TRUE(PlayPressed());
    EXPECT_FALSE(m_frame->m_videoPanel->m_ptzEnabled);
    EXPECT_EQ(StatusBar()->GetStatusText(2), "Downloaded 0 of 120");

    const QSAPI_SearchFrameEvent frame{103};
    fake::RaiseEvent(QSAPI_EVENT_SEARCH_FRAME, 0, &frame);
    PollNow();
    EXPECT_EQ(StatusBar()->GetStatusText(2), "Downloaded 1 of 120");

    Send("1", "3");
    EXPECT_FALSE(PanelShown());
    EXPECT_FALSE(PlayPressed());
    EXPECT_TRUE(m_frame->m_videoPanel->m_ptzEnabled) << "a single live PTZ camera";
}

TEST_F(ViewUpdate, MousePtzOnlyForOneLivePtzCamera) {
    Send("1", "3,4");
    EXPECT_FALSE(m_frame->m_videoPanel->m_ptzEnabled);
    Send("1", "4");
    EXPECT_FALSE(m_frame->m_videoPanel->m_ptzEnabled);
    Send("1", "3");
    EXPECT_TRUE(m_frame->m_videoPanel->m_ptzEnabled);
}

TEST_F(ViewUpdate, FieldsPerCameraAndTheFirstBlankUntilItsFirstFrame) {
    Send("1", "3,4");
    ASSERT_EQ(StatusBar()->GetFieldsCount(), 3);
    EXPECT_EQ(StatusBar()->GetStatusText(0), "") << "the first camera is silent";
    EXPECT_TRUE(StatusBar()->GetStatusText(2).StartsWith(kStatusLabel));

    const QSAPI_LiveFrameEvent frame{103, 1439214309};
    fake::RaiseEvent(QSAPI_EVENT_LIVE_FRAME, 0, &frame);
    EXPECT_TRUE(StatusBar()->GetStatusText(0).StartsWith("Camera 103 "));
    PollNow();
    PollNow();
    EXPECT_TRUE(StatusBar()->GetStatusText(0).StartsWith("Camera 103 ")) << "no longer blanked";
}

TEST_F(ViewUpdate, AnEmptyTableLeavesOneFieldWithTheProductLabel) {
    Send("1", "");
    ASSERT_EQ(StatusBar()->GetFieldsCount(), 1);
    EXPECT_TRUE(StatusBar()->GetStatusText(0).StartsWith(kStatusLabel));
    EXPECT_EQ(StatusBar()->GetStatusText(0).length() > wxString(kStatusLabel).length(),
              !EXPECT_OWN_BRAND)
        << "another brand shows the date and time after its name";
}

// Counts the paints a window gets.
std::shared_ptr<int> CountPaints(wxWindow* window) {
    const auto paints = std::make_shared<int>(0);
    window->Bind(wxEVT_PAINT, [paints](wxPaintEvent& event) {
        ++*paints;
        event.Skip();
    });
    return paints;
}

// Polls that find nothing new ask the status bar for no drawing: setting its
// fields again would lay it out and paint it four times a second while idle.
TEST_F(ViewUpdate, PollsThatChangeNothingLeaveTheStatusBarUndrawn) {
    fake::script().searchTotal = 120;  // a search's last field holds still under any brand
    Send("2", "3,4");
    const auto paints = CountPaints(StatusBar());
    const auto markerPaints = CountPaints(m_frame->m_videoPanel);
    // A repaint asked for now is drawn in the same cycle as, or after, any
    // asked for before it.
    const auto awaitDrawn = [&] {
        const int before = *markerPaints;
        m_frame->m_videoPanel->Refresh();
        ASSERT_TRUE(qstest::PumpUntil([&] { return *markerPaints > before; }));
    };
    awaitDrawn();  // the command's own texts are drawn
    *paints = 0;
    for (int i = 0; i < 4; ++i) PollNow();
    awaitDrawn();
    EXPECT_EQ(*paints, 0) << "four polls with nothing new";

    m_frame->SetStatusText("Changed", 0);
    EXPECT_TRUE(qstest::PumpUntil([&] { return *paints > 0; })) << "a new text is drawn";
}

}  // namespace
