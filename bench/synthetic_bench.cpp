// Prints what synthetic cameras (640x480) cost a qsserver. Live: how many
// of the frames it produced one client receives when many cameras publish
// at the same instants, with the server's CPU: 16 cameras at 25 fps and 64
// at 5 fps. Search: how fast a search of 4 cameras at 25 fps over a minute
// of the past is delivered (credit granted as the client library does). Frames
// received are counted by their times within a window of whole seconds;
// the frames the server dropped for the client come from its log (the whole
// run, warm-up included); the rest of the window's time slots are frames the
// server did not produce (it was late). Loopback only.
// Usage: synthetic_bench QSSERVER [SECONDS] [ROUNDS]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "processes.h"
#include "protonet/blocking_client.h"
#include "search_client.h"
#include "server/users.h"

namespace {

constexpr char kUser[] = "bench";
constexpr char kPassword[] = "bench-password";
constexpr int64_t kWarmUpMs = 2000;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int64_t TimeMs(const qs::proto::Frame& f) {
    return int64_t{f.seconds} * 1000 + f.milliseconds;
}

struct Files {
    std::string cameras, users, log;
};

Files WriteFiles(const std::filesystem::path& dir, int cameras, int fps) {
    std::filesystem::create_directories(dir);
    Files files{(dir / "cameras.toml").string(), (dir / "users.toml").string(),
                (dir / "server.log").string()};
    std::ofstream toml(files.cameras);
    for (int i = 1; i <= cameras; ++i)
        toml << "[[camera]]\nnumber = " << i << "\nid = " << i << "\nname = \"Camera " << i
             << "\"\nwidth = 640\nheight = 480\nfps = " << fps << "\n";
    qs::server::UserStore users;
    users.SetUser(kUser, kPassword, false);
    users.Save(files.users);
    return files;
}

struct Result {
    long slots = 0, received = 0, dropped = 0;
    double serverCpuMsPerS = 0;
};

// The live frames the server's log says it dropped for its clients.
long DroppedInLog(const std::string& log) {
    std::ifstream in(log);
    long dropped = 0;
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(" live frames dropped)");
        const size_t open = at == std::string::npos ? at : line.rfind('(', at);
        if (open != std::string::npos) dropped += std::atol(line.c_str() + open + 1);
    }
    return dropped;
}

// Watches every camera and counts the frames whose times fall in the window.
Result Receive(const bench::Child& server, uint16_t port, int cameras, int fps, int seconds) {
    Result result;
    qs::protonet::BlockingClient client;
    if (!client.Connect("127.0.0.1", port, std::chrono::seconds(5)) ||
        !client.Login(kUser, kPassword)) {
        std::fprintf(stderr, "synthetic_bench: cannot log in to the server on port %u\n", port);
        return result;
    }
    std::vector<int32_t> ids;
    for (int i = 1; i <= cameras; ++i) ids.push_back(i);
    client.Send(qs::proto::StartLive{ids});
    const int64_t from = (NowMs() + kWarmUpMs) / 1000 * 1000 + 1000;
    const int64_t to = from + int64_t{seconds} * 1000;
    double cpuAtFrom = -1, cpuAtTo = -1;
    while (NowMs() < to + 1000) {
        const auto m = client.Receive(std::chrono::milliseconds(200));
        if (cpuAtFrom < 0 && NowMs() >= from) cpuAtFrom = bench::CpuMs(server.Pid());
        if (cpuAtTo < 0 && NowMs() >= to) cpuAtTo = bench::CpuMs(server.Pid());
        const auto* frame = m ? std::get_if<qs::proto::Frame>(&*m) : nullptr;
        if (frame && TimeMs(*frame) >= from && TimeMs(*frame) < to) ++result.received;
    }
    result.slots = long{cameras} * fps * seconds;
    result.serverCpuMsPerS = (cpuAtTo - cpuAtFrom) / seconds;
    return result;
}

// Runs `measure(server, port)` with a qsserver of `cameras` cameras at `fps`
// on a free loopback port, then stops the server; the live frames its log
// says it dropped.
template <typename Measure>
long WithServer(const std::string& qsserver, int cameras, int fps, const Measure& measure) {
    const auto dir =
        std::filesystem::temp_directory_path() /
        ("qs-synthetic-bench-" + std::to_string(getpid()) + "-" + std::to_string(cameras));
    const Files files = WriteFiles(dir, cameras, fps);
    {
        const uint16_t port = bench::FreeLoopbackPort();
        const bench::Child server({qsserver, "--config", files.cameras, "--users", files.users,
                                   "--listen", "127.0.0.1:" + std::to_string(port)},
                                  files.log);
        if (server.Pid() > 0 && bench::WaitForListener(port))
            measure(server, port);
        else
            std::fprintf(stderr, "synthetic_bench: the server did not start\n");
    }
    const long dropped = DroppedInLog(files.log);
    std::filesystem::remove_all(dir);
    return dropped;
}

void PrintLive(const std::string& qsserver, int seconds) {
    std::printf(
        "Live frames one client receives of those the server produced, %d s, default "
        "queue (goal >= 99 %%):\n",
        seconds);
    std::printf(
        "  cameras  fps  time slots  received  dropped  not produced  received of "
        "produced  server CPU ms/s\n");
    for (const auto& [cameras, fps] : {std::pair{16, 25}, std::pair{64, 5}}) {
        Result r;
        r.dropped =
            WithServer(qsserver, cameras, fps, [&](const bench::Child& server, uint16_t port) {
                r = Receive(server, port, cameras, fps, seconds);
            });
        const long produced = r.received + r.dropped;
        std::printf("  %7d  %3d  %10ld  %8ld  %7ld  %12ld  %18.1f %%  %15.0f\n", cameras, fps,
                    r.slots, r.received, r.dropped, r.slots - produced,
                    produced ? 100.0 * r.received / produced : 0, r.serverCpuMsPerS);
    }
}

void PrintSearch(const std::string& qsserver, int rounds) {
    constexpr int kCameras = 4, kFps = 25, kSeconds = 60;
    std::printf(
        "A search of %d cameras at %d fps over %d s of the past (goal >= 12 x real "
        "time):\n  round  frames  seconds  x real time  server CPU s\n",
        kCameras, kFps, kSeconds);
    WithServer(qsserver, kCameras, kFps, [&](const bench::Child& server, uint16_t port) {
        const int32_t start = int32_t(NowMs() / 1000) - 3600;
        for (int round = 1; round <= rounds; ++round) {
            const bench::SearchRun run = bench::Search(port, server.Pid(), kUser, kPassword, start,
                                                       start + kSeconds - 1, kCameras);
            std::printf("  %5d  %6lld  %7.2f  %11.1f  %12.2f\n", round,
                        static_cast<long long>(run.frames), run.seconds,
                        run.seconds > 0 ? kSeconds / run.seconds : 0, run.server_cpu_seconds);
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: synthetic_bench QSSERVER [SECONDS] [ROUNDS]\n", stderr);
        return 2;
    }
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    PrintLive(argv[1], seconds);
    PrintSearch(argv[1], rounds);
    return 0;
}
