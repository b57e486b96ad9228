#include "ui/about_text.h"

#include <wx/intl.h>

#include "branding/branding.h"

wxString ComposeAboutText(const wxString& company, bool ownBrand, const char* libraryVersion) {
    wxString text = company + "\n";
    if (ownBrand) text += wxString(kCopyrightNotice) + "\n";
    text += wxString::Format(_("Version: %u.%u.%u.%u\n"), kProgramVersion[0], kProgramVersion[1],
                             kProgramVersion[2], kProgramVersion[3]);
    text += _("qsAPI Version: ");
    if (libraryVersion) text += wxString(libraryVersion);
    return text;
}
