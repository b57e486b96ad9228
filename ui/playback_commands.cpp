// The playback tools' handlers: the speed tools set the play speed, the frame
// tools pause and move the playback cursor. Each leaves exactly one speed
// tool pressed.
#include <wx/toolbar.h>

#include "intake/connection_state.h"
#include "ui/control_panel.h"
#include "ui/library_window.h"
#include "ui/mainframe.h"
#include "ui/playback_speed.h"
#include "ui/tool_ids.h"

void mainframe::PressSpeedTool(int toolId, int factor) {
    m_controlPanel->ResetTools();
    m_controlPanel->m_speedBar->ToggleTool(toolId, true);
    m_playSpeed = factor;
    if (toolId == kToolRewind || toolId == kToolFastForward)
        m_controlPanel->m_speedBar->SetToolShortHelp(toolId, FactorTooltip(factor));
    QSAPI_SetPlaySpeed(Connection().serverHandle, factor * 100);
}

void mainframe::OnRewind(wxCommandEvent&) { PressSpeedTool(kToolRewind, NextRewindFactor(m_playSpeed)); }
void mainframe::OnReverse(wxCommandEvent&) { PressSpeedTool(kToolReverse, -1); }
void mainframe::OnPause(wxCommandEvent&) { PressSpeedTool(kToolPause, 0); }
void mainframe::OnPlay(wxCommandEvent&) { PressSpeedTool(kToolPlay, 1); }
void mainframe::OnFastForward(wxCommandEvent&) {
    PressSpeedTool(kToolFastForward, NextFastForwardFactor(m_playSpeed));
}

// Pauses, lets `move` place the cursor, then shows Pause pressed and the new
// picture. The play-speed factor stays for the next fast forward or rewind.
void mainframe::StepFrames(const std::function<void(QSAPI_HANDLE)>& move) {
    const QSAPI_HANDLE handle = Connection().serverHandle;
    QSAPI_SetPlaySpeed(handle, 0);
    move(handle);
    m_controlPanel->ResetTools();
    m_controlPanel->m_speedBar->ToggleTool(kToolPause, true);
    RepaintVideoWindow(Connection().videoWindow);
}

void mainframe::OnBegin(wxCommandEvent&) {
    StepFrames([](QSAPI_HANDLE handle) { QSAPI_SetFrame(handle, 0); });
}

void mainframe::OnFrameDown(wxCommandEvent&) {
    StepFrames([](QSAPI_HANDLE handle) {
        const int current = QSAPI_GetFrame(handle);
        if (current != 0) QSAPI_SetFrame(handle, current - 1);
    });
}

void mainframe::OnFrameUp(wxCommandEvent&) {
    StepFrames([](QSAPI_HANDLE handle) { QSAPI_SetFrame(handle, QSAPI_GetFrame(handle) + 1); });
}

void mainframe::OnEnd(wxCommandEvent&) {
    StepFrames([](QSAPI_HANDLE handle) {
        const int frames = Connection().frameCount;
        if (frames > 0) QSAPI_SetFrame(handle, frames - 1);
    });
}
