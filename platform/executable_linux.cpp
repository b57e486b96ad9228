/*
 * Resolves the running executable's path through the /proc/self/exe link; empty when unreadable or
 * when the path fills the buffer.
 */
#include "platform/executable.h"

#include <unistd.h>

#include <climits>

namespace platform {

std::string ExecutablePath() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer)) return {};
    return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace platform
