#pragma once
#include <wx/panel.h>

// The area above the playback toolbar that hosts the library's video window.
class VideoPanel : public wxPanel {
public:
    explicit VideoPanel(wxWindow* parent);
    ~VideoPanel() override;
};
