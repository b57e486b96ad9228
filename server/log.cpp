#include "server/log.h"

#include <chrono>
#include <cstdio>
#include <mutex>

#include "server/scene.h"

namespace qs::server {

void Log(const std::string& line) {
    // Names come from clients: control characters must not forge log lines.
    std::string clean = line;
    for (char& c : clean) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    static std::mutex mutex;
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const std::lock_guard<std::mutex> lock(mutex);
    std::fprintf(stderr, "%s qsserver: %s\n", FormatFrameTime(now).c_str(), clean.c_str());
}

}  // namespace qs::server
