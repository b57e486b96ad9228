// A search of two cameras over one past minute, played with the playback
// tools; a paused picture saved with File > Save Image.
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <chrono>

#include "ui/control_panel.h"
#include "ui/tool_ids.h"
#include "ui/video_panel.h"
#include "viewer_fixture.h"
#include "wx_dialogs.h"
#include "wx_wait.h"

namespace qstest {
namespace {

// Cameras 1 and 2 of the demo run at 10 frames a second.
constexpr int64_t kFramePeriodMs = 100;
constexpr int kFramesInMinute = 2 * 600;

class Search : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        // A whole minute that has passed.
        const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        m_start = (now / 60000 - 5) * 60000;
        m_command = Command{2, "1,2", 0, LocalText(m_start), LocalText(m_start + 59000)};
    }

    std::optional<int64_t> Shown(int camera) const { return PlaybackTime(Field(camera)); }
    // The latest time either camera shows: the playback cursor's.
    int64_t Latest() const { return std::max(Shown(0).value_or(0), Shown(1).value_or(0)); }
    int64_t Earliest() const { return std::min(Shown(0).value_or(0), Shown(1).value_or(0)); }

    // Clicks `tool` and waits until camera 1's time moves in the direction of
    // `sign`; camera 1 has a frame at every time that either camera has.
    bool ClickAndMove(int tool, int sign) {
        const int64_t from = Shown(0).value_or(0);
        Click(tool);
        return PumpUntil([&] { return sign * (Shown(0).value_or(0) - from) > 0; }, 5s);
    }

    void ShowDownloadedMinute() {
        Send(m_command);
        ASSERT_TRUE(PumpUntil([&] { return m_frame->m_controlPanel->IsShown(); }, 10s));
        const wxString downloaded =
            wxString::Format("Downloaded %d of %d", kFramesInMinute, kFramesInMinute);
        ASSERT_TRUE(PumpUntil([&] { return Field(2) == downloaded; }, 20s)) << Field(2);
        ASSERT_TRUE(PumpUntil([&] { return Shown(0) && Shown(1); }, 5s)) << Field(0);
    }

    int64_t m_start = 0;
    Command m_command;
};

TEST_F(Search, TheMinuteDownloadsAndThePlaybackToolsMoveThePicture) {
    ShowDownloadedMinute();
    EXPECT_TRUE(m_frame->m_controlPanel->m_speedBar->GetToolState(kToolPlay));
    EXPECT_GE(*Shown(0), m_start);

    Click(kToolBegin);
    EXPECT_TRUE(PumpUntil([&] { return Shown(0) == m_start; })) << Field(0);
    EXPECT_TRUE(ClickAndMove(kToolPlay, +1)) << "Play";
    EXPECT_TRUE(ClickAndMove(kToolFastForward, +1)) << "FF";

    Click(kToolPause);
    AwaitPoll();  // a frame already on its way may still land
    const int64_t paused = Latest();
    // Polls come a quarter second apart: the picture would have moved on by then.
    AwaitPoll();
    AwaitPoll();
    EXPECT_EQ(Latest(), paused) << "Pause holds the picture";

    Click(kToolFrameUp);
    Click(kToolFrameUp);
    EXPECT_TRUE(PumpUntil([&] { return Latest() == paused + kFramePeriodMs; }))
        << "two frames up is one period of each camera later: " << Latest() - paused;
    Click(kToolFrameDown);
    Click(kToolFrameDown);
    // A camera whose frame the cursor skipped keeps showing its later one.
    EXPECT_TRUE(PumpUntil([&] { return Earliest() == paused; })) << Earliest() - paused;

    EXPECT_TRUE(ClickAndMove(kToolReverse, -1)) << "Rev";
    EXPECT_TRUE(ClickAndMove(kToolRewind, -1)) << "RW";

    Click(kToolEnd);
    // The last frame of the minute is camera 2's, one period before its end.
    EXPECT_TRUE(PumpUntil([&] { return Shown(1) == m_start + 60000 - kFramePeriodMs; }))
        << Field(1);
}

