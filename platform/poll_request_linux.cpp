#include <wx/app.h>

#include <csignal>

#include "platform/poll_request.h"

namespace platform {
namespace {

void (*g_onRequest)() = nullptr;

}  // namespace

bool ListenForPollRequests(void (*onRequest)()) {
    g_onRequest = onRequest;
    // wx's handler only notes the signal; this runs later from the event loop.
    return wxTheApp && wxTheApp->SetSignalHandler(SIGUSR1, [](int) { g_onRequest(); });
}

}  // namespace platform
