#pragma once
// The names the viewer shows, read at run time from the executable's version
// resource so that another brand needs no change to the code.
#include <wx/string.h>

// The program's own version, shown by the About dialog.
constexpr unsigned kProgramVersion[4] = {1, 1, 5, 83761};

// The product's short label on the status bar under the own brand.
extern const char* const kShortProductLabel;

// The maker's copyright line, shown under the own brand only.
extern const char* const kCopyrightNotice;

// The caption of the main window until it takes the product name, and of
// the connection error boxes.
const wxString& ApplicationTitle();

// The value stored under key in the version resource of the executable at
// path, trailing white space removed; empty on any failure, which is also
// written to standard output.
wxString ReadVersionString(const wxString& path, const wxString& key);

// The same for the running executable itself.
wxString ReadVersionString(const wxString& key);

// The names of the running executable, or their defaults.
wxString GetCompanyName();
wxString GetProductName();

// The maker's own brand: the product name holds "quell" in lower case.
bool IsOwnBrand();

// The same for the executable at path.
wxString GetCompanyName(const wxString& path);
wxString GetProductName(const wxString& path);
bool IsOwnBrand(const wxString& path);

// Whether a product name is the own brand's.
bool IsOwnBrandProduct(const wxString& productName);
