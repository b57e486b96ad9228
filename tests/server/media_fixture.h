#pragma once
// The test servers of tests/support/real_camera_media.h, and the log a test
// reads back: for the tests of real video sources.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "real_camera_media.h"

namespace qs::test {

using qstest::kSupport;
using qstest::TestServer;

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
