#pragma once
#include <wx/frame.h>
#include <wx/timer.h>

class VideoPanel;
class ControlPanel;

// Menu ids; 4 and 5 are reserved and carried by nothing.
enum MenuId { kMenuExit = 1, kMenuAbout = 2, kMenuSaveImage = 3 };

// The viewer's only top-level window: menus, status bar, the video panel
// above the playback panel, and the timer that drives command intake.
class mainframe : public wxFrame {
public:
    mainframe(const wxString& title, const wxPoint& pos, const wxSize& size);
    ~mainframe() override;

    VideoPanel* m_videoPanel = nullptr;
    ControlPanel* m_controlPanel = nullptr;
    int m_playSpeed = 0;

private:
    void BuildMenus();
    void BuildStatusBar();
    void LayOutPanels();
    void SetIcons();

    void OnQuit(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnSize(wxSizeEvent& event);

    wxTimer m_pollTimer;

    wxDECLARE_EVENT_TABLE();
};
