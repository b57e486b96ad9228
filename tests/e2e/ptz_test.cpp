// One live PTZ camera: steered with the mouse over the video panel, and
// moved by a command's preset. The scene always has something moving (a
// ball, the time), so a view that moves is told from one that stands by how
// much of the picture changes.
#include <wx/event.h>

#include <cstdlib>
#include <regex>

#include "ui/video_panel.h"
#include "viewer_fixture.h"
#include "wx_wait.h"

namespace qstest {
namespace {

// Share of the pixels that differ clearly between two pictures of one size.
double ChangedShare(const wxImage& a, const wxImage& b) {
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize()) return 1.0;
    const unsigned char *p = a.GetData(), *q = b.GetData();
    const long pixels = static_cast<long>(a.GetWidth()) * a.GetHeight();
    long changed = 0;
    for (long i = 0; i < pixels; ++i, p += 3, q += 3)
        if (std::abs(p[0] - q[0]) > 40 || std::abs(p[1] - q[1]) > 40 || std::abs(p[2] - q[2]) > 40)
            ++changed;
    return static_cast<double>(changed) / pixels;
}

class Ptz : public ViewerTest {
protected:
    void ShowPtzCamera() {
        Send(Command{1, "4"});
        const std::regex shown(std::string(kCameraNames[3]) + " \\d\\d:\\d\\d:\\d\\d");
        ASSERT_TRUE(PumpUntil([&] { return std::regex_match(Field(0).utf8_string(), shown); }, 10s))
            << Field(0);
        ASSERT_TRUE(PumpUntil([&] { return m_frame->m_videoPanel->m_ptzEnabled; }));
        ASSERT_TRUE(PumpUntil([&] { return Standing(); }, 10s));
    }

    void Mouse(wxEventType type, const wxPoint& at, int wheel = 0) {
        wxMouseEvent event(type);
        event.SetPosition(at);
        event.m_wheelRotation = wheel;
        event.m_wheelDelta = 120;
        event.SetEventObject(m_frame->m_videoPanel);
        m_frame->m_videoPanel->ProcessWindowEvent(event);
    }

    // Whether the view stands: two pictures a little apart differ only where things move.
    bool Standing() {
        const wxImage first = VideoShot();
        PumpFor(300ms);
        return ChangedShare(first, VideoShot()) < kMovingShare;
    }

    // How much of the picture changes while `action` runs for a second.
    double ChangeDuring(const std::function<void()>& action) {
        const wxImage before = VideoShot();
        action();
        PumpFor(1s);
        return ChangedShare(before, VideoShot());
    }

    wxPoint CellCentre(int column, int row) const {
        const wxSize size = m_frame->m_videoPanel->GetClientSize();
        return {size.x * (2 * column + 1) / 6, size.y * (2 * row + 1) / 6};
    }

    // A standing view changes about 1 % of its pixels in 300 ms (ball, bar, time).
    static constexpr double kMovingShare = 0.1;
};

TEST_F(Ptz, APressInTheRightCellPansAndTheReleaseStopsIt) {
    ShowPtzCamera();
    const wxPoint right = CellCentre(2, 1);
    EXPECT_GT(ChangeDuring([&] { Mouse(wxEVT_LEFT_DOWN, right); }), kMovingShare);
    Mouse(wxEVT_LEFT_UP, right);
    EXPECT_TRUE(PumpUntil([&] { return Standing(); }, 5s)) << "the release stops the pan";
}

TEST_F(Ptz, TheWheelZoomsForOneBurst) {
    ShowPtzCamera();
    EXPECT_GT(ChangeDuring([&] { Mouse(wxEVT_MOUSEWHEEL, CellCentre(1, 1), 120); }), kMovingShare);
    EXPECT_TRUE(PumpUntil([&] { return Standing(); }, 5s)) << "the zoom stops when the burst ends";
}

TEST_F(Ptz, ACommandWithAPresetMovesTheCamera) {
    ShowPtzCamera();
    Command preset{1, "4"};
    preset.preset = 2;
    EXPECT_GT(ChangeDuring([&] { Send(preset); }), kMovingShare);
    EXPECT_FALSE(CommandWaiting());
    EXPECT_TRUE(PumpUntil([&] { return Standing(); }, 5s));
}

}  // namespace
}  // namespace qstest
