#include "app/qstolm_app.h"

#include <wx/image.h>
#include <wx/sysopt.h>

#include "app/instance_guard.h"
#include "branding/branding.h"
#include "intake/connection_state.h"
#include "platform/poll_request.h"
#include "ui/mainframe.h"

namespace {

// This toolkit has no common-controls library; it draws like version 6.00.
constexpr int kCommonControlsVersion = 600;

// Another process asks the main window for an immediate poll.
void RequestPoll() {
    if (wxWindow* top = wxTheApp->GetTopWindow()) {
        wxCommandEvent request(EVT_POLL_REQUEST);
        top->ProcessWindowEvent(request);
    }
}

// No window of the viewer or the library handles idle or update-UI events;
// by default wx sends both to every window after each tick of the 10 ms
// poll timer.
void SendIdleAndUpdateUiOnlyWhereAsked() {
    wxIdleEvent::SetMode(wxIDLE_PROCESS_SPECIFIED);
    wxUpdateUIEvent::SetMode(wxUPDATE_UI_PROCESS_SPECIFIED);
}

}  // namespace

int RemapOption(int commonControlsVersion, int displayDepth) {
    return commonControlsVersion >= 600 && displayDepth >= 32 ? 2 : 0;
}

qsTolm::~qsTolm() = default;

bool qsTolm::OnInit() {
    wxSystemOptions::SetOption("msw.remap", RemapOption(kCommonControlsVersion, wxDisplayDepth()));
    wxImage::AddHandler(new wxXPMHandler);
    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxJPEGHandler);
    wxImage::AddHandler(new wxGIFHandler);
    wxImage::AddHandler(new wxICOHandler);
    SendIdleAndUpdateUiOnlyWhereAsked();
    if (InstanceGuard().AlreadyRunning()) return false;

    auto* frame = new mainframe(ApplicationTitle(), wxPoint(50, 50), wxSize(450, 340));
    frame->Show(true);
    Connection().serverHandle = QSAPI_Init();
    platform::ListenForPollRequests(RequestPoll);
    return Connection().serverHandle != 0;
}

wxString qsTolm::GetCompanyName() const { return ::GetCompanyName(); }
wxString qsTolm::GetProductName() const { return ::GetProductName(); }
bool qsTolm::IsOwnBrand() const { return ::IsOwnBrand(); }
