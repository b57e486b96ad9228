// One live PTZ camera: steered with the mouse over the video window, and
// moved by a command's preset. The scene always has something moving (a
// ball, a bar, the time), so a view that moves is told from one that stands
// by how much of the picture changes, and which way it moved by lining up
// the pictures before and after.
#include <wx/event.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <regex>

#include "intake/connection_state.h"
#include "ui/video_panel.h"
#include "viewer_fixture.h"
#include "wx_wait.h"

namespace qstest {
namespace {

bool Near(const wxImage& a, const wxPoint& p, const wxImage& b, const wxPoint& q) {
    return std::abs(a.GetRed(p.x, p.y) - b.GetRed(q.x, q.y)) <= 40 &&
           std::abs(a.GetGreen(p.x, p.y) - b.GetGreen(q.x, q.y)) <= 40 &&
           std::abs(a.GetBlue(p.x, p.y) - b.GetBlue(q.x, q.y)) <= 40;
}

// Share of the pixels that differ clearly between two pictures of one size.
double ChangedShare(const wxImage& a, const wxImage& b) {
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize()) return 1.0;
    long changed = 0;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            if (!Near(a, {x, y}, b, {x, y})) ++changed;
    return static_cast<double>(changed) / (static_cast<long>(a.GetWidth()) * a.GetHeight());
}

// The camera's picture in a shot of the video window: the lit span of the
// middle row and column, as the window around a fitted picture is black.
wxRect PictureRect(const wxImage& shot) {
    const auto lit = [&](int x, int y) {
        return std::max({shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y)}) > 30;
    };
    const int w = shot.GetWidth(), h = shot.GetHeight();
    int left = 0, right = w - 1, top = 0, bottom = h - 1;
    while (left < right && !lit(left, h / 2)) ++left;
    while (right > left && !lit(right, h / 2)) --right;
    while (top < bottom && !lit(w / 2, top)) ++top;
    while (bottom > top && !lit(w / 2, bottom)) --bottom;
    return wxRect(wxPoint(left, top), wxPoint(right, bottom));
}

// Two shots of the view cut to the picture and reduced to 100 pixels across,
// which keeps the searches below quick.
struct PicturePair {
    PicturePair(const wxImage& beforeShot, const wxImage& afterShot) {
        const wxRect picture = PictureRect(beforeShot);
        const int w = 100, h = w * picture.height / picture.width;
        before = beforeShot.GetSubImage(picture).Scale(w, h, wxIMAGE_QUALITY_BOX_AVERAGE);
        after = afterShot.GetSubImage(picture).Scale(w, h, wxIMAGE_QUALITY_BOX_AVERAGE);
    }

    // Share of `after` inside a margin (a share of its size that keeps out
    // the captions at the picture's edges) that differs clearly from `before`
    // at the points `source` gives.
    double Mismatch(double margin, const std::function<wxPoint(const wxPoint&)>& source) const {
        const int w = after.GetWidth(), h = after.GetHeight();
        const int mx = int(w * margin), my = int(h * margin);
        int mismatched = 0, total = 0;
        for (int y = my; y < h - my; ++y)
            for (int x = mx; x < w - mx; ++x, ++total) {
                const wxPoint from = source({x, y});
                const bool inside = from.x >= 0 && from.y >= 0 && from.x < w && from.y < h;
                if (!inside || !Near(before, from, after, {x, y})) ++mismatched;
            }
        return double(mismatched) / total;
    }

    // Which way and how far the content moved, in reduced pixels: the shift
    // that lines up most of the two pictures (the ball and the bar move on
    // their own and stay a small part). Shifts up to the margin are tried.
    wxPoint ContentShift() const {
        constexpr double kMargin = 0.3;
        const int rx = int(after.GetWidth() * kMargin), ry = int(after.GetHeight() * kMargin);
        wxPoint best;
        double least = 2;
        for (int dy = -ry; dy <= ry; ++dy)
            for (int dx = -rx; dx <= rx; ++dx) {
                const wxPoint shift(dx, dy);
                const double mismatch =
                    Mismatch(kMargin, [&](const wxPoint& p) { return p - shift; });
                if (mismatch < least) least = mismatch, best = shift;
            }
        return best;
    }

    // How much the content grew about the picture's centre. The region
    // reaches out to the tiles' edges, as their corners meet at the centre
    // of a view at home.
    double ContentScale() const {
        const double cx = after.GetWidth() / 2.0, cy = after.GetHeight() / 2.0;
        double best = 1, least = 2;
        for (double scale = 0.7; scale <= 1.4; scale += 0.005) {
            const double mismatch = Mismatch(0.15, [&](const wxPoint& p) {
                return wxPoint(int(cx + (p.x + 0.5 - cx) / scale),
                               int(cy + (p.y + 0.5 - cy) / scale));
            });
            if (mismatch < least) least = mismatch, best = scale;
        }
        return best;
    }

