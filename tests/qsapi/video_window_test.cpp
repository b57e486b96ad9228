// The video window as a real wx window under Xvfb, on a clock the test drives:
// what reaches the screen, the saved picture, and mouse input passed on to the parent.
#include "qsapi/view/video_window.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <cerrno>
#include <iterator>

#include "driven_clock.h"
#include "jpeg_fixture.h"
#include "temp_dir.h"
#include "wx_screenshot.h"
#include "wx_wait.h"

namespace {

qsapi::Jpeg Solid(uint32_t rgb) {
    return std::make_shared<const std::vector<uint8_t>>(qstest::SolidJpeg(320, 240, rgb));
}

uint32_t Rgb(const wxImage& image, int x, int y) {
    return uint32_t(image.GetRed(x, y)) << 16 | uint32_t(image.GetGreen(x, y)) << 8 |
           image.GetBlue(x, y);
}

using qstest::Screenshot;

class VideoWindowTest : public testing::Test {
protected:
    VideoWindowTest() {
        frame = new wxFrame(nullptr, wxID_ANY, "video", wxPoint(0, 0), wxSize(500, 400));
        panel = new wxPanel(frame, wxID_ANY, wxDefaultPosition, wxSize(400, 300));
        video = new qsapi::VideoWindow(panel, clock);
        video->SetSize(0, 0, 400, 300);
        frame->Show();
        qstest::PumpUntil([&] { return frame->IsShownOnScreen(); });
    }
    ~VideoWindowTest() override {
        const wxWeakRef<wxFrame> closing(frame);
        frame->Destroy();
        qstest::PumpUntil([&] { return !closing; });
    }

    // Renders at once whatever still waits to be rendered, as saving the
    // picture does first; returns the renders so far.
    int RenderWaiting() {
        video->SavePicture(dir.File("waiting.bmp"), 8, 6);
        return video->RenderCount();
    }

    void ShowFourCameras() {
        video->SetCameras({{1, "one"}, {2, "two"}, {3, "three"}, {4, "four"}});
        const uint32_t colours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00};
        for (int i = 0; i < 4; ++i) video->ShowFrame(i + 1, Solid(colours[i]));
    }

    qstest::DrivenClock clock;
    qstest::TempDir dir;
    wxFrame* frame;
    wxPanel* panel;
    qsapi::VideoWindow* video;
};

TEST_F(VideoWindowTest, FourCamerasReachTheScreenInTheirTiles) {
    ShowFourCameras();
    const struct {
        int x, y;
        uint32_t rgb;
    } tiles[] = {
        {100, 75, 0xff0000}, {300, 75, 0x00ff00}, {100, 225, 0x0000ff}, {300, 225, 0xffff00}};
    ASSERT_TRUE(qstest::PumpUntil([&] {
        const wxImage shot = Screenshot(video);
        for (const auto& t : tiles)
            if (!qstest::Near(Rgb(shot, t.x, t.y), t.rgb)) return false;
        return true;
    })) << "every tile shows its camera's picture";

    const int renders = video->RenderCount();
    EXPECT_EQ(RenderWaiting(), renders) << "nothing left to render while nothing changes";
}

// The viewer sizes the window to its whole frame, and the panel that is its
// parent shows only the part above the playback tools.
TEST_F(VideoWindowTest, TilesAreLaidOutInThePartTheParentShows) {
    panel->SetSize(0, 0, 400, 300);
    video->SetSize(0, 0, 400, 400);
    video->SetCameras({{1, "one"}, {2, "two"}});
    video->ShowFrame(1, Solid(0xff0000));
    video->ShowFrame(2, Solid(0x0000ff));
    // 400 x 300 shows two 4:3 pictures side by side as large as stacked.
    EXPECT_TRUE(qstest::PumpUntil([&] {
        const wxImage shot = Screenshot(panel);
        return qstest::Near(Rgb(shot, 100, 150), 0xff0000) &&
               qstest::Near(Rgb(shot, 300, 150), 0x0000ff);
    })) << "side by side in the panel, not stacked in the window";

    panel->SetSize(400, 380);  // the playback tools hidden again
    EXPECT_TRUE(qstest::PumpUntil([&] {
        const wxImage shot = Screenshot(panel);
        return qstest::Near(Rgb(shot, 200, 100), 0xff0000) &&
               qstest::Near(Rgb(shot, 200, 300), 0x0000ff);
    })) << "stacked once the panel shows more of the window";
}

