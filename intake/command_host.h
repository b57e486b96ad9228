#pragma once
// What the command processor needs of the window that owns it.
#include <wx/string.h>

#include "clientlib/qsapi.h"

class CommandHost {
public:
    virtual ~CommandHost() = default;
    // Status bar field 0.
    virtual void ShowStatus(const wxString& text) = 0;
    // A modal error box with the application title as caption.
    virtual void ShowError(const wxString& text) = 0;
    // The window that the library's video window is created in.
    virtual QSAPI_HWND VideoParent() = 0;
};
