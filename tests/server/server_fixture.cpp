/*
 * Sets up the shared server test fixture: a five-camera TOML list, one user store for the whole
 * process, and RunningServer, which starts the server and runs its io_context on a thread of its
 * own. The constructor starts the server before that thread calls run(). The destructor posts Stop
 * and the io_context stop onto the same thread, then joins it. As a result, server state is only
 * ever touched from the I/O thread.
 */
#include "server_fixture.h"

namespace qs::test {

const char kTestCameras[] = R"(
[server]
listen = "127.0.0.1:0"
login_timeout_ms = 1000
max_clients = 16

[[camera]]
number = 1
id = 11
name = "Cam One"
width = 160
height = 120
fps = 10

[[camera]]
number = 2
id = 12
name = "Cam Two"
width = 176
height = 144
fps = 10

[[camera]]
number = 3
id = 13
name = "Cam Three"
width = 160
height = 120
fps = 5

[[camera]]
number = 4
id = 14
name = "PTZ Four"
width = 160
height = 120
fps = 10
ptz = true
home = { pan = 0.5, tilt = 0.5, zoom = 2.0 }

[[camera.preset]]
id = 1
name = "Left"
pan = 0.2
tilt = 0.3
zoom = 4.0

[[camera.preset]]
id = 2
name = "Right"
pan = 0.8
tilt = 0.7
zoom = 3.0

[[camera]]
number = 5
id = 15
name = "Big"
width = 640
height = 480
fps = 10
)";

server::UserStore TestUsers() {
    // One store for the process: a restarted server keeps its users' salts,
    // as one that reads the same users file does.
    static const server::UserStore users = [] {
        server::UserStore u;
        u.SetUser("alice", "secret", true);
        u.SetUser("bob", "pw2", false);
        return u;
    }();
    return users;
}

server::ServerConfig TestConfig(const std::string& cameras_toml) {
    return server::ParseConfig(cameras_toml, "test cameras");
}

RunningServer::RunningServer(server::ServerConfig config, server::UserStore users,
                             const timing::Clock& clock)
    : m_server(m_io, std::move(config), std::move(users), clock) {
    m_server.Start();
    m_thread = std::thread([this] { m_io.run(); });
}

RunningServer::RunningServer(const std::string& cameras_toml)
    : RunningServer(TestConfig(cameras_toml)) {}

RunningServer::~RunningServer() {
    // Posting makes Stop run on the I/O thread rather than racing its handlers; m_io.stop() then
    // lets run() return so join can finish.
    asio::post(m_io, [this] {
        m_server.Stop();
        m_io.stop();
    });
    m_thread.join();
}

}  // namespace qs::test
