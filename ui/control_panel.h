#pragma once
#include <wx/panel.h>

// The strip of playback tools under the video panel.
class ControlPanel : public wxPanel {
public:
    explicit ControlPanel(wxWindow* parent);
    ~ControlPanel() override;
};
