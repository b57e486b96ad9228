#pragma once
// Test media made by tests/support/make-media.sh, the RTSP and MJPEG-over-HTTP
// test servers there, and the log a test reads back: for the tests of real
// video sources.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "child_process.h"

namespace qs::test {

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
    qstest::Child m_child;
    int m_port = 0;
    bool m_stopped = false;
};

// Standard error, where the server logs, while it lives.
class CapturedStderr {
public:
    CapturedStderr() : m_path(std::filesystem::temp_directory_path() / "qs-stderr-XXXXXX") {
        std::string pattern = m_path;
        const int fd = mkstemp(pattern.data());
        m_path = pattern;
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~CapturedStderr() {
        Restore();
        std::filesystem::remove(m_path);
    }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;
    // What was logged so far; capturing goes on.
    std::string SoFar() const {
        std::fflush(stderr);
        std::ifstream in(m_path);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Everything logged; capturing ends.
    std::string Text() {
        Restore();
        return SoFar();
    }

private:
    void Restore() {
        if (m_saved < 0) return;
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
    }
    std::string m_path;
    int m_saved = -1;
};

}  // namespace qs::test
