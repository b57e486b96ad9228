#pragma once
// Runs part of a test in a forked child under a watchdog, so that a call that
// blocks fails the test instead of hanging it; optionally without the rights
// to override file permissions, so that root meets the permission checks any
// other user meets. The child reports lines of observations; the parent
// asserts on them.
#include <linux/capability.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace qstest {

struct GuardedRun {
    enum Outcome { Finished, Blocked, CannotDropRights, Failed } outcome = Failed;
    std::vector<std::string> lines;

    const char* Describe() const {
        static const char* const names[] = {"finished", "blocked: the watchdog ended it",
                                            "could not drop its rights", "failed"};
        return names[outcome];
    }
};

// Drops every capability of this process: root then reads, writes and
// deletes only where the mode bits let it.
inline bool DropOverrideRights() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    return ::syscall(SYS_capset, &header, none) == 0;
}

inline GuardedRun RunGuarded(const std::function<std::vector<std::string>()>& body,
                             bool withoutOverrideRights, unsigned watchdogSeconds = 10) {
    constexpr int kCannotDrop = 77;
    GuardedRun run;
    int out[2];
    if (::pipe(out) != 0) return run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        if (withoutOverrideRights && !DropOverrideRights()) ::_exit(kCannotDrop);
        ::alarm(watchdogSeconds);  // SIGALRM ends a child stuck in a call
        std::string text;
        for (const std::string& line : body()) text += line + '\n';
        const bool written = ::write(out[1], text.data(), text.size()) == ssize_t(text.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    ::close(out[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return run;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        run.outcome = GuardedRun::Blocked;
    else if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotDrop)
        run.outcome = GuardedRun::CannotDropRights;
    else if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        run.outcome = GuardedRun::Finished;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
        run.lines.push_back(text.substr(start, end - start));
    return run;
}

}  // namespace qstest
