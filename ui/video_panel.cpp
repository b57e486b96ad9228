/*
 * While m_ptzEnabled is set, VideoPanel turns mouse input into PTZ commands. Moves show the cell's
 * cursor from the shared table, which the first panel builds. A left press in an outer cell starts
 * that motion, and a release or leaving the panel stops all axes. A wheel command that is sent
 * records its rotation and restarts the one-shot burst timer. When the timer expires, it clears
 * that record and stops zoom. Nothing is sent unless the parent is a frame.
 */
#include "ui/video_panel.h"

#include <wx/frame.h>
#include <wx/image.h>

#include "ui/images/images.h"
#include "ui/png_bitmap.h"
#include "ui/ptz_commands.h"
#include "ui/wheel_zoom.h"

wxCursor gs_ptzCursors[kPtzCellCount];

namespace {

// This flag is set before building, so the cursors are built only once, even when some images fail
// to decode.
bool gs_ptzCursorsBuilt = false;

// What a left press in each cell starts; the centre starts nothing.
void (*const kPressCommands[kPtzCellCount])() = {
    PTZUpLeft, PTZUp, PTZUpRight, PTZLeft, nullptr, PTZRight, PTZDownLeft, PTZDown, PTZDownRight,
};

void BuildPtzCursors() {
    for (int cell = 0; cell < kPtzCellCount; ++cell) {
        const images::Embedded& png = images::kPtzCursors[cell];
        const wxBitmap bitmap = GetBitmapFromPngData(png.bytes, png.size);
        if (!bitmap.IsOk()) continue;
        wxImage image = bitmap.ConvertToImage();
        // Magenta pixels become transparent in the cursor.
        image.SetMaskColour(255, 0, 255);
        image.SetMask(true);
        const PtzHotspot hotspot = PtzCursorHotspot(cell);
        image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, hotspot.x);
        image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, hotspot.y);
        gs_ptzCursors[cell] = wxCursor(image);
    }
}

void SendZoom(ZoomCommand command) {
    switch (command) {
        case ZoomCommand::In: PTZZoomIn(); break;
        case ZoomCommand::Out: PTZZoomOut(); break;
        case ZoomCommand::Stop: PTZStop(false, false, true); break;
    }
}

}  // namespace

wxBEGIN_EVENT_TABLE(VideoPanel, wxPanel)
    EVT_MOTION(VideoPanel::OnMouseMove)
    EVT_LEAVE_WINDOW(VideoPanel::OnPtzRelease)
    EVT_LEFT_DOWN(VideoPanel::OnLeftDown)
    EVT_LEFT_UP(VideoPanel::OnPtzRelease)
    EVT_MOUSEWHEEL(VideoPanel::OnMouseWheel)
wxEND_EVENT_TABLE()

VideoPanel::VideoPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(450, 340),
              wxSIMPLE_BORDER | wxTAB_TRAVERSAL | wxWANTS_CHARS, "panel"),
      m_ptzEnabled(false),
      m_lastWheelRotation(0) {
    // The handler is bound without an id, so any timer event that reaches the panel lands in
    // OnZoomTimer, and SetOwner routes m_zoomTimer's events here.
    Bind(wxEVT_TIMER, &VideoPanel::OnZoomTimer, this);
    m_zoomTimer.SetOwner(this, wxNewId());
    if (!gs_ptzCursorsBuilt) {
        gs_ptzCursorsBuilt = true;
        BuildPtzCursors();
    }
}

VideoPanel::~VideoPanel() = default;

std::optional<int> VideoPanel::CellAt(const wxPoint& point) const {
    const wxSize client = GetClientSize();
    return PtzCellAt(point.x, point.y, client.GetWidth(), client.GetHeight());
}

// The commands act for the main window; a panel placed elsewhere sends nothing.
bool VideoPanel::HasFrameParent() const {
    return dynamic_cast<wxFrame*>(GetParent()) != nullptr;
}

void VideoPanel::UpdateCursor(const wxPoint& point) {
    // With PTZ disabled, or over the leftover edge strip, the standard cursor is shown.
    const std::optional<int> cell = m_ptzEnabled ? CellAt(point) : std::nullopt;
    SetCursor(cell ? gs_ptzCursors[*cell] : *wxSTANDARD_CURSOR);
}

void VideoPanel::OnMouseMove(wxMouseEvent& event) { UpdateCursor(event.GetPosition()); }

void VideoPanel::OnLeftDown(wxMouseEvent& event) {
    if (!m_ptzEnabled || !HasFrameParent()) return;
    const std::optional<int> cell = CellAt(event.GetPosition());
    // The centre cell has no command, so a press there sends nothing.
    if (cell && kPressCommands[*cell]) kPressCommands[*cell]();
}

void VideoPanel::OnPtzRelease(wxMouseEvent&) {
    if (m_ptzEnabled && HasFrameParent()) PTZStop(true, true, true);
}

void VideoPanel::OnMouseWheel(wxMouseEvent& event) {
    if (!m_ptzEnabled) return;
    const int rotation = event.GetWheelRotation();
    const std::optional<ZoomCommand> command = WheelZoomCommand(rotation, m_lastWheelRotation);
    if (!command || !HasFrameParent()) return;
    SendZoom(*command);
    // The rotation is recorded only after a command is sent, so equal rotations are ignored until
    // the timer clears it.
    m_lastWheelRotation = rotation;
    // The timer is restarted only by sent commands. For example, steady 120 steps send In, then
    // Stop 250 ms later, then In again at the next step.
    m_zoomTimer.Start(kZoomBurstMs, wxTIMER_ONE_SHOT);
}

void VideoPanel::OnZoomTimer(wxTimerEvent&) {
    // The handler acts only while m_zoomTimer's interval is the burst length that OnMouseWheel
    // sets.
    if (m_zoomTimer.GetInterval() != kZoomBurstMs) return;
    m_lastWheelRotation = 0;
    if (HasFrameParent()) PTZStop(false, false, true);
}
