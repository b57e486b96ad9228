#pragma once
// Child processes and CPU time readings for the benchmark.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// A started program; ended (SIGTERM, then waited for) when this goes away.
class Child {
public:
    // Starts argv[0] from the PATH, its output (standard output and error)
    // written to `output`: thrown away unless given.
    explicit Child(const std::vector<std::string>& argv, const std::string& output = "/dev/null");
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// A loopback TCP port free at the moment of the call.
uint16_t FreeLoopbackPort();
// True once something accepts connections on the loopback port (within about 5 s).
bool WaitForListener(uint16_t port);

// User plus system CPU time of a process so far, in milliseconds; 0 when unknown.
double CpuMs(pid_t pid);
// The same for one thread of this process.
double ThreadCpuMs(pid_t tid);
// The same for the X server whose pid QS_XSERVER_PID gives; 0 without it.
double XServerCpuMs();
// The machine's load average over the last minute, printed next to each round.
double LoadAverage();

}  // namespace bench
