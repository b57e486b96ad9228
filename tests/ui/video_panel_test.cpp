/*
 * Exercises VideoPanel's mouse PTZ with real pointer moves through wxUIActionSimulator and with
 * synthetic events sent straight to the panel. Results are checked against the cursor shown per
 * cell and the pan, tilt and zoom calls the fake library records. Each test starts from a fresh
 * connection with server handle 42 and one PTZ camera, 101, so every expected call reads (42, 101,
 * direction). VideoPanelProbe reaches the panel's private zoom timer so that a wheel burst can be
 * ended without waiting.
 */
#include "ui/video_panel.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include "fake_qsapi.h"
#include "intake/connection_state.h"
#include "wx_wait.h"

// Lets the tests end a zoom burst at once instead of waiting 250 ms for it.
struct VideoPanelProbe {
    static wxTimer& ZoomTimer(VideoPanel& panel) { return panel.m_zoomTimer; }
    // Stopping first means the timer cannot fire again later; Notify then runs the expiry handler
    // at once, on this thread.
    static void ExpireZoomTimer(VideoPanel& panel) {
        panel.m_zoomTimer.Stop();
        panel.m_zoomTimer.Notify();
    }
};

namespace {

using Calls = std::vector<std::string>;

// This is what a release or a leave sends: each axis with direction 0.
const Calls kStops = {"QSAPI_PTZPan(42, 101, 0)", "QSAPI_PTZTilt(42, 101, 0)",
                      "QSAPI_PTZZoom(42, 101, 0)"};

bool EndsWithStops(const Calls& calls) {
    return calls.size() >= kStops.size() &&
           std::equal(kStops.begin(), kStops.end(), calls.end() - 3);
}

// A frame holding one video panel whose client area is 448 x 338: cells of
// 149 x 112, with pixel column 447 and rows 336, 337 left over.
class VideoPanelTest : public testing::Test {
protected:
    void SetUp() override {
        UseFreshConnection();
        m_frame = new wxFrame(nullptr, wxID_ANY, "video", wxPoint(50, 50), wxDefaultSize);
        m_panel = new VideoPanel(m_frame);
        // The panel inside ends up 448 x 338, as the first test asserts.
        m_frame->SetClientSize(450, 340);
        m_frame->Show();
        // Set directly instead of through a view update, so every test starts with mouse PTZ on.
        m_panel->m_ptzEnabled = true;
    }
    void TearDown() override {
        m_frame->Destroy();
        // Destroy only schedules deletion; pumping until no top-level window is left keeps the old
        // frame from receiving the next test's events.
        qstest::PumpUntil([] { return wxTopLevelWindows.empty(); });
        Connection() = ConnectionState();
    }

    static void UseFreshConnection() {
        fake::Reset();
        Connection().serverHandle = 42;
        Connection().cameraTable = {CameraEntry{101, 1, "PTZ", 0, 0, true}};
    }

    // Moves the real pointer to a client point; true once the panel shows `cursor` there.
    bool MoveAndShow(const wxPoint& point, const wxCursor& cursor) {
        m_mouse.MouseMove(m_panel->ClientToScreen(point));
        // The cursor changes only once the panel handles the motion event, which arrives through
        // the event loop.
        return qstest::PumpUntil([&] { return m_panel->GetCursor().IsSameAs(cursor); });
    }

    // Presses and releases the left button at a client point; returns what the
    // press sent, once the release's stops have arrived.
    Calls PressAndRelease(const wxPoint& point) {
        m_mouse.MouseMove(m_panel->ClientToScreen(point));
        m_mouse.MouseClick();
        EXPECT_TRUE(qstest::PumpUntil([] { return EndsWithStops(fake::Calls()); }));
        const Calls& calls = fake::Calls();
        // Copies every call before the trailing three stops; std::min keeps the subtraction in
        // range if the stops never came. The copy must be made before ClearCalls, since calls
        // refers to the fake's own list.
        Calls press(calls.begin(), calls.end() - std::min(calls.size(), kStops.size()));
        fake::ClearCalls();
        return press;
    }

    void Send(wxEventType type, const wxPoint& point, int rotation = 0) {
        wxMouseEvent event(type);
        event.SetPosition(point);
        event.m_wheelRotation = rotation;
        event.SetEventObject(m_panel);
        // Dispatched synchronously without moving the pointer, so the position is already in
        // client coordinates and the wheel rotation can be any value.
        m_panel->ProcessWindowEvent(event);
    }

