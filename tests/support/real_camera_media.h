#pragma once
// What tests of real cameras share: the RTSP and MJPEG-over-HTTP test
// servers of this folder, and server configs of cameras reading them or
// files made by make-media.sh.
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "child_process.h"

namespace qstest {

const std::string kSupport = QS_TEST_SUPPORT_DIR;

// The test server scripts print their port once they accept connections.
class TestServer {
public:
    // Starts a test server script and reads the port it prints.
    TestServer(const std::string& script, const std::string& file, int port = 0)
        : m_child(
              {"/usr/bin/python3", kSupport + "/" + script, file, "--port", std::to_string(port)}) {
        const std::string line = m_child.ReadLine(std::chrono::seconds(15));
        if (line.rfind("port ", 0) == 0) m_port = std::stoi(line.substr(5));
    }
    ~TestServer() { Stop(); }
    int Port() const { return m_port; }
    void Signal(int sig) { m_child.Signal(sig); }
    void Stop() {
        if (m_stopped) return;
        m_stopped = true;
        m_child.Signal(SIGTERM);
        m_child.Signal(SIGCONT);  // a stopped server ends too
        m_child.Wait();
    }

private:
    Child m_child;
    int m_port = 0;
    bool m_stopped = false;
};

inline std::string Quoted(const std::string& s) {
    return "\"" + s + "\"";
}

// A camera numbered `id`, named "Cam <id>".
inline std::string RealCamera(int32_t id, const std::string& source, const std::string& sub = "") {
    std::string t = "[[camera]]\nnumber = " + std::to_string(id) + "\nid = " + std::to_string(id) +
                    "\nname = \"Cam " + std::to_string(id) + "\"\nsource = " + Quoted(source) +
                    "\n";
    if (!sub.empty()) t += "sub_source = " + Quoted(sub) + "\n";
    return t;
}

// `server`: more [server] settings, one a line; `folder`: where recordings go.
inline std::string ServerToml(const std::vector<std::string>& cameras,
                              const std::string& folder = "", const std::string& server = "") {
    std::string t = "[server]\nlisten = \"127.0.0.1:0\"\n" + server;
    for (const std::string& c : cameras) t += c;
    if (!folder.empty()) t += "[recording]\nfolder = " + Quoted(folder) + "\n";
    return t;
}

inline std::string RtspUrl(const TestServer& s) {
    return "rtsp://127.0.0.1:" + std::to_string(s.Port()) + "/cam";
}

inline std::string MjpegUrl(const TestServer& s) {
    return "http://127.0.0.1:" + std::to_string(s.Port()) + "/video.mjpg";
}

}  // namespace qstest
