#pragma once
// A peer for the benchmark that speaks the server's protocol and sends the
// same recorded frames (JPEG pictures, or H.264 access units in a loop from
// a keyframe) at a fixed rate for every watched camera, so that the viewer's
// figures do not depend on how fast pictures are made. Cameras may have a
// sub stream, sent to a client that asks for it. One client at a time, on
// loopback, on a thread of its own.
#include <sys/types.h>

#include <asio.hpp>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "proto/codec.h"

namespace proto = qs::proto;

namespace bench {

// One stream of frames; the first frame of a coded stream is a keyframe.
struct ReplayStream {
    proto::Codec codec = proto::Codec::kJpeg;
    int width = 0, height = 0;
    proto::Bytes config;  // parameter sets in Annex B for H.264 / H.265
    std::vector<proto::Bytes> frames;
    std::vector<bool> keyframes;  // one per frame
};

// A live frame as the peer sent it: its camera, and the time (ms on std::chrono::steady_clock)
// taken right before its last byte was written to the socket (the rest was written already).
struct SentFrame {
    int32_t cameraId;
    double ms;
};

class ReplayServer {
public:
    ReplayServer(std::vector<proto::Bytes> pictures, int cameras, int width, int height, int fps,
                 std::string user, std::string password);
    // Every camera sends main, or sub when asked for it; a sub stream without frames is none.
    ReplayServer(ReplayStream main, ReplayStream sub, int cameras, int fps, std::string user,
                 std::string password);
    ~ReplayServer();

    uint16_t Port() const { return m_acceptor.local_endpoint().port(); }
    // The kernel's id of the server's thread, to keep its CPU out of the viewer's.
    pid_t ThreadId() const { return m_threadId; }
    // How many cameras the latest live video asked the sub stream of.
    int SubStreamsAsked() const { return m_subStreamsAsked; }
    // The live frames sent since the last call, oldest first.
    std::vector<SentFrame> TakeSentFrames();

private:
    class Client;
    void Accept();
    void RecordSent(int32_t cameraId);

    ReplayStream m_main, m_sub;
    int m_cameras, m_fps;
    std::string m_user, m_password;
    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor;
    std::shared_ptr<Client> m_client;
    std::atomic<pid_t> m_threadId{0};
    std::atomic<int> m_subStreamsAsked{0};
    std::mutex m_sentMutex;
    std::vector<SentFrame> m_sent;
    std::thread m_thread;
};

// The viewer's CPU time so far in ms: this process less the replaying
// peer's thread, plus the X server.
double ViewerCpuMs(const ReplayServer& server);

}  // namespace bench
