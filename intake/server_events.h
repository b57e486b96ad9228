#pragma once
// Server events: video loss and frames reported by the client library, turned
// into status texts, the frame count and the camera table's frame marks.
#include <wx/string.h>

#include <cstdint>

// Where event texts go: the main window's status bar.
class EventView {
public:
    virtual ~EventView() = default;
    virtual int StatusFieldCount() const = 0;
    virtual void SetStatusField(int field, const wxString& text) = 0;
};

// The view that events write to, until it releases itself.
void SetEventView(EventView* view);
void ReleaseEventView(EventView* view);

// The callback registered with the client library. Runs on the GUI thread;
// always returns 0.
int OnServerEvent(int32_t type, int32_t value, const void* data, intptr_t reserved);

// Frame times as shown: "14:05:09" and "14:05:09.250 08/10/15", local time.
wxString FormatFrameTime(int64_t milliseconds);
wxString FormatPlaybackTime(int64_t milliseconds);
