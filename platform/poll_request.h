#pragma once
// Lets another process ask the viewer for an immediate poll; on Linux by
// sending it SIGUSR1. The request reaches onRequest on the GUI thread, from the
// event loop, so it may touch windows. Needs the wx application to exist.

namespace platform {

// False when the request could not be hooked; the viewer then polls on its timer only.
bool ListenForPollRequests(void (*onRequest)());

}  // namespace platform