    wxFrame* m_frame = nullptr;
    VideoPanel* m_panel = nullptr;
    wxUIActionSimulator m_mouse;
};

wxPoint CellCentre(int cell) {
    // The column is cell % 3 and the row cell / 3; for cell 5 this gives (2 * 149 + 74, 1 * 112 +
    // 56) = (372, 168).
    return {(cell % 3) * 149 + 74, (cell / 3) * 112 + 56};
}

// Points of the 448 x 338 client area that lie in no cell.
const wxPoint kOutsideCells[] = {{447, 56}, {447, 337}, {74, 336}, {223, 337}};

TEST_F(VideoPanelTest, EveryCellHasItsCursorWhilePtzIsOn) {
    ASSERT_EQ(m_panel->GetClientSize(), wxSize(448, 338));
    for (int cell = 0; cell < kPtzCellCount; ++cell) {
        SCOPED_TRACE(cell);
        ASSERT_TRUE(gs_ptzCursors[cell].IsOk());
        EXPECT_TRUE(MoveAndShow(CellCentre(cell), gs_ptzCursors[cell]));
    }
    for (const wxPoint& point : kOutsideCells) {
        SCOPED_TRACE(testing::Message() << point.x << ", " << point.y);
        // Going back to the centre cell first means that reaching each outside point must change
        // the cursor to the arrow.
        ASSERT_TRUE(MoveAndShow(CellCentre(4), gs_ptzCursors[4]));
        EXPECT_TRUE(MoveAndShow(point, *wxSTANDARD_CURSOR));
    }
}

TEST_F(VideoPanelTest, WhilePtzIsOffTheCursorIsTheStandardArrow) {
    for (int cell = 0; cell < kPtzCellCount; ++cell) {
        SCOPED_TRACE(cell);
        m_panel->m_ptzEnabled = true;
        ASSERT_TRUE(MoveAndShow(CellCentre(cell), gs_ptzCursors[cell]));
        m_panel->m_ptzEnabled = false;
        EXPECT_TRUE(m_panel->GetCursor().IsSameAs(gs_ptzCursors[cell])) << "changes only on motion";
        // One pixel off, so the pointer actually moves and a motion event arrives.
        EXPECT_TRUE(MoveAndShow(CellCentre(cell) + wxPoint(1, 1), *wxSTANDARD_CURSOR));
    }
}

TEST_F(VideoPanelTest, APressStartsItsCellsMotionAndTheReleaseStopsAllAxes) {
    // The left column pans -1 and the right +1, the top row tilts 1 and the bottom -1; the centre
    // cell sends nothing on press.
    const Calls expected[kPtzCellCount] = {
        {"QSAPI_PTZPan(42, 101, -1)", "QSAPI_PTZTilt(42, 101, 1)"},
        {"QSAPI_PTZTilt(42, 101, 1)"},
        {"QSAPI_PTZPan(42, 101, 1)", "QSAPI_PTZTilt(42, 101, 1)"},
        {"QSAPI_PTZPan(42, 101, -1)"},
        {},
        {"QSAPI_PTZPan(42, 101, 1)"},
        {"QSAPI_PTZPan(42, 101, -1)", "QSAPI_PTZTilt(42, 101, -1)"},
        {"QSAPI_PTZTilt(42, 101, -1)"},
        {"QSAPI_PTZPan(42, 101, 1)", "QSAPI_PTZTilt(42, 101, -1)"},
    };
    for (int cell = 0; cell < kPtzCellCount; ++cell) {
        SCOPED_TRACE(cell);
        EXPECT_EQ(PressAndRelease(CellCentre(cell)), expected[cell]);
    }
    for (const wxPoint& point : kOutsideCells) {
        SCOPED_TRACE(testing::Message() << point.x << ", " << point.y);
        // Outside every cell a press sends nothing, though the release still sends the stops that
        // PressAndRelease waits for.
        EXPECT_EQ(PressAndRelease(point), Calls{});
    }
}

TEST_F(VideoPanelTest, LeavingThePanelStopsAllAxes) {
    ASSERT_TRUE(MoveAndShow(CellCentre(1), gs_ptzCursors[1]));
    fake::ClearCalls();
    // Moves 20 pixels up and left of the frame's corner, outside the panel; exactly the three
    // stops must follow.
    m_mouse.MouseMove(m_frame->GetScreenPosition() - wxPoint(20, 20));
    EXPECT_TRUE(qstest::PumpUntil([] { return fake::Calls() == kStops; }));
}

TEST_F(VideoPanelTest, WhilePtzIsOffNoMouseGestureSendsAnything) {
    m_panel->m_ptzEnabled = false;
    for (int cell = 0; cell < kPtzCellCount; ++cell) {
        Send(wxEVT_LEFT_DOWN, CellCentre(cell));
        Send(wxEVT_LEFT_UP, CellCentre(cell));
    }
    Send(wxEVT_LEAVE_WINDOW, wxPoint(-1, -1));
    Send(wxEVT_MOUSEWHEEL, CellCentre(4), 120);
    Send(wxEVT_MOUSEWHEEL, CellCentre(4), -120);
    EXPECT_TRUE(fake::Calls().empty());
    // The wheel must not even start a burst while PTZ is off.
    EXPECT_FALSE(VideoPanelProbe::ZoomTimer(*m_panel).IsRunning());
}

TEST_F(VideoPanelTest, OutsideAFrameThePanelSendsNothingButStillShowsCursors) {
    auto* holder = new wxPanel(m_frame);
    auto* panel = new VideoPanel(holder);
    panel->m_ptzEnabled = true;
    for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEAVE_WINDOW}) {
        wxMouseEvent event(type);
        event.SetPosition(wxPoint(1, 1));
        panel->ProcessWindowEvent(event);
    }
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.m_wheelRotation = 120;
    panel->ProcessWindowEvent(wheel);
    VideoPanelProbe::ExpireZoomTimer(*panel);
    // This panel's parent is a wxPanel rather than the frame, and it records no calls at all.
    EXPECT_TRUE(fake::Calls().empty());

    // Called directly with no motion event; the cursor chosen still follows the cells.
    panel->UpdateCursor(wxPoint(1, 1));
    EXPECT_TRUE(panel->GetCursor().IsSameAs(gs_ptzCursors[0]));
}

