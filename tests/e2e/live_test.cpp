// Live video as a host asks for it: four cameras, one camera given twice in
// a wide window, a wrong password, and the server going away while video plays.
#include <wx/msgdlg.h>

#include <algorithm>
#include <regex>

#include "intake/connection_state.h"
#include "ui/video_panel.h"
#include "viewer_fixture.h"
#include "wx_dialogs.h"
#include "wx_screenshot.h"
#include "wx_wait.h"

namespace qstest {
namespace {

const Command kFourLive{1, "1,2,3,4"};

// Whether the shown part of the shot holds one 4:3 picture in each half, at
// the full height and centred between black bars, the same picture in both.
bool OnePictureTwiceSideBySide(const wxImage& shot, const wxSize& shown) {
    const int h = shown.y, m = 3;
    const auto [left, right] = SideBySidePictures(shown);
    const wxRect pictures[] = {wxRect(left).Deflate(m), wxRect(right).Deflate(m)};
    // Looked at below the tiles' labels, which sit at their top right.
    const wxRect bars[] = {
        {m, h / 4, left.x - 2 * m, h / 2},
        {left.GetRight() + 1 + m, h / 4, right.x - left.GetRight() - 1 - 2 * m, h / 2}};
    for (const wxRect& r : pictures)
        if (BlackShare(shot, r) > 0.25) return false;
    for (const wxRect& r : bars)
        if (BlackShare(shot, r) < 0.99) return false;
    return MeanDifference(shot, pictures[0], pictures[1]) < 1;
}

class Live : public ViewerTest {
protected:
    void ShowFourLive() {
        Send(kFourLive);
        ShowsFourLive();
    }

    void ShowsFourLive() {
        ASSERT_TRUE(PumpUntil([&] { return LiveFieldsShowTimes(4); }, 10s))
            << Field(0) << " | " << Field(1) << " | " << Field(2) << " | " << Field(3);
        ASSERT_TRUE(PumpUntil([&] { return FourDistinctScenes(VideoShot()); }, 10s));
    }

    // Time from writing a command to the viewer deleting it.
    std::chrono::milliseconds Lifetime(const Command& command) {
        const auto written = std::chrono::steady_clock::now();
        Send(command);
        EXPECT_TRUE(PumpUntil([] { return !CommandWaiting(); }, 5s));
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - written);
    }
};

TEST_F(Live, FourCamerasShowTheirScenesNamesAndTimes) {
    ShowFourLive();
    EXPECT_EQ(m_frame->GetStatusBar()->GetFieldsCount(), 5);
}

// The window looks for commands on a quarter-second gate, not on its 10 ms
// timer tick: a command written just after a look waits for the next one,
// and none waits much longer. The upper slack covers the 5 ms event pump and
// a loaded two-core machine; only the order of magnitude matters here.
TEST_F(Live, ACameraGivenTwiceShowsInBothTilesSideBySideInAWideWindow) {
    m_frame->SetSize(1200, m_frame->GetSize().y);
    Send(Command{1, "1,1"});
    ASSERT_TRUE(PumpUntil([&] { return LiveFieldsShowTimes(1); }, 10s)) << Field(0);
    // The video window covers the frame; the user sees the part in the video panel.
    const wxSize shown = m_frame->m_videoPanel->GetClientSize();
    ASSERT_GT(shown.x / 2, shown.y * 4 / 3 + 20) << "wide enough for bars beside the pictures";
    EXPECT_TRUE(PumpUntil([&] { return OnePictureTwiceSideBySide(VideoShot(), shown); }));
}

TEST_F(Live, CommandsAreTakenOnTheQuarterSecondGate) {
    ShowFourLive();
    std::vector<std::chrono::milliseconds> lifetimes;
    for (int i = 0; i < 4; ++i) lifetimes.push_back(Lifetime(kFourLive));
    for (auto lifetime : lifetimes) EXPECT_LE(lifetime, 300ms + 200ms);
    EXPECT_GE(*std::max_element(lifetimes.begin(), lifetimes.end()), 200ms);
    EXPECT_TRUE(LiveFieldsShowTimes(4)) << "the same command changes nothing";
}

TEST_F(Live, AWrongPasswordShowsTheErrorAndTheNextGoodCommandConnects) {
    wxString message;
    const auto sendWrong = [&] {
        Command wrong = kFourLive;
        wrong.password = "not-the-password";
        Send(wrong);
        PumpUntil([&] { return !message.empty(); }, 10s);
    };
    wxTEST_DIALOG(sendWrong(), Answer<wxMessageDialog>([&](wxMessageDialog* box) {
                      message = box->GetMessage();
                      return wxID_OK;
                  }));
    EXPECT_EQ(message, "Login failed for quellScope Server at " + m_server.Address());
    EXPECT_FALSE(CommandWaiting());
    ShowFourLive();
}

// A new connection starts without video, whatever the cameras of the last one.
TEST_F(Live, TheSameCamerasForAnotherUserShowVideoAgain) {
    ShowFourLive();
    Command otherUser = kFourLive;
    otherUser.user = DemoServer::kOtherUser;
    Send(otherUser);
    ASSERT_TRUE(PumpUntil([] { return !CommandWaiting(); }, 5s));
    // The old connection is closed: frames counted from here on are the new one's.
    const int32_t handled = Connection().frameCount;
    EXPECT_TRUE(PumpUntil(
        [&] {
            const auto& table = Connection().cameraTable;
            return table.size() == 4 &&
                   std::all_of(table.begin(), table.end(),
                               [&](const CameraEntry& c) { return c.lastFrame > handled; });
        },
        10s))
        << "every camera sends video on the new connection";
    ShowsFourLive();
}

TEST_F(Live, TheCorrectedPasswordAfterAWrongOneShowsVideoAgain) {
    ShowFourLive();
    Command wrong = kFourLive;
    wrong.password = "not-the-password";
    bool answered = false;
    const auto sendWrong = [&] {
        Send(wrong);
        PumpUntil([&] { return answered; }, 10s);
    };
    wxTEST_DIALOG(sendWrong(), Answer<wxMessageDialog>([&](wxMessageDialog*) {
                      answered = true;
                      return wxID_OK;
                  }));
    ShowFourLive();
}

TEST_F(Live, LossShowsWhenTheServerDiesAndVideoReturnsWhenItIsBack) {
    ShowFourLive();
    m_server.Kill();
    const std::regex loss(R"((Entrance|Loading bay|Car park|Yard PTZ) loss\s*)");
    ASSERT_TRUE(PumpUntil([&] { return std::regex_match(Field(0).utf8_string(), loss); }, 10s))
        << Field(0);
    ASSERT_TRUE(m_server.Restart());
    EXPECT_TRUE(PumpUntil([&] { return LiveFieldsShowTimes(1); }, 15s)) << Field(0);
    EXPECT_TRUE(PumpUntil([&] { return FourDistinctScenes(VideoShot()); }, 10s));
}

}  // namespace
}  // namespace qstest
