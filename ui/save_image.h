#pragma once
// Save Image's decisions apart from its dialogs: the name the picture goes
// to, and what the user is told when it is not saved.
#include <wx/string.h>

// The typed path, with ".bmp" added when it has no extension; not every
// file dialog adds the filter's extension itself.
wxString CompletedImagePath(const wxString& typed);

// The error box text for a picture not saved to `path`, from the result of
// QSAPI_SaveDibMulti and the errno it left.
wxString SaveFailureText(const wxString& path, int result, int error);
