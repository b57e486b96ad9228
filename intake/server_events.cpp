/*
 * Receives library callbacks through OnServerEvent and copies each event record out of the
 * library's buffer. It then updates Connection()'s frame count and camera table and writes text to
 * the registered view. A camera's row in the table is also its status field. Events with null data
 * or an unknown type are ignored, and every call returns 0.
 */
#include "intake/server_events.h"

#include <wx/datetime.h>

#include <cstring>

#include "clientlib/qsapi.h"
#include "intake/connection_state.h"

namespace {

// With no view registered, WriteField drops its text, but the counters are still updated.
EventView* g_view = nullptr;

// The camera's name as the library gives it, never read past its buffer.
wxString CameraName(int32_t cameraId) {
    char name[QSAPI_CAMERA_NAME_SIZE] = {};
    QSAPI_GetCameraName(Connection().serverHandle, cameraId, name, sizeof name);
    name[sizeof name - 1] = '\0';
    return wxString::FromUTF8(name);
}

// Row of the first camera-table entry with that id, or -1.
int FindRow(int32_t cameraId) {
    // With the same id in the table twice, only the first row is updated.
    const auto& table = Connection().cameraTable;
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].cameraId == cameraId) return static_cast<int>(i);
    return -1;
}

void WriteField(int field, const wxString& text) {
    // Text for a row at or beyond the view's field count is dropped. A sixth camera has no field
    // in a view with five.
    if (g_view && field < g_view->StatusFieldCount()) g_view->SetStatusField(field, text);
}

template <class Record>
Record Read(const void* data) {
    // Copying into a value keeps the code from reading through the library's pointer, whatever
    // that pointer's alignment.
    Record record{};
    std::memcpy(&record, data, sizeof record);
    return record;
}

void OnVideoLoss(int32_t value, const QSAPI_VideoLossEvent& event) {
    // Written to field 0 whichever camera reported it.
    WriteField(0, wxString::Format("%s %s\n", CameraName(event.cameraId),
                                   value != 0 ? "loss" : "restored"));
}

void OnLiveFrame(const QSAPI_LiveFrameEvent& event) {
    ConnectionState& state = Connection();
    // Counted before the table lookup, so frames from cameras outside the table still advance the
    // count.
    ++state.frameCount;
    const wxString text = CameraName(event.cameraId) + " " +
                          FormatFrameTime(int64_t{event.seconds} * 1000);
    const int row = FindRow(event.cameraId);
    if (row < 0) return;
    state.cameraTable[row].lastFrame = state.frameCount;
    WriteField(row, text);
}

void OnSearchFrame(const QSAPI_SearchFrameEvent& event) {
    ConnectionState& state = Connection();
    ++state.frameCount;
    const int row = FindRow(event.cameraId);
    if (row < 0) return;
    CameraEntry& entry = state.cameraTable[row];
    entry.lastFrame = state.frameCount;
    // The count is incremented before use, so the first frame is 1. That keeps 0 free to mean that
    // no frame has come yet.
    if (entry.firstFrame == 0) entry.firstFrame = state.frameCount;
}

void OnPlaybackFrame(const QSAPI_PlaybackFrameEvent& event) {
    // Widened to 64 bits before the multiplication, so seconds times 1000 cannot overflow 32 bits.
    const wxString text =
        CameraName(event.cameraId) + " " +
        FormatPlaybackTime(int64_t{event.seconds} * 1000 + event.milliseconds);
    const int row = FindRow(event.cameraId);
    if (row >= 0) WriteField(row, text);
}

}  // namespace

void SetEventView(EventView* view) { g_view = view; }

void ReleaseEventView(EventView* view) {
    // Only the view still registered is released, so an earlier view releasing late cannot unhook
    // a newer one.
    if (g_view == view) g_view = nullptr;
}

int OnServerEvent(int32_t type, int32_t value, const void* data, intptr_t) {
    if (!data) return 0;
    switch (type) {
        case QSAPI_EVENT_VIDEO_LOSS:
            OnVideoLoss(value, Read<QSAPI_VideoLossEvent>(data));
            break;
        case QSAPI_EVENT_LIVE_FRAME:
            OnLiveFrame(Read<QSAPI_LiveFrameEvent>(data));
            break;
        case QSAPI_EVENT_SEARCH_FRAME:
            OnSearchFrame(Read<QSAPI_SearchFrameEvent>(data));
            break;
        case QSAPI_EVENT_PLAYBACK_FRAME:
            OnPlaybackFrame(Read<QSAPI_PlaybackFrameEvent>(data));
            break;
        default:
            break;
    }
    return 0;
}

// The C locale's fixed forms of "%X" and "%x", whatever locale the toolkit set.
wxString FormatFrameTime(int64_t milliseconds) {
    return wxDateTime(wxLongLong(milliseconds)).Format("%H:%M:%S", wxDateTime::Local);
}

wxString FormatPlaybackTime(int64_t milliseconds) {
    return wxDateTime(wxLongLong(milliseconds)).Format("%H:%M:%S.%l %m/%d/%y", wxDateTime::Local);
}
