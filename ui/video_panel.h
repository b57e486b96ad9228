#pragma once
#include <wx/cursor.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include "ui/ptz_grid.h"

// One cursor per cell of the mouse PTZ grid, built by the first VideoPanel and
// shared by all; an entry stays empty when its image does not decode.
extern wxCursor gs_ptzCursors[kPtzCellCount];

// The area above the playback toolbar that hosts the library's video window.
// While m_ptzEnabled, the mouse steers the PTZ camera: a press in an outer cell
// of a 3 x 3 grid moves towards that side or corner until release or leave,
// and the wheel zooms in bursts ended by m_zoomTimer.
class VideoPanel : public wxPanel {
public:
    explicit VideoPanel(wxWindow* parent);
    ~VideoPanel() override;

    // Shows the cursor of the grid cell under `point` (client coordinates).
    void UpdateCursor(const wxPoint& point);

    bool m_ptzEnabled;

private:
    friend struct VideoPanelProbe;  // lets tests expire the zoom timer at will

    void OnMouseMove(wxMouseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnPtzRelease(wxMouseEvent& event);
    void OnMouseWheel(wxMouseEvent& event);
    void OnZoomTimer(wxTimerEvent& event);

    std::optional<int> CellAt(const wxPoint& point) const;
    bool HasFrameParent() const;

    int m_lastWheelRotation;
    wxTimer m_zoomTimer;

    wxDECLARE_EVENT_TABLE();
};
