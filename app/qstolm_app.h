#pragma once
#include <wx/app.h>

// The application: prepares the toolkit, ends a second copy, opens the main
// window and initialises the client library.
class qsTolm : public wxApp {
public:
    ~qsTolm() override;
    bool OnInit() override;

    wxString GetCompanyName() const;
    wxString GetProductName() const;
    bool IsOwnBrand() const;
};

wxDECLARE_APP(qsTolm);

// The toolbar drawing option: 2 (draw with alpha) on current common controls
// and a 32-bit display, else 0.
int RemapOption(int commonControlsVersion, int displayDepth);
