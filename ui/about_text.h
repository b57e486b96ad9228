#pragma once
#include <wx/string.h>

// The About dialog's text block: company, the copyright line under the own
// brand, the program version and the client library's version (null = empty).
wxString ComposeAboutText(const wxString& company, bool ownBrand, const char* libraryVersion);
