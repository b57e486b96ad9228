/*
 * Owns one POSIX file descriptor and closes it when destroyed, reset or replaced by a move
 * assignment. Moving hands the descriptor over and leaves the source at -1, which means empty.
 */
#pragma once
// A file descriptor closed with its owner.
#include <unistd.h>

#include <utility>

namespace qs::server {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& o) noexcept : m_fd(std::exchange(o.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) {
            Reset();
            m_fd = std::exchange(o.m_fd, -1);
        }
        return *this;
    }
    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    void Reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

}  // namespace qs::server
