#include "server/log.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "server/scene.h"

namespace qs::server {
namespace {

// systemd sets JOURNAL_STREAM to "DEV:INO" of the stream it connects; a child
// that inherited the variable but writes elsewhere must not take it as its own.
bool StderrIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    struct stat st {};
    unsigned long long dev = 0, ino = 0;
    char extra = 0;
    return stream && std::sscanf(stream, "%llu:%llu%c", &dev, &ino, &extra) == 2 &&
           fstat(STDERR_FILENO, &st) == 0 && dev == st.st_dev && ino == st.st_ino;
}

int SyslogPriority(LogLevel level) {
    switch (level) {
        case LogLevel::kError:
            return LOG_ERR;
        case LogLevel::kWarning:
            return LOG_WARNING;
        case LogLevel::kInfo:
            break;
    }
    return LOG_INFO;
}

const char* LevelWord(LogLevel level) {
    switch (level) {
        case LogLevel::kError:
            return "error";
        case LogLevel::kWarning:
            return "warning";
        case LogLevel::kInfo:
            break;
    }
    return "info";
}

}  // namespace

void Log(LogLevel level, const std::string& line) {
    static const bool journal = StderrIsJournal();
    // Names come from clients: control characters must not forge log lines.
    std::string clean = line;
    for (char& c : clean) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    if (journal) {
        std::fprintf(stderr, "<%d>%s\n", SyslogPriority(level), clean.c_str());
        return;
    }
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    std::fprintf(stderr, "%s qsserver: %s: %s\n", FormatFrameTime(now).c_str(), LevelWord(level),
                 clean.c_str());
}

}  // namespace qs::server
