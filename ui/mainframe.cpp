#include "ui/mainframe.h"

#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/stdpaths.h>
#include <wx/toolbar.h>

#include <cerrno>

#include "branding/branding.h"
#include "intake/connection_state.h"
#include "platform/elf_section.h"
#include "platform/executable.h"
#include "platform/version_resource.h"
#include "ui/about_dialog.h"
#include "ui/control_panel.h"
#include "ui/icon.h"
#include "ui/images/images.h"
#include "ui/library_window.h"
#include "ui/save_image.h"
#include "ui/tool_ids.h"
#include "ui/video_panel.h"
#include "ui/view_state.h"

namespace {

// Taken once at start; no other window or command of the frame uses it.
const int kPollTimerId = wxNewId();

constexpr int kPollPeriodMs = 10;

}  // namespace

wxDEFINE_EVENT(EVT_POLL_REQUEST, wxCommandEvent);

// clang-format off
wxBEGIN_EVENT_TABLE(mainframe, wxFrame)
    EVT_MENU(kMenuExit, mainframe::OnQuit)
    EVT_MENU(kMenuAbout, mainframe::OnAbout)
    EVT_MENU(kMenuSaveImage, mainframe::OnSaveImage)
    EVT_TIMER(kPollTimerId, mainframe::OnTimer)
    EVT_COMMAND(wxID_ANY, EVT_POLL_REQUEST, mainframe::OnPollRequest)
    EVT_SIZE(mainframe::OnSize)
    EVT_MENU(kToolRewind, mainframe::OnRewind)
    EVT_MENU(kToolReverse, mainframe::OnReverse)
    EVT_MENU(kToolPause, mainframe::OnPause)
    EVT_MENU(kToolPlay, mainframe::OnPlay)
    EVT_MENU(kToolFastForward, mainframe::OnFastForward)
    EVT_MENU(kToolBegin, mainframe::OnBegin)
    EVT_MENU(kToolFrameDown, mainframe::OnFrameDown)
    EVT_MENU(kToolFrameUp, mainframe::OnFrameUp)
    EVT_MENU(kToolEnd, mainframe::OnEnd)
wxEND_EVENT_TABLE()
// clang-format on

mainframe::mainframe(const wxString& title, const wxPoint& pos, const wxSize& size,
                     const timing::Clock& clock)
    : wxFrame(nullptr, wxID_ANY, title, pos, size, wxDEFAULT_FRAME_STYLE | wxSTAY_ON_TOP, "frame"),
      m_clock(clock),
      m_processor(clock),
      m_pollTimer(this, kPollTimerId),
      m_productName(GetProductName()),
      m_ownBrand(IsOwnBrandProduct(m_productName)) {
    BuildMenus();
    BuildStatusBar();
    m_videoPanel = new VideoPanel(this);
    m_controlPanel = new ControlPanel(this);
    LayOutPanels();
    m_processor.SetHost(this);
    SetEventView(this);
    SetTitle(m_productName);
    SetIcons();
    m_pollTimer.Start(kPollPeriodMs, wxTIMER_CONTINUOUS);
}

mainframe::~mainframe() {
    ReleaseEventView(this);
    SetStatusBar(nullptr);
}

void mainframe::BuildMenus() {
    auto* file = new wxMenu;
    file->Append(kMenuSaveImage, _("&Save Image\tAlt-S"), _("Save the current image"));
    file->Append(kMenuExit, _("E&xit\tAlt-X"), _("Quit this program"));
    auto* help = new wxMenu;
    help->Append(kMenuAbout, _("&About...\tCtrl-A"), _("Show about dialog"));
    auto* bar = new wxMenuBar;
    bar->Append(file, _("&File"));
    bar->Append(help, _("&Help"));
    SetMenuBar(bar);
}

void mainframe::BuildStatusBar() {
    CreateStatusBar(1, wxSTB_SIZEGRIP | wxFULL_REPAINT_ON_RESIZE, 0, "status_line");
    SetStatusText(m_ownBrand ? wxString(kShortProductLabel) : m_productName, 0);
}

void mainframe::LayOutPanels() {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_videoPanel, 1, wxEXPAND, 0);
    sizer->Add(m_controlPanel, 0, wxEXPAND, 0);
    SetSizer(sizer);
    // The minimum size includes the playback panel, so it holds while that is hidden.
    sizer->SetSizeHints(this);
    // wxGTK fits the frame again when it is first shown, by then without the
    // hidden panel; pinning the sizer's minimum keeps the panel counted.
    sizer->SetMinSize(sizer->GetMinSize());
    sizer->Show(m_controlPanel, false);
    sizer->Layout();
}

void mainframe::SetIcons() {
    if (m_ownBrand)
        SetIcon(GetIconFromIcoData(images::builtin_icon_ico, images::builtin_icon_ico_size));
    wxLogNull quiet;
    const platform::Section section =
        platform::ReadElfSection(platform::ExecutablePath(), platform::kIconSectionName);
    if (section.status != platform::SectionStatus::Found) return;
    const wxIcon own = GetIconFromIcoData(section.bytes.data(), section.bytes.size());
    if (own.IsOk()) SetIcon(own);
}

