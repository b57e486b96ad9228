#pragma once
// What the per-poll view update decides, apart from the window it acts on.
#include <wx/datetime.h>
#include <wx/string.h>

#include <vector>

#include "intake/connection_state.h"

// Mouse PTZ: only for a single live PTZ camera.
bool MousePtzWanted(int currentMode, const std::vector<CameraEntry>& table);

// The status bar's last field: the download progress of a search, or the
// product label (with date and time under another brand).
wxString TrailingStatusText(bool searchMode, int frameCount, int searchTotal, bool ownBrand,
                            const wxString& productName, const wxDateTime& now);
