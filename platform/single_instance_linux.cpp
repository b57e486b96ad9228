/*
 * Takes an exclusive, non-blocking flock on a per-user lock file and keeps the descriptor open for
 * the object's life, and picks where that file lives. Only a lock already held by another process
 * reports AlreadyRunning; any other failure lets the viewer run as if alone.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace platform {

SingleInstanceLock::SingleInstanceLock(const std::string& path) {
    // O_NOFOLLOW: a planted link must not redirect the lock onto another file.
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0) return;  // no lock possible: run as the only copy
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        // Any errno other than EWOULDBLOCK means the lock could not be taken at all, not that
        // another copy holds it.
        m_alreadyRunning = (errno == EWOULDBLOCK);
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    // The pid is written for information only: truncating first drops a longer pid left by an
    // earlier copy, and a failed write leaves the lock in force.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(m_fd, 0) == 0) {
        [[maybe_unused]] ssize_t written = ::write(m_fd, pid.data(), pid.size());
    }
}

SingleInstanceLock::~SingleInstanceLock() {
    if (m_fd >= 0) ::close(m_fd);
}

static bool IsPrivateDirectory(const char* dir) {
    struct stat st {};
    // (mode & 0077) == 0 means no group or other permission bits are set.
    return dir && *dir && ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::getuid() && (st.st_mode & 0077) == 0;
}

static std::string HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    // With neither HOME nor a password entry, the lock file goes in the root directory.
    return "/";
}

std::string DefaultLockPath(const std::string& name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (IsPrivateDirectory(runtime)) return std::string(runtime) + "/" + name + ".lock";
    return HomeDirectory() + "/." + name + ".lock";
}

}  // namespace platform