void mainframe::OnQuit(wxCommandEvent&) {
    // The frame lives on until idle time; its timer and sizing must not reach
    // the video window that the cleanup frees.
    m_pollTimer.Stop();
    QSAPI_Cleanup(Connection().serverHandle);
    Connection().videoWindow = nullptr;
    Close(true);
}

void mainframe::OnAbout(wxCommandEvent&) {
    qsTolmAboutDialog dialog(this);
    dialog.ShowModal();
}

void mainframe::OnSaveImage(wxCommandEvent&) {
    wxFileDialog dialog(this, _("Save Image"), wxStandardPaths::Get().GetDocumentsDir(),
                        wxEmptyString, _("BMP files (*.bmp)|*.bmp"),
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition, wxDefaultSize,
                        "filedlg");
    wxString path;
    do {
        if (dialog.ShowModal() != wxID_OK) return;
        path = CompletedImagePath(dialog.GetPath());
    } while (!MayWrite(path, dialog.GetPath()));
    const wxSize client = GetClientSize();
    const int result = QSAPI_SaveDibMulti(Connection().serverHandle, path.fn_str(),
                                          client.GetWidth(), client.GetHeight());
    const int error = errno;
    if (result != 0) ShowError(SaveFailureText(path, result, error));
}

// The dialog asked before returning an existing name; a name completed
// after it returned gets the same question here.
bool mainframe::MayWrite(const wxString& path, const wxString& chosen) {
    if (path == chosen || !wxFileExists(path)) return true;
    const wxString question =
        wxString::Format(_("A file named \"%s\" already exists. Do you want to replace it?"),
                         wxFileName(path).GetFullName());
    return wxMessageBox(question, ApplicationTitle(), wxYES_NO | wxICON_WARNING, this) == wxYES;
}

void mainframe::OnTimer(wxTimerEvent&) {
    if (!m_processor.IsPollDue()) return;
    m_processor.Poll();
    const int mode = m_processor.CurrentMode();
    if (mode == kModeLive || mode == kModeSearch) ResizeVideoWindow();
    UpdateViewState();
}

void mainframe::OnPollRequest(wxCommandEvent&) {
    if (!m_processor.IsPollDue()) return;
    m_processor.Poll();
    UpdateViewState();
}

void mainframe::OnSize(wxSizeEvent& event) {
    ResizeVideoWindow();
    event.Skip();  // let the sizer lay the panels out
}

// The video window covers the whole client area; below a shown playback
// panel the video panel clips it.
void mainframe::ResizeVideoWindow() {
    const wxSize client = GetClientSize();
    PlaceVideoWindow(Connection().videoWindow, client.GetWidth(), client.GetHeight());
}

void mainframe::UpdateViewState() {
    const ConnectionState& state = Connection();
    const bool searchMode = m_processor.CurrentMode() == kModeSearch;
    ShowPlaybackPanel(searchMode);
    m_videoPanel->m_ptzEnabled = MousePtzWanted(m_processor.CurrentMode(), state.cameraTable);
    const int cameras = static_cast<int>(state.cameraTable.size());
    if (GetStatusBar()->GetFieldsCount() != cameras + 1)
        GetStatusBar()->SetFieldsCount(cameras + 1);
    // wxDateTime::Now() converts to local time and back on every poll; the
    // instant alone costs nothing until a text shows it.
    SetStatusField(cameras, TrailingStatusText(searchMode, state.frameCount, state.searchTotal,
                                               m_ownBrand, m_ownBrand ? wxString() : m_productName,
                                               wxDateTime(wxLongLong(m_clock.WallMs()))));
    // A refused search sends no frames: its failure text stays in field 0.
    if (cameras >= 1 && state.cameraTable.front().lastFrame == 0 && !m_processor.SearchRefused())
        SetStatusField(0, wxEmptyString);
}

// The playback panel shows in search mode only, with Play pressed; nothing
// changes while the mode stays.
void mainframe::ShowPlaybackPanel(bool searchMode) {
    if (searchMode == m_searchLayout) return;
    m_searchLayout = searchMode;
    GetSizer()->Show(m_controlPanel, searchMode, true);
    GetSizer()->Layout();
    m_controlPanel->ResetTools();
    m_controlPanel->m_speedBar->ToggleTool(kToolPlay, searchMode);
}

void mainframe::ShowStatus(const wxString& text) {
    SetStatusField(0, text);
}

// A box opened from a poll runs inside the poll timer's callback, which
// GLib does not run again until it returns. A timer of the box's own keeps
// command intake going while the box waits (and a box opened from it gets
// one of its own).
void mainframe::ShowError(const wxString& text) {
    wxTimer pollWhileOpen(this, kPollTimerId);
    pollWhileOpen.Start(kPollPeriodMs, wxTIMER_CONTINUOUS);
    wxMessageBox(text, ApplicationTitle(), wxICON_ERROR, this);
}

QSAPI_HWND mainframe::VideoParent() {
    return NativeHandle(m_videoPanel);
}

int mainframe::StatusFieldCount() const { return GetStatusBar()->GetFieldsCount(); }

// A field given the text it shows is left alone: the status bar would lay
// out and paint it again, four times a second while idle.
void mainframe::SetStatusField(int field, const wxString& text) {
    if (GetStatusBar()->GetStatusText(field) != text) SetStatusText(text, field);
}
