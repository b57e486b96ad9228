#pragma once
// Waiting on a condition while the wx event loop runs, with a time limit.
#include <wx/app.h>
#include <wx/utils.h>

#include <chrono>
#include <functional>

namespace qstest {

// Pumps pending wx events until pred() holds or the timeout passes; returns pred().
inline bool PumpUntil(const std::function<bool()>& pred,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return pred();
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    }
    return true;
}

}  // namespace qstest
