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

// The RGB bytes of one pixel.
const unsigned char* Pixel(const wxImage& image, int x, int y) {
    return image.GetData() + 3 * (static_cast<size_t>(y) * image.GetWidth() + x);
}

// Whether two pixels look alike: no channel differs clearly.
bool Near(const unsigned char* a, const unsigned char* b) {
    return std::abs(a[0] - b[0]) <= 40 && std::abs(a[1] - b[1]) <= 40 &&
           std::abs(a[2] - b[2]) <= 40;
}

// Share of the pixels that differ clearly between two pictures of one size.
double ChangedShare(const wxImage& a, const wxImage& b) {
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize()) return 1.0;
    long changed = 0;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            if (!Near(Pixel(a, x, y), Pixel(b, x, y))) ++changed;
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
    // at the points `source` gives. Counting stops once the share passes
    // `enough`, which keeps the searches below quick.
    template <typename Source>
    double Mismatch(double margin, const Source& source, double enough = 1) const {
        const int w = after.GetWidth(), h = after.GetHeight();
        const int mx = int(w * margin), my = int(h * margin);
        const int total = (w - 2 * mx) * (h - 2 * my);
        const int limit = int(enough * total);
        int mismatched = 0;
        for (int y = my; y < h - my && mismatched <= limit; ++y)
            for (int x = mx; x < w - mx; ++x) {
                const wxPoint from = source(wxPoint(x, y));
                const bool inside = from.x >= 0 && from.y >= 0 && from.x < w && from.y < h;
                if (!inside || !Near(Pixel(before, from.x, from.y), Pixel(after, x, y)))
                    ++mismatched;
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
                const double mismatch = Mismatch(
                    kMargin, [&](const wxPoint& p) { return p - shift; }, least);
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
            const double mismatch = Mismatch(
                0.15,
                [&](const wxPoint& p) {
                    return wxPoint(int(cx + (p.x + 0.5 - cx) / scale),
                                   int(cy + (p.y + 0.5 - cy) / scale));
                },
                least);
            if (mismatch < least) least = mismatch, best = scale;
        }
        return best;
    }

    wxImage before, after;
};

// Whether a measured shift along one axis is the expected motion: none, or
// clearly one way (-1 left or up, +1 right or down). A standing axis
// measures 0 or 1.
bool MovedAsExpected(int shift, int expected) {
    return expected == 0 ? std::abs(shift) <= 2 : shift * expected >= 5;
}

// How far, in reduced pixels, a press moves the content before the test
// lets go: the camera moves it about 25 across and 19 down a second, and
// the shifts searched reach 30 across and 22 down.
constexpr int kHeldShift = 8;

// Whether the content has gone far enough for its way to be judged: the
// expected way on each moving axis, or as far some other way.
bool FarEnoughToJudge(const wxPoint& shift, int right, int down) {
    const auto expectedWay = [](int s, int expected) {
        return expected == 0 || s * expected >= kHeldShift;
    };
    const auto strayed = [](int s, int expected) {
        return expected == 0 ? std::abs(s) >= kHeldShift : s * expected <= -kHeldShift;
    };
    return (expectedWay(shift.x, right) && expectedWay(shift.y, down)) || strayed(shift.x, right) ||
           strayed(shift.y, down);
}

