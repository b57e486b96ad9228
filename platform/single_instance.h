#pragma once
// Tells whether another copy of the viewer runs. The lock is held for the
// life of the object and released by the kernel when the process ends, even
// after a crash, so a stale lock file never blocks a later copy.
#include <string>

namespace platform {

class SingleInstanceLock {
public:
    explicit SingleInstanceLock(const std::string& path);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True when another process holds the lock.
    bool AlreadyRunning() const { return m_alreadyRunning; }

private:
    int m_fd = -1;
    bool m_alreadyRunning = false;
};

// The per-user lock file for `name`: in the user's runtime directory when it
// is a private directory of this user, else in the user's home directory.
std::string DefaultLockPath(const std::string& name);

}  // namespace platform