// A user dragging an edge makes a burst of size events: it is answered once,
// after its last event, so the answer sees the size the burst ended at.
TEST_F(VideoWindowTest, ABurstOfResizesIsAnsweredOnceWithItsLastSize) {
    using Sizes = std::vector<std::pair<int, int>>;
    Sizes answered;
    video->SetTileAreaResized([&] {
        const wxSize area = video->TileArea();
        answered.emplace_back(area.x, area.y);
    });
    const auto answeredWith = [&](int width, int height) {
        return qstest::PumpUntil(
            [&] { return !answered.empty() && answered.back() == std::pair(width, height); });
    };
    // Past the fixture's own sizing, which this size joins or follows.
    video->SetSize(0, 0, 390, 260);
    ASSERT_TRUE(answeredWith(390, 260));
    answered.clear();

    for (int width = 200; width <= 380; width += 20) video->SetSize(0, 0, width, 250);
    ASSERT_TRUE(answeredWith(380, 250));
    // A later resize's answer comes after any the burst could still give.
    video->SetSize(0, 0, 300, 200);
    ASSERT_TRUE(answeredWith(300, 200));
    EXPECT_EQ(answered, (Sizes{{380, 250}, {300, 200}}));
}

// The clock stands still: the frames all come within one display interval.
TEST_F(VideoWindowTest, FramesFasterThanTheDisplayAreFoldedIntoTwoRenders) {
    video->SetCameras({{1, "one"}});
    const int renders = RenderWaiting();
    for (int i = 0; i < 20; ++i) video->ShowFrame(1, Solid(i % 2 ? 0xff0000 : 0x0000ff));
    ASSERT_TRUE(qstest::PumpUntil([&] { return video->RenderCount() >= renders + 2; }));
    // The first frame, then the last one: the rest are never drawn.
    EXPECT_EQ(RenderWaiting(), renders + 2);
    EXPECT_TRUE(qstest::Near(video->Picture().At(200, 150) & 0xffffff, 0xff0000))
        << "the last frame is the one shown";
}

// Frames of cameras that come together reach the window in a few batches:
// each is on the screen once the events that brought it are handled, up to
// a short burst of renders; past it, frames wait for the display interval
// and fold into two renders. The clock stands still after a quiet second:
// every batch comes within one interval.
TEST_F(VideoWindowTest, BatchesAreShownAtOnceUpToABurstAndTheRestFold) {
    const auto shown = [&] { return Rgb(Screenshot(video), 200, 150); };
    video->SetCameras({{1, "one"}});
    video->ShowFrame(1, Solid(0xffffff));
    ASSERT_TRUE(qstest::PumpUntil([&] { return qstest::Near(shown(), 0xffffff); }));
    clock.Advance(1000);
    const int renders = video->RenderCount();
    const uint32_t colours[] = {0x0000ff, 0xff0000, 0x00ff00};
    static_assert(std::size(colours) == qsapi::kRenderBurst);
    for (const uint32_t colour : colours) {
        video->ShowFrame(1, Solid(colour));
        wxTheApp->ProcessPendingEvents();
        EXPECT_TRUE(qstest::Near(shown(), colour)) << std::hex << colour << " at once";
    }
    EXPECT_EQ(video->RenderCount(), renders + qsapi::kRenderBurst);

    for (int i = 0; i < 10; ++i) {
        video->ShowFrame(1, Solid(i % 2 ? 0xffff00 : 0xff00ff));
        wxTheApp->ProcessPendingEvents();
    }
    EXPECT_EQ(video->RenderCount(), renders + qsapi::kRenderBurst) << "past the burst, frames wait";
    ASSERT_TRUE(qstest::PumpUntil([&] { return qstest::Near(shown(), 0xffff00); }))
        << "the last frame, once the timer has run";
    EXPECT_EQ(RenderWaiting(), renders + qsapi::kRenderBurst + 2)
        << "the first frame that waited, then the last";
}