class Ptz : public ViewerTest {
protected:
    void ShowPtzCamera() {
        Send(Command{1, "4"});
        const std::regex shown(std::string(kCameraNames[3]) + " \\d\\d:\\d\\d:\\d\\d");
        ASSERT_TRUE(PumpUntil([&] { return std::regex_match(Field(0).utf8_string(), shown); }, 10s))
            << Field(0);
        ASSERT_TRUE(PumpUntil([&] { return m_frame->m_videoPanel->m_ptzEnabled; }));
        ASSERT_TRUE(StillShot(10s).IsOk()) << "the view stands";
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

    // A shot taken once `frames` more frames have been counted: a picture
    // later than any shot before it. None if the frames stop coming.
    wxImage ShotAfterFrames(int frames) {
        const int32_t from = Connection().frameCount;
        const bool came = PumpUntil([&] { return Connection().frameCount >= from + frames; });
        return came ? VideoShot() : wxImage();
    }

    // The picture once the view stands: two pairs of successive pictures,
    // the camera's 300 ms apart, differ only where things move and line up
    // unshifted. None if it does not stand in time.
    wxImage StillShot(std::chrono::milliseconds timeout = 5s) {
        constexpr int kFramesApart = 3;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        wxImage previous = ShotAfterFrames(kFramesApart);
        for (int stillPairs = 0; previous.IsOk();) {
            if (std::chrono::steady_clock::now() > deadline) return wxImage();
            const wxImage next = ShotAfterFrames(kFramesApart);
            const bool still = next.IsOk() && ChangedShare(previous, next) < kMovingShare &&
                               PicturePair(previous, next).ContentShift() == wxPoint();
            stillPairs = still ? stillPairs + 1 : 0;
            previous = next;
            if (stillPairs == 2) return previous;
        }
        return wxImage();
    }

    // Whether the view, compared with `before`, comes to show `seen` in time.
    bool Seen(const wxImage& before, const std::function<bool(const PicturePair&)>& seen) {
        return PumpUntil([&] { return seen(PicturePair(before, VideoShot())); }, 5s);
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
        const wxImage before = VideoShot();
        wxPoint seen;  // the content's shift when the press ends
        m_mouse.MouseDown();
        const bool moved = Seen(before, [&](const PicturePair& p) {
            seen = p.ContentShift();
            return FarEnoughToJudge(seen, c.contentRight, c.contentDown);
        });
        m_mouse.MouseUp();
        EXPECT_TRUE(moved) << "the content moves while the cell is pressed: " << seen.x << ","
                           << seen.y;
        const wxImage after = StillShot();
        ASSERT_TRUE(after.IsOk()) << "the motion stops after the release";
        const wxPoint shift = PicturePair(before, after).ContentShift();
        EXPECT_TRUE(MovedAsExpected(shift.x, c.contentRight)) << "across: " << shift.x;
        EXPECT_TRUE(MovedAsExpected(shift.y, c.contentDown)) << "down: " << shift.y;
        // After the release only what was on its way still shows, at most
        // about as far again on a loaded machine; a camera that went on
        // would run on to the edge of its scene.
        EXPECT_LE(std::abs(shift.x - seen.x), 2 * kHeldShift) << "across after the release";
        EXPECT_LE(std::abs(shift.y - seen.y), 2 * kHeldShift) << "down after the release";
    }
}

// Whether the content's scale is clearly a zoom in (grows +1) or out (-1).
bool ZoomedAsExpected(double scale, int grows) {
    return grows > 0 ? scale > 1.05 : scale < 1 / 1.05;
}

// A zoom burst: the wheel's turn starts it, the zoom timer ends it.
TEST_F(Ptz, TheWheelForwardZoomsInAndBackwardOutForOneBurstEach) {
    ShowPtzCamera();
    const struct {
        const char* turn;
        int rotation, grows;
    } cases[] = {{"forward: the content grows", 120, +1}, {"backward: it shrinks", -120, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.turn);
        const wxImage before = VideoShot();
        TurnWheel(c.rotation);
        EXPECT_TRUE(Seen(before, [&](const PicturePair& p) {
            return ZoomedAsExpected(p.ContentScale(), c.grows);
        }));
        const wxImage after = StillShot();
        ASSERT_TRUE(after.IsOk()) << "the zoom stops";
        const double scale = PicturePair(before, after).ContentScale();
        EXPECT_TRUE(ZoomedAsExpected(scale, c.grows)) << scale;
    }
}

TEST_F(Ptz, ACommandWithAPresetMovesTheCamera) {
    ShowPtzCamera();
    Command preset{1, "4"};
    preset.preset = 2;
    const wxImage before = VideoShot();
    Send(preset);
    EXPECT_TRUE(PumpUntil([&] { return ChangedShare(before, VideoShot()) > kMovingShare; }, 5s))
        << "the view moves";
    EXPECT_FALSE(CommandWaiting());
    EXPECT_TRUE(StillShot().IsOk()) << "and stands at the preset";
}

}  // namespace
}  // namespace qstest
