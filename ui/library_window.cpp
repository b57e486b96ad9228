/*
 * Turns the client library's window handles into wx windows and back by reinterpreting the
 * pointer, and sizes or repaints those windows.
 */
#include "ui/library_window.h"

#include <wx/window.h>

namespace {

// On this platform the library's windows are wx windows.
wxWindow* AsWindow(QSAPI_HWND window) {
    return reinterpret_cast<wxWindow*>(window);
}

}  // namespace

void PlaceVideoWindow(QSAPI_HWND window, int width, int height) {
    wxWindow* w = AsWindow(window);
    // A null handle means there is no video window, as after quit.
    if (!w) return;
    w->SetSize(0, 0, width, height);
    w->Raise();
    w->Show(true);
}

void RepaintVideoWindow(QSAPI_HWND window) {
    if (wxWindow* w = AsWindow(window)) w->Refresh(false);
}

QSAPI_HWND NativeHandle(wxWindow* window) {
    return reinterpret_cast<QSAPI_HWND>(window);
}