TEST_F(VideoPanelTest, LaterPanelsShareTheCursorsOfTheFirst) {
    const wxCursor first = gs_ptzCursors[0];
    new VideoPanel(m_frame);
    // gs_ptzCursors is global, so building another panel must leave the cursors loaded by the
    // first one unchanged.
    EXPECT_TRUE(gs_ptzCursors[0].IsSameAs(first));
}

// One step of a wheel scenario.
struct Step {
    // Wheel sends a wheel event of the given rotation, Expire ends the burst, PtzOff turns mouse
    // PTZ off and EmptyTable clears the camera table.
    enum Kind { Wheel, Expire, PtzOff, EmptyTable } kind;
    int rotation = 0;
};

Step Wheel(int rotation) {
    return {Step::Wheel, rotation};
}
const Step kExpire{Step::Expire};
const Step kPtzOff{Step::PtzOff};
const Step kEmptyTable{Step::EmptyTable};

TEST_F(VideoPanelTest, TheWheelZoomsOncePerBurstAndTheBurstsEndStopsTheZoom) {
    const std::string in = "QSAPI_PTZZoom(42, 101, 1)", out = "QSAPI_PTZZoom(42, 101, -1)",
                      stop = "QSAPI_PTZZoom(42, 101, 0)";
    struct Scenario {
        const char* name;
        std::vector<Step> steps;
        Calls calls;
    } scenarios[] = {
        {"a burst sends once; after its end a new burst sends again",
         {Wheel(120), Wheel(120), Wheel(120), kExpire, Wheel(120)},
         {in, stop, in}},
        {"a change of direction sends at once",
         {Wheel(120), Wheel(-120), kExpire},
         {in, out, stop}},
        {"a change of amount sends at once", {Wheel(-120), Wheel(-240)}, {out, out}},
        {"rotation 0 stops at once and again at the end",
         {Wheel(120), Wheel(0), kExpire},
         {in, stop, stop}},
        {"rotation 0 with no burst running does nothing", {Wheel(0)}, {}},
        {"an expiry before any wheel does nothing", {kExpire}, {}},
        {"the burst ends even after PTZ went off",
         {Wheel(120), kPtzOff, Wheel(-120), kExpire},
         {in, stop}},
        {"an expiry after the table emptied sends nothing",
         {Wheel(120), kEmptyTable, kExpire},
         {in}},
    };
    // For instance, Wheel(120) then Wheel(-120) sends In, then Out at once because the rotation
    // changed, and the expiry sends the stop: {in, out, stop}.
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        // Each scenario gets a cleared call list and a new panel, so no burst timer or last
        // rotation carries over from the one before.
        UseFreshConnection();
        m_panel->Destroy();
        m_panel = new VideoPanel(m_frame);
        m_panel->m_ptzEnabled = true;
        for (const Step& step : s.steps) {
            switch (step.kind) {
                case Step::Wheel:
                    Send(wxEVT_MOUSEWHEEL, CellCentre(4), step.rotation);
                    break;
                case Step::Expire:
                    VideoPanelProbe::ExpireZoomTimer(*m_panel);
                    break;
                case Step::PtzOff:
                    m_panel->m_ptzEnabled = false;
                    break;
                case Step::EmptyTable:
                    Connection().cameraTable.clear();
                    break;
            }
        }
        EXPECT_EQ(fake::Calls(), s.calls);
    }
}

TEST_F(VideoPanelTest, AZoomCommandStartsTheOneShotBurstTimer) {
    wxTimer& timer = VideoPanelProbe::ZoomTimer(*m_panel);
    EXPECT_FALSE(timer.IsRunning());
    Send(wxEVT_MOUSEWHEEL, CellCentre(4), 120);
    EXPECT_TRUE(timer.IsRunning());
    EXPECT_TRUE(timer.IsOneShot());
    // A burst lasts 250 ms from the zoom command, and the expiry is delivered to the panel itself.
    EXPECT_EQ(timer.GetInterval(), 250);
    EXPECT_EQ(timer.GetOwner(), m_panel);
}

}  // namespace