// Play is pressed when a search begins: the user sees the recording from
// its first frame at normal speed, however fast it downloads.
TEST_F(Search, ANewSearchPlaysFromItsStartAtNormalSpeed) {
    Send(Command{2, "1,2", 0, LocalText(m_start), LocalText(m_start + 119000)});
    ASSERT_TRUE(PumpUntil([] { return !CommandWaiting(); }, 5s));
    // When the recording shown first gets to each mark, from the command's handling.
    using Ms = std::chrono::milliseconds;
    const auto started = std::chrono::steady_clock::now();
    std::optional<Ms> firstFrame, past1500, reached2000, past4000;
    const auto note = [&](std::optional<Ms>& when, bool now) {
        if (!when && now)
            when = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - started);
    };
    PumpUntil(
        [&] {
            const int64_t shown = Latest() - m_start;
            note(firstFrame, Shown(0).has_value());
            note(past1500, shown > 1500);
            note(reached2000, shown >= 2000);
            note(past4000, shown > 4000);
            return past4000.has_value();
        },
        8s);
    ASSERT_TRUE(firstFrame && past1500 && reached2000 && past4000) << Field(0);
    EXPECT_LE(*firstFrame, 1s) << firstFrame->count() << " ms: a frame shows within a second";
    EXPECT_GE(*past1500, 1s) << past1500->count()
                             << " ms: 1 s into the search, at most 1.5 s are shown";
    EXPECT_LE(*reached2000, 3s) << reached2000->count()
                                << " ms: 3 s into the search, at least 2 s are shown";
    EXPECT_GE(*past4000, 3s) << past4000->count()
                             << " ms: 3 s into the search, at most 4 s are shown";
}

// The server takes periods of less than a day; what it refuses is shown
// where connection failures are, and stays there.
TEST_F(Search, ARefusedSearchSaysSoInFieldZero) {
    const Command twoDays{2, "1,2", 0, LocalText(m_start - 2 * 86400000LL), LocalText(m_start)};
    wxString boxText;
    const auto send = [&] {
        Send(twoDays);
        PumpUntil([&] { return !boxText.empty(); }, 10s);
    };
    wxTEST_DIALOG(send(), Answer<wxMessageDialog>([&](wxMessageDialog* box) {
                      boxText = box->GetMessage();
                      return wxID_OK;
                  }));
    const wxString expected =
        "Search failed at " + m_server.Address() + ": the server refused the period or the cameras";
    EXPECT_EQ(boxText, expected);
    AwaitPoll();  // a poll or two later, with their view updates
    AwaitPoll();
    EXPECT_EQ(Field(0), expected);
}

// Share of pixels in the top `rows` where the saved picture and the screen
// differ by more than rounding.
double ShareDiffering(const wxImage& saved, const wxImage& shot, int rows) {
    int differing = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < shot.GetWidth(); ++x)
            if (std::abs(saved.GetRed(x, y) - shot.GetRed(x, y)) > 8 ||
                std::abs(saved.GetGreen(x, y) - shot.GetGreen(x, y)) > 8 ||
                std::abs(saved.GetBlue(x, y) - shot.GetBlue(x, y)) > 8)
                ++differing;
    return double(differing) / (rows * shot.GetWidth());
}

// A paused picture does not change between the save and the look at the screen.
TEST_F(Search, SaveImageWritesTheBmpThatTheWindowShows) {
    ShowDownloadedMinute();
    Click(kToolEnd);
    ASSERT_TRUE(PumpUntil([&] { return Shown(1) == m_start + 60000 - kFramePeriodMs; }));

    TempDir dir;
    const std::string path = dir.File("shot.bmp");
    wxTEST_DIALOG(m_frame->ProcessCommand(kMenuSaveImage),
                  Answer<wxFileDialog>([&](wxFileDialog* dialog) {
                      TypePath(dialog, path);
                      return wxID_OK;
                  }));
    wxImage saved;
    ASSERT_TRUE(saved.LoadFile(path, wxBITMAP_TYPE_BMP));
    ASSERT_EQ(saved.GetSize(), VideoShot().GetSize());
    // Below the video panel the playback panel covers the video window.
    const int visibleRows = m_frame->m_videoPanel->GetClientSize().y;
    EXPECT_GT(ColouredShare(saved, wxRect(0, 0, saved.GetWidth(), visibleRows)), 0.3)
        << "the saved picture shows the scenes";
    // The screen may be a repaint behind the picture saved.
    EXPECT_TRUE(
        PumpUntil([&] { return ShareDiffering(saved, VideoShot(), visibleRows) < 0.01; }, 2s))
        << ShareDiffering(saved, VideoShot(), visibleRows);
}

}  // namespace
}  // namespace qstest
