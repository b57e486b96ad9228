/*
 * Decides when mouse PTZ applies and what the status bar's last field shows.
 */
#include "ui/view_state.h"

#include <wx/intl.h>

#include "branding/branding.h"
#include "intake/video_command.h"

bool MousePtzWanted(int currentMode, const std::vector<CameraEntry>& table) {
    // Playback mode, two cameras, or a single camera without PTZ each disable it.
    return currentMode == kModeLive && table.size() == 1 && table.front().ptz;
}

wxString TrailingStatusText(bool searchMode, int frameCount, int searchTotal, bool ownBrand,
                            const wxString& productName, const wxDateTime& now) {
    // Search progress takes precedence over either brand, for example "Downloaded 3 of 10".
    if (searchMode) return wxString::Format(_("Downloaded %d of %d"), frameCount, searchTotal);
    // Our own brand shows the short label alone, with no date or time.
    if (ownBrand) return kShortProductLabel;
    // The C locale's " %x %X", whatever locale the toolkit set.
    return productName + now.Format(" %m/%d/%y %H:%M:%S");
}
