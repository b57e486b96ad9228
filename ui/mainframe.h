#pragma once
#include <wx/frame.h>
#include <wx/timer.h>

#include <functional>

#include "intake/command_host.h"
#include "intake/command_processor.h"
#include "intake/server_events.h"

class VideoPanel;
class ControlPanel;

// Menu ids; 4 and 5 are reserved and carried by nothing.
enum MenuId { kMenuExit = 1, kMenuAbout = 2, kMenuSaveImage = 3 };

// Asks the main window for an immediate poll (sent when the viewer receives SIGUSR1).
wxDECLARE_EVENT(EVT_POLL_REQUEST, wxCommandEvent);

// The viewer's only top-level window: menus, status bar, the video panel
// above the playback panel, and the timer that drives command intake.
class mainframe : public wxFrame, private CommandHost, private EventView {
public:
    // clock: the processor's and the status bar's time, which tests drive;
    // it must outlive the window.
    mainframe(const wxString& title, const wxPoint& pos, const wxSize& size,
              const timing::Clock& clock = timing::SystemClock());
    ~mainframe() override;

    // Brings panels, mouse PTZ and status fields in line with the connection.
    void UpdateViewState();

private:
    const timing::Clock& m_clock;
    CommandProcessor m_processor;
    wxTimer m_pollTimer;

public:
    VideoPanel* m_videoPanel = nullptr;
    ControlPanel* m_controlPanel = nullptr;
    int m_playSpeed = 0;

private:
    void BuildMenus();
    void BuildStatusBar();
    void LayOutPanels();
    void SetIcons();
    void ResizeVideoWindow();
    bool MayWrite(const wxString& path, const wxString& chosen);

    void OnQuit(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnSaveImage(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnPollRequest(wxCommandEvent& event);
    void OnSize(wxSizeEvent& event);

    void OnRewind(wxCommandEvent& event);
    void OnReverse(wxCommandEvent& event);
    void OnPause(wxCommandEvent& event);
    void OnPlay(wxCommandEvent& event);
    void OnFastForward(wxCommandEvent& event);
    void OnBegin(wxCommandEvent& event);
    void OnFrameDown(wxCommandEvent& event);
    void OnFrameUp(wxCommandEvent& event);
    void OnEnd(wxCommandEvent& event);
    void PressSpeedTool(int toolId, int factor);
    void StepFrames(const std::function<void(QSAPI_HANDLE)>& move);
    void ShowPlaybackPanel(bool searchMode);

    // CommandHost
    void ShowStatus(const wxString& text) override;
    void ShowError(const wxString& text) override;
    QSAPI_HWND VideoParent() override;

    // EventView
    int StatusFieldCount() const override;
    void SetStatusField(int field, const wxString& text) override;

    // Whether the playback panel was last shown; it starts hidden.
    bool m_searchLayout = false;
    // The running executable's brand, read once: its file cannot change
    // beneath it, and reading it on each poll cost more than the rest of
    // the idle window's work.
    wxString m_productName;
    bool m_ownBrand = true;

    wxDECLARE_EVENT_TABLE();
};
