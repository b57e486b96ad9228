#pragma once
#include <wx/dialog.h>

// Company, copyright, program version and client library version; built
// anew for every showing, so that it reads the names afresh.
class qsTolmAboutDialog : public wxDialog {
public:
    explicit qsTolmAboutDialog(wxWindow* parent);
    ~qsTolmAboutDialog() override;
};
