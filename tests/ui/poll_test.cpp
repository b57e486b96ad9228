// The main window's triggers: the poll timer, the poll request and resizing,
// with the recording fake and command files next to this test program.
#include <gtest/gtest.h>
#include <wx/panel.h>
#include <wx/statusbr.h>

#include <regex>

#include "brand_expectations.h"
#include "frame_fixture.h"
#include "ui/library_window.h"
#include "ui/video_panel.h"

namespace {

using namespace std::chrono_literals;

const char* kLiveCommand = "1\nsrv\n3\n0\n0\n\n\n\n\nop\npw\n";

class Polling : public qstest::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        Connection().serverHandle = 1;
        fake::script().initHandles = {2};
        m_video = new wxPanel(m_frame->m_videoPanel, wxID_ANY, wxDefaultPosition, wxSize(10, 10));
        fake::script().window = NativeHandle(m_video);
    }
    wxString Field(int i) const { return m_frame->GetStatusBar()->GetStatusText(i); }

    wxPanel* m_video = nullptr;
};

TEST_F(Polling, TheTimerHandlesACommandFileAndUpdatesTheView) {
    WriteCommand(kLiveCommand);
    ASSERT_TRUE(qstest::PumpUntil([] { return !CommandWaiting(); }, 2s));
    EXPECT_EQ(fake::Calls().back(), "QSAPI_StreamMultiCamera(2, {103}, 1)");

    ASSERT_TRUE(qstest::PumpUntil([&] { return m_frame->GetStatusBar()->GetFieldsCount() == 2; }));
    EXPECT_EQ(Field(0), "") << "the camera has sent no frame yet";
    // Under another brand the label runs on with the date and time.
    const std::string trailing = Field(1).utf8_string();
    EXPECT_TRUE(std::regex_match(
        trailing,
        std::regex(std::string(kStatusLabel) +
                   (EXPECT_OWN_BRAND ? "" : " \\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d"))))
        << trailing;
    EXPECT_EQ(m_video->GetSize(), m_frame->GetClientSize())
        << "the video window takes the client area";
    EXPECT_EQ(m_video->GetPosition(), wxPoint(0, 0));

    m_frame->SetSize(m_frame->GetSize() + wxSize(80, 60));
    EXPECT_TRUE(qstest::PumpUntil([&] { return m_video->GetSize() == m_frame->GetClientSize(); }))
        << "and follows it on every resize";
}

// The window on a clock that moves only when the test says.
class DrivenPolling : public Polling {
protected:
    const timing::Clock& FrameClock() override { return m_clock; }
    qstest::DrivenClock m_clock;
};

TEST_F(DrivenPolling, APollRequestPollsOnlyWhenTheLastPollIsOld) {
    wxCommandEvent request(EVT_POLL_REQUEST);
    m_clock.Advance(260);
    m_frame->ProcessWindowEvent(request);  // a poll that finds nothing
    WriteCommand(kLiveCommand);
    m_clock.Advance(10);
    m_frame->ProcessWindowEvent(request);  // soon after it: too early
    EXPECT_TRUE(CommandWaiting());
    EXPECT_TRUE(fake::Calls().empty());

    m_clock.Advance(250);
    m_frame->ProcessWindowEvent(request);
    EXPECT_FALSE(CommandWaiting());
    EXPECT_EQ(m_frame->GetStatusBar()->GetFieldsCount(), 2) << "the view is updated after the poll";
}

TEST_F(Polling, ResizingBeforeAnyConnectionTouchesNoVideoWindow) {
    const wxSize client = m_frame->GetClientSize() + wxSize(50, 50);
    m_frame->SetClientSize(client);
    // The resize has been handled once the panels are laid out for it.
    ASSERT_TRUE(qstest::PumpUntil([&] { return m_frame->m_videoPanel->GetSize() == client; }));
    EXPECT_EQ(m_video->GetSize(), wxSize(10, 10));
}

}  // namespace
