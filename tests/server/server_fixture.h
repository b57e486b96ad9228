#pragma once
// A real server on a free loopback port, run on its own I/O thread for one
// test; on the machine's clock, or on one the test drives.
#include <asio.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "protonet/blocking_client.h"
#include "server/config.h"
#include "server/server.h"
#include "server/users.h"
#include "timing/clock.h"

namespace qs::test {

using namespace std::chrono_literals;
using protonet::BlockingClient;
constexpr std::chrono::milliseconds kWait = protonet::kDefaultTimeout;
constexpr char kLoopback[] = "127.0.0.1";

// Four fixed cameras (11 to 13, 15) and one PTZ camera (14) with presets 1 and 2.
extern const char kTestCameras[];

// alice/secret (admin) and bob/pw2, with the same salts each time.
server::UserStore TestUsers();

class RunningServer {
public:
    explicit RunningServer(server::ServerConfig config, server::UserStore users = TestUsers(),
                           const timing::Clock& clock = timing::SystemClock());
    explicit RunningServer(const std::string& cameras_toml = kTestCameras);
    ~RunningServer();

    uint16_t Port() const { return m_server.Port(); }

    // Runs f(server) on the server's thread and returns its result, so tests
    // can look at server state without a data race.
    template <typename F>
    auto OnServerThread(F f) -> decltype(f(std::declval<server::Server&>())) {
        std::packaged_task<decltype(f(std::declval<server::Server&>()))()> task(
            [this, &f] { return f(m_server); });
        auto result = task.get_future();
        asio::post(m_io, [&task] { task(); });
        return result.get();
    }

private:
    asio::io_context m_io;
    server::Server m_server;
    std::thread m_thread;
};

server::ServerConfig TestConfig(const std::string& cameras_toml = kTestCameras);

}  // namespace qs::test

namespace qs::test {

// Polls pred until it holds or the timeout passes; returns pred().
inline bool WaitUntil(const std::function<bool()>& pred,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace qs::test
