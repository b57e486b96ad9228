#pragma once
// Placing and repainting the client library's video window inside its parent.
#include "clientlib/qsapi.h"

class wxWindow;

// Puts the window at the parent's top-left corner with the given size,
// raises it above its siblings and shows it. A null window is ignored.
void PlaceVideoWindow(QSAPI_HWND window, int width, int height);

// Asks for the whole window to be painted again, without erasing it first.
void RepaintVideoWindow(QSAPI_HWND window);

// The handle under which a wx window is handed to the client library.
QSAPI_HWND NativeHandle(wxWindow* window);