TEST_F(VideoWindowTest, SavedPictureIsTheShownPictureAtTheRequestedSize) {
    ShowFourCameras();
    const std::string path = dir.File("shot.bmp");
    ASSERT_EQ(video->SavePicture(path, 200, 100), qsapi::SaveResult::kSaved);
    wxImage saved;
    ASSERT_TRUE(saved.LoadFile(path, wxBITMAP_TYPE_BMP));
    ASSERT_EQ(saved.GetSize(), wxSize(200, 100));
    EXPECT_TRUE(qstest::Near(Rgb(saved, 50, 25), 0xff0000));
    EXPECT_TRUE(qstest::Near(Rgb(saved, 150, 25), 0x00ff00));
    EXPECT_TRUE(qstest::Near(Rgb(saved, 50, 75), 0x0000ff));
    EXPECT_TRUE(qstest::Near(Rgb(saved, 150, 75), 0xffff00));
    EXPECT_EQ(video->SavePicture(path, 0, 100), qsapi::SaveResult::kNoPicture);
    errno = 0;
    EXPECT_EQ(video->SavePicture(dir.File("no/dir.bmp"), 10, 10), qsapi::SaveResult::kNotWritten);
    EXPECT_EQ(errno, ENOENT) << "errno says why";
}

// A frame that comes before the one shown is drawn waits for the next
// render; a picture saved meanwhile shows the last frame given, as the user
// who asked for that frame and then saved expects.
TEST_F(VideoWindowTest, SavedPictureShowsTheLastFrameGivenThoughItWaitsForARender) {
    video->SetCameras({{1, "one"}});
    video->ShowFrame(1, Solid(0x0000ff));
    video->ShowFrame(1, Solid(0xff0000));
    const std::string path = dir.File("shot.bmp");
    ASSERT_EQ(video->SavePicture(path, 40, 30), qsapi::SaveResult::kSaved);
    wxImage saved;
    ASSERT_TRUE(saved.LoadFile(path, wxBITMAP_TYPE_BMP));
    EXPECT_TRUE(qstest::Near(Rgb(saved, 20, 15), 0xff0000));
}

TEST_F(VideoWindowTest, MouseInputReachesTheParentsHandlers) {
    panel->SetPosition(wxPoint(0, 0));
    video->SetPosition(wxPoint(0, 0));
    std::vector<wxEventType> seen;
    wxPoint lastPosition;
    auto record = [&](wxMouseEvent& e) {
        seen.push_back(e.GetEventType());
        lastPosition = e.GetPosition();
    };
    for (const auto& type :
         {wxEVT_MOTION, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MOUSEWHEEL, wxEVT_LEAVE_WINDOW})
        panel->Bind(type, record);

    wxUIActionSimulator sim;
    const wxPoint target = video->ClientToScreen(wxPoint(120, 80));
    sim.MouseMove(target);
    ASSERT_TRUE(qstest::PumpUntil([&] { return lastPosition == wxPoint(120, 80); }))
        << "motion over the video arrives at the panel in the panel's coordinates";
    sim.MouseClick();
    ASSERT_TRUE(qstest::PumpUntil(
        [&] { return std::count(seen.begin(), seen.end(), wxEVT_LEFT_UP) == 1; }));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), wxEVT_LEFT_DOWN), 1);

    // The simulator has no wheel; the window gets one as the toolkit would deliver it.
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.m_wheelRotation = 120;
    wheel.SetEventObject(video);
    video->GetEventHandler()->ProcessEvent(wheel);
    ASSERT_TRUE(qstest::PumpUntil(
        [&] { return std::count(seen.begin(), seen.end(), wxEVT_MOUSEWHEEL) == 1; }));

    sim.MouseMove(frame->ClientToScreen(wxPoint(450, 350)));
    EXPECT_TRUE(qstest::PumpUntil(
        [&] { return std::count(seen.begin(), seen.end(), wxEVT_LEAVE_WINDOW) >= 1; }));
}

}  // namespace
