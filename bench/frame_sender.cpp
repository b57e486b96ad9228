/*
 * Plays a fixed set of JPEG pictures as multipart streams, each on a loopback port of its own, to
 * whichever player connects. A thread ticks at fps, accepts waiting connections and sends the same
 * picture to every connected stream, recording when each frame's last byte went. TakeSentFrames
 * drains those records under a mutex.
 */
#include "frame_sender.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>

#include "loopback_listener.h"

namespace bench {
namespace {

double NowMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

FrameSender::FrameSender(std::vector<qs::proto::Bytes> pictures, int streams, int fps)
    : m_pictures(std::move(pictures)), m_fps(fps) {
    for (int i = 0; i < streams; ++i) {
        uint16_t port = 0;
        // Non-blocking listeners let the sending thread check for new players without waiting.
        const int listener = qstest::ListenOnLoopback(port, SOCK_NONBLOCK);
        if (listener < 0) throw std::runtime_error("FrameSender: cannot listen on loopback");
        m_listeners.push_back(listener);
        m_ports.push_back(port);
        // -1 marks a stream with no player yet.
        m_connections.push_back(-1);
    }
    m_thread = std::thread([this] { Run(); });
}

FrameSender::~FrameSender() {
    // The thread sees the stop only after its current sleep, so destruction can take up to one
    // frame interval.
    m_stop = true;
    m_thread.join();
    for (int fd : m_listeners) close(fd);
    for (int fd : m_connections)
        if (fd >= 0) close(fd);
}

std::vector<SentFrame> FrameSender::TakeSentFrames() {
    std::lock_guard<std::mutex> lock(m_sentMutex);
    return std::exchange(m_sent, {});
}

void FrameSender::Run() {
    // At 25 fps this is 40000 µs.
    const auto interval = std::chrono::microseconds(1000000 / m_fps);
    auto next = std::chrono::steady_clock::now();
    for (size_t frame = 0; !m_stop; ++frame) {
        // Advancing an absolute deadline keeps the rate steady even when a send runs late.
        next += interval;
        std::this_thread::sleep_until(next);
        AcceptWaiting();
        for (size_t stream = 0; stream < m_connections.size(); ++stream)
            SendFrame(stream, m_pictures[frame % m_pictures.size()]);
    }
}

void FrameSender::AcceptWaiting() {
    for (size_t i = 0; i < m_listeners.size(); ++i)
        if (m_connections[i] < 0) m_connections[i] = accept4(m_listeners[i], nullptr, nullptr, 0);
}

// Like the replaying peer, the time is taken before the last byte goes, so that a reader
// woken by it cannot have the frame before that time.
void FrameSender::SendFrame(size_t stream, const qs::proto::Bytes& picture) {
    int& fd = m_connections[stream];
    if (fd < 0 || picture.empty()) return;
    const std::string header =
        "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(picture.size()) +
        "\r\n\r\n";
    qs::proto::Bytes part(header.begin(), header.end());
    part.insert(part.end(), picture.begin(), picture.end());
    double ms = 0;
    for (size_t sent = 0; sent < part.size();) {
        // Sends all but the last byte first, then stamps the time and sends the last one alone:
        // for a 1000-byte part, bytes 0 to 998, then byte 999.
        const size_t end = sent < part.size() - 1 ? part.size() - 1 : part.size();
        if (end == part.size()) ms = NowMs();
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
        const ssize_t n = send(fd, part.data() + sent, end - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            close(fd);
            fd = -1;  // the player went; a new one may connect
            return;
        }
        sent += size_t(n);
    }
    std::lock_guard<std::mutex> lock(m_sentMutex);
    // Only frames sent in full are recorded.
    m_sent.push_back({int32_t(stream), ms});
}

}  // namespace bench