    wxImage before, after;
};

// Whether a measured shift along one axis is the expected motion: none, or
// clearly one way (-1 left or up, +1 right or down). 700 ms of motion shift
// the content 13 to 18 reduced pixels; a standing axis measures 0 or 1.
bool MovedAsExpected(int shift, int expected) {
    return expected == 0 ? std::abs(shift) <= 2 : shift * expected >= 5;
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

    // Puts the pointer on a cell's centre, over the library's video window,
    // and waits until the panel shows that cell's cursor.
    void PointAt(int column, int row) {
        VideoPanel* panel = m_frame->m_videoPanel;
        const wxSize size = panel->GetClientSize();
        const wxPoint centre(size.x * (2 * column + 1) / 6, size.y * (2 * row + 1) / 6);
        m_mouse.MouseMove(panel->ClientToScreen(centre));
        const wxCursor& cursor = gs_ptzCursors[row * 3 + column];
        ASSERT_TRUE(PumpUntil([&] { return panel->GetCursor().IsSameAs(cursor); }));
    }

    // The toolkit's wheel event on the video window (the simulator has no wheel).
    void TurnWheel(int rotation) {
        wxWindow* video = reinterpret_cast<wxWindow*>(Connection().videoWindow);
        wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
        wheel.SetPosition(wxPoint(video->GetClientSize().x / 2, video->GetClientSize().y / 2));
        wheel.m_wheelRotation = rotation;
        wheel.m_wheelDelta = 120;
        wheel.SetEventObject(video);
        video->GetEventHandler()->ProcessEvent(wheel);
    }

    // Whether the view stands: two pictures a little apart differ only where things move.
    bool Standing() {
        const wxImage first = VideoShot();
        PumpFor(300ms);
        return ChangedShare(first, VideoShot()) < kMovingShare;
    }

    // The view before and after `move`, once it stands again.
    PicturePair Around(const std::function<void()>& move) {
        const wxImage before = VideoShot();
        move();
        EXPECT_TRUE(PumpUntil([&] { return Standing(); }, 5s)) << "the motion stops";
        return PicturePair(before, VideoShot());
    }

    // How much of the picture changes while `action` runs for a second.
    double ChangeDuring(const std::function<void()>& action) {
        const wxImage before = VideoShot();
        action();
        PumpFor(1s);
        return ChangedShare(before, VideoShot());
    }

    // A standing view changes about 1 % of its pixels in 300 ms (ball, bar, time).
    static constexpr double kMovingShare = 0.1;

    wxUIActionSimulator m_mouse;
};

// A press turns the camera towards its cell's side or corner, so the picture
// slides the other way: up, and the content moves down; right, and it moves
// left. Opposite cells follow each other to keep the view near the middle of
// the scene.
TEST_F(Ptz, APressMovesThePictureAwayFromItsCellUntilTheRelease) {
    const struct {
        const char* cell;
        int column, row;
        int contentRight, contentDown;
    } cases[] = {
        {"top left", 0, 0, +1, +1},   {"bottom right", 2, 2, -1, -1},
        {"top centre", 1, 0, 0, +1},  {"bottom centre", 1, 2, 0, -1},
        {"top right", 2, 0, -1, +1},  {"bottom left", 0, 2, +1, -1},
        {"middle left", 0, 1, +1, 0}, {"middle right", 2, 1, -1, 0},
    };
    ShowPtzCamera();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        PointAt(c.column, c.row);
        const PicturePair pictures = Around([&] {
            m_mouse.MouseDown();
            PumpFor(700ms);
            m_mouse.MouseUp();
        });
        const wxPoint shift = pictures.ContentShift();
        EXPECT_TRUE(MovedAsExpected(shift.x, c.contentRight)) << "across: " << shift.x;
        EXPECT_TRUE(MovedAsExpected(shift.y, c.contentDown)) << "down: " << shift.y;
    }
}

TEST_F(Ptz, TheWheelForwardZoomsInAndBackwardOutForOneBurstEach) {
    ShowPtzCamera();
    const double in = Around([&] { TurnWheel(120); }).ContentScale();
    EXPECT_GT(in, 1.05) << "the content grows";
    const double out = Around([&] { TurnWheel(-120); }).ContentScale();
    EXPECT_LT(out, 1 / 1.05) << "the content shrinks";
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
