/*
 * Starts and ends child programs and reads ports, CPU time and load for the benchmark. Child
 * spawns with posix_spawnp, sends both output streams to one file, and its destructor sends
 * SIGTERM and then reaps the child. CpuMs reads a process's CPU clock, while ThreadCpuMs parses a
 * thread's /proc stat line. ViewerCpuMs combines these readings.
 */
#include "processes.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace bench {

Child::Child(const std::vector<std::string>& argv, const std::string& output) {
    std::vector<char*> args;
    // posix_spawnp takes char* const[], hence the const_cast; the strings belong to the caller's
    // argv and outlive the spawn.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The dup2 runs after the open, so standard error shares the output file's description and
    // position.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // On failure the pid is set to -1, so the destructor does nothing.
    if (posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

Child::~Child() {
    // kill with pid 0 would signal the whole process group, and kill with -1 every process the
    // caller may signal; this guard prevents both.
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
}

namespace {

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

double CpuMsFromStat(const std::string& path) {
    std::ifstream stat(path);
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // Fields after the command name, which may hold blanks, in parentheses.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    // Skipping ") " makes the first token field 3, so the loop counter matches the stat field
    // numbers.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) stime = std::stod(field);
    }
    // Fields 14 and 15 are user and system clock ticks; for example, 250 + 50 ticks at 100 per
    // second give 3000 ms.
    return (utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

}  // namespace

uint16_t FreeLoopbackPort() {
    // Binding to port 0 lets the kernel pick a port, which getsockname reads back. The socket is
    // closed again, and the result is 0 if either call fails.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    close(fd);
    return bound ? ntohs(address.sin_port) : 0;
}

bool WaitForListener(uint16_t port) {
    // 100 tries with a 50 ms pause between them give the roughly 5 s limit.
    for (int i = 0; i < 100; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = Loopback(port);
        const bool connected =
            connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (connected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

double CpuMs(pid_t pid) {
    // The scheduler's nanoseconds of all the process's threads, gone ones too:
    // /proc/<pid>/stat counts 10 ms ticks, too coarse for an idle program.
    clockid_t clock;
    timespec used{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0) return 0;
    return double(used.tv_sec) * 1000.0 + double(used.tv_nsec) / 1e6;
}

double ThreadCpuMs(pid_t tid) {
    return CpuMsFromStat("/proc/self/task/" + std::to_string(tid) + "/stat");
}

double XServerCpuMs() {
    const char* pid = std::getenv("QS_XSERVER_PID");
    // When the variable is missing, the result is 0 and nothing is added to the totals.
    return pid ? CpuMs(pid_t(std::atoi(pid))) : 0;
}

double LoadAverage() {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

}  // namespace bench
