#include "platform/poll_request.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform {
namespace {

// Write end of the pipe that the handler wakes the watcher through. One
// listener at a time owns it.
std::atomic<int> g_wakeWrite{-1};

void OnSignal(int) {
    const int saved = errno;
    const int fd = g_wakeWrite.load();
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

bool MakePipe(int& readEnd, int& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    readEnd = fds[0];
    writeEnd = fds[1];
    return true;
}

}  // namespace

PollRequestListener::PollRequestListener(std::function<void()> onRequest)
    : m_onRequest(std::move(onRequest)) {
    int wakeWrite = -1;
    if (!MakePipe(m_wakeRead, wakeWrite)) return;
    if (!MakePipe(m_stopRead, m_stopWrite)) return;
    g_wakeWrite.store(wakeWrite);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGUSR1, &action, nullptr) != 0) return;
    m_thread = std::thread([this] { Watch(); });
}

PollRequestListener::~PollRequestListener() {
    if (m_thread.joinable()) {
        const char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(m_stopWrite, &byte, 1);
        m_thread.join();
    }
    ::signal(SIGUSR1, SIG_DFL);
    const int wakeWrite = g_wakeWrite.exchange(-1);
    for (int fd : {m_wakeRead, wakeWrite, m_stopRead, m_stopWrite})
        if (fd >= 0) ::close(fd);
}

void PollRequestListener::Watch() {
    pollfd fds[2] = {{m_wakeRead, POLLIN, 0}, {m_stopRead, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (fds[0].revents) {
            char drain[64];
            while (::read(m_wakeRead, drain, sizeof drain) > 0) {
            }
            m_onRequest();
        }
    }
}

}  // namespace platform
