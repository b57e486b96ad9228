/*
 * Builds the About dialog: the text from ComposeAboutText sits above a Close button, separated by
 * stretchable spacers in a vertical sizer. The button's id, wxID_OK, lets the standard dialog
 * handling close the dialog. Fit and then SetSizeHints make the content's size both the initial
 * and the minimum size.
 */
#include "ui/about_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "branding/branding.h"
#include "clientlib/qsapi.h"
#include "ui/about_text.h"

namespace {

// Proportion 1 shares any extra height evenly among the three gaps, leaving the label and button
// at their natural size.
void AddSpacer(wxBoxSizer* sizer) { sizer->Add(-1, 10, 1, wxEXPAND, 0); }

}  // namespace

qsTolmAboutDialog::qsTolmAboutDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "About " + GetProductName(), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "dialog") {
    const wxString text = ComposeAboutText(GetCompanyName(), IsOwnBrand(), QSAPI_GetVersion());
    auto* label = new wxStaticText(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, 0,
                                   "staticText");
    auto* close = new wxButton(this, wxID_OK, "&Close", wxDefaultPosition, wxDefaultSize, 0,
                               wxDefaultValidator, "button");
    // Both controls at the left edge, 20 pixels in; no centring bit, which
    // a vertical box sizer of this toolkit would honour.
    const int flags = wxLEFT | wxRIGHT;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    AddSpacer(sizer);
    sizer->Add(label, 0, flags, 20);
    AddSpacer(sizer);
    sizer->Add(close, 0, flags, 20);
    AddSpacer(sizer);
    SetSizer(sizer);
    sizer->Fit(this);
    sizer->SetSizeHints(this);
}

qsTolmAboutDialog::~qsTolmAboutDialog() = default;
