/*
 * Completes the save path and builds the error text shown when QSAPI_SaveDibMulti fails.
 */
#include "ui/save_image.h"

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "clientlib/qsapi.h"

wxString CompletedImagePath(const wxString& typed) {
    wxFileName path(typed);
    if (!path.HasExt()) path.SetExt("bmp");
    return path.GetFullPath();
}

wxString SaveFailureText(const wxString& path, int result, int error) {
    // Only QSAPI_SAVE_NOT_WRITTEN reports the system's text for `error`, and every other failing
    // result is shown as no video.
    const wxString reason =
        result == QSAPI_SAVE_NOT_WRITTEN ? wxSysErrorMsgStr(error) : _("no video is shown");
    return wxString::Format(_("Could not save the image to %s: %s"), path, reason);
}
