#pragma once
#include <wx/panel.h>

class wxToolBar;

// The strip of playback tools under the video panel: the speed toolbar and the
// frame toolbar side by side. Tool clicks travel up to the main window as
// command events with the ids of tool_ids.h; the panel handles none itself.
class ControlPanel : public wxPanel {
public:
    explicit ControlPanel(wxWindow* parent);
    ~ControlPanel() override;

    // Releases every tool and puts back the tooltips that follow a command.
    void ResetTools();

    wxToolBar* m_speedBar = nullptr;
    wxToolBar* m_frameBar = nullptr;
};
