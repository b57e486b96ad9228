#pragma once
// The GUI benchmarks' way of letting time pass.
#include <wx/evtloop.h>
#include <wx/timer.h>

namespace bench {

// Lets the GUI run its own event loop, idle when nothing happens, for a while.
inline void RunEventsFor(int ms) {
    wxGUIEventLoop loop;
    wxTimer stop;
    stop.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.Exit(); });
    stop.StartOnce(ms);
    loop.Run();
}

}  // namespace bench
