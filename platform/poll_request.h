#pragma once
// Lets another process ask the viewer for an immediate poll by sending it
// SIGUSR1. The signal handler only writes a byte to a pipe; a watcher thread
// turns that byte into a call of the callback, which must be safe to call
// from a non-GUI thread (for example by queueing a wx event).
#include <functional>
#include <thread>

namespace platform {

class PollRequestListener {
public:
    explicit PollRequestListener(std::function<void()> onRequest);
    ~PollRequestListener();
    PollRequestListener(const PollRequestListener&) = delete;
    PollRequestListener& operator=(const PollRequestListener&) = delete;

    // False when the signal could not be hooked; the viewer then polls on its timer only.
    bool IsListening() const { return m_thread.joinable(); }

private:
    void Watch();

    std::function<void()> m_onRequest;
    int m_wakeRead = -1;
    int m_stopWrite = -1;
    int m_stopRead = -1;
    std::thread m_thread;
};

}  // namespace platform
