#pragma once
// Child processes and CPU time readings for the benchmark.
#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

// A started program; ended (SIGTERM, then waited for) when this goes away.
class Child {
public:
    // Starts argv[0] from the PATH, its output thrown away.
    explicit Child(const std::vector<std::string>& argv);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// User plus system CPU time of a process so far, in milliseconds; 0 when unknown.
double CpuMs(pid_t pid);
// The same for one thread of this process.
double ThreadCpuMs(pid_t tid);

}  // namespace bench
