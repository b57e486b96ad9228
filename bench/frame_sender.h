#pragma once
// A peer for players: the same JPEG pictures as a multipart JPEG stream over TCP (each part
// with its length, so that a reader has a frame at its last byte), one stream per loopback
// port, at a fixed rate, each frame's send time recorded like the replaying peer's.
// A player connects when it likes (e.g. mpv tcp://127.0.0.1:PORT); its stream starts then.
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "proto/codec.h"
#include "replay_server.h"

namespace bench {

class FrameSender {
public:
    FrameSender(std::vector<qs::proto::Bytes> pictures, int streams, int fps);
    ~FrameSender();
    FrameSender(const FrameSender&) = delete;
    FrameSender& operator=(const FrameSender&) = delete;

    // The port of each stream.
    const std::vector<uint16_t>& Ports() const { return m_ports; }
    // The frames sent since the last call, oldest first; cameraId is the stream's index.
    std::vector<SentFrame> TakeSentFrames();

private:
    void Run();
    void AcceptWaiting();
    void SendFrame(size_t stream, const qs::proto::Bytes& picture);

    std::vector<qs::proto::Bytes> m_pictures;
    int m_fps;
    std::vector<int> m_listeners, m_connections;  // -1: no player yet, or gone
    std::vector<uint16_t> m_ports;
    std::atomic<bool> m_stop{false};
    std::mutex m_sentMutex;
    std::vector<SentFrame> m_sent;
    std::thread m_thread;
};

}  // namespace bench
