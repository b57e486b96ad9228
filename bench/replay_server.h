#pragma once
// A peer for the benchmark that speaks the server's protocol and sends the
// same recorded JPEG pictures at a fixed rate for every watched camera, so
// that the viewer's figures do not depend on how fast pictures are drawn.
// One client at a time, on loopback, on a thread of its own.
#include <sys/types.h>

#include <asio.hpp>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "proto/codec.h"

namespace proto = qs::proto;

namespace bench {

class ReplayServer {
public:
    ReplayServer(std::vector<proto::Bytes> pictures, int cameras, int width, int height, int fps,
                 std::string user, std::string password);
    ~ReplayServer();

    uint16_t Port() const { return m_acceptor.local_endpoint().port(); }
    // The kernel's id of the server's thread, to keep its CPU out of the viewer's.
    pid_t ThreadId() const { return m_threadId; }

private:
    class Client;
    void Accept();

    std::vector<proto::Bytes> m_pictures;
    int m_cameras, m_width, m_height, m_fps;
    std::string m_user, m_password;
    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor;
    std::shared_ptr<Client> m_client;
    std::atomic<pid_t> m_threadId{0};
    std::thread m_thread;
};

}  // namespace bench
