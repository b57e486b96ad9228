#pragma once
// A search over loopback as the client library runs it, for the benchmarks.
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace bench {

struct SearchRun {
    int64_t frames = 0;  // -1 on a failure
    int64_t bytes = 0;
    double seconds = 0;
    double server_cpu_seconds = 0;
};

// Logs in as user, searches cameras 1 to `cameras` over [start, end] and
// takes every frame, granting credit as the library does (a window at
// first, topped up when half of it is used); from StartSearch to SearchDone.
SearchRun Search(uint16_t port, pid_t server, const std::string& user, const std::string& password,
                 int32_t start, int32_t end, int cameras);

}  // namespace bench
