// How fast a search of recordings is delivered: records CAMERAS real cameras
// for MINUTES of past time from a real H.264 file's packets (with the
// server's Recorder, as fast as the disk takes them), starts qsserver on that
// recording folder and searches all of it over loopback, granting credit as
// the client library does. Prints, per round, the search's frames, bytes,
// seconds, times real time and MB/s, next to reading the same segment files
// (the peer), first with the files evicted from the page cache (from the
// disk), then from the page cache; then min and median of each.
// Usage: search_bench QSSERVER VIDEO_FILE [CAMERAS] [MINUTES] [ROUNDS]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "processes.h"
#include "protonet/blocking_client.h"
#include "search_client.h"
#include "server/archive/recorder.h"
#include "server/users.h"
#include "stats.h"
#include "video_file.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qs::server::MediaPacket;
using qs::server::StreamFormat;

constexpr char kUser[] = "bench";
constexpr char kPassword[] = "bench-password";
constexpr int kFps = 25;

struct Archive {
    int64_t packets = 0;
    int64_t bytes = 0;
    int64_t dropped = 0;
    double seconds = 0;
};

// The file's packets over and over from first_ms at kFps, each camera the
// same; a commit per second of video, as a live server makes.
Archive Record(const bench::Video& video, const std::string& folder, int cameras, int minutes,
               int64_t first_ms) {
    qs::server::RecorderOptions options;
    options.folder = folder;
    const auto start = Clock::now();
    Archive archive;
    qs::server::Recorder recorder(options);
    const int64_t frames = int64_t{minutes} * 60 * kFps;
    for (int64_t n = 0; n < frames; ++n) {
        MediaPacket packet = video.packets[static_cast<size_t>(n) % video.packets.size()];
        packet.time_ms = first_ms + n * 1000 / kFps;
        for (int32_t camera = 1; camera <= cameras; ++camera)
            recorder.Record(camera, video.format, packet);
        if ((n + 1) % kFps == 0) recorder.Flush();
    }
    recorder.Flush();
    const qs::server::RecorderStats stats = recorder.Stats();
    archive.packets = static_cast<int64_t>(stats.packets_recorded);
    archive.bytes = static_cast<int64_t>(stats.bytes_recorded);
    archive.dropped = static_cast<int64_t>(stats.packets_dropped);
    archive.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return archive;
}

struct Files {
    std::string cameras;
    std::string users;
};

// Real cameras whose ids match the recording's; their sources are never
// there, so the server only serves what is recorded.
Files WriteServerFiles(const fs::path& dir, const std::string& folder, int cameras) {
    Files files{(dir / "cameras.toml").string(), (dir / "users.toml").string()};
    std::ofstream config(files.cameras);
    for (int i = 1; i <= cameras; ++i) {
        config << "[[camera]]\nnumber = " << i << "\nid = " << i << "\nname = \"Recorded " << i
               << "\"\nsource = \"" << (dir / "absent.mp4").string() << "\"\n\n";
    }
    config << "[recording]\nfolder = \"" << folder << "\"\n";
    qs::server::UserStore users;
    users.SetUser(kUser, kPassword, false);
    users.Save(files.users);
    return files;
}

using Run = bench::SearchRun;

// The peer: every segment file read through once, as `cat` would.
Run ReadSegments(const fs::path& folder) {
    Run run;
    std::vector<char> buffer(size_t{1} << 20);
    const auto began = Clock::now();
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".seg") continue;
        const int fd = open(entry.path().c_str(), O_RDONLY);
        for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) run.bytes += n;
        close(fd);
        ++run.frames;  // files, here
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    return run;
}

// The folder's files out of the page cache, so that the next reads come from the disk.
void EvictFromPageCache(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const int fd = open(entry.path().c_str(), O_RDONLY);
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
}

struct Target {
    uint16_t port;
    pid_t server;
    int32_t start;
    int32_t end;
    int cameras;
    fs::path folder;
    double video_seconds;
};

struct Figures {
    std::vector<double> speeds;        // search: seconds of video per second
    std::vector<double> search_rates;  // MB/s
    std::vector<double> read_rates;    // MB/s
};

// The search, then reading the segment files, both from the disk or both
// from the page cache; prints a line for each.
bool MeasureRound(int round, bool from_disk, const Target& t, Figures& figures) {
    const char* where = from_disk ? "disk" : "page cache";
    if (from_disk) EvictFromPageCache(t.folder);
    const Run s = bench::Search(t.port, t.server, kUser, kPassword, t.start, t.end, t.cameras);
    if (s.frames < 0) return false;
    const double mb = static_cast<double>(s.bytes) / 1e6;
    figures.speeds.push_back(t.video_seconds / s.seconds);
    figures.search_rates.push_back(mb / s.seconds);
    std::printf("%-5d %-28s %7lld %8.1f %7.2f %8.1f %8.1f %9.2f s %5.2f\n", round,
                (std::string("search, ") + where).c_str(), static_cast<long long>(s.frames), mb,
                s.seconds, figures.speeds.back(), figures.search_rates.back(), s.server_cpu_seconds,
                bench::LoadAverage());
    if (from_disk) EvictFromPageCache(t.folder);
    const Run r = ReadSegments(t.folder);
    const double read_mb = static_cast<double>(r.bytes) / 1e6;
    figures.read_rates.push_back(read_mb / r.seconds);
    std::printf("%-5d %-28s %7s %8.1f %7.2f %8s %8.1f %11s %5.2f\n", round,
                (std::string("read segment files, ") + where).c_str(), "", read_mb, r.seconds, "",
                figures.read_rates.back(), "", bench::LoadAverage());
    return true;
}

void PrintSummary(const std::string& where, const Figures& f) {
    std::printf("%-56s %8.1f %8.1f\n", ("search " + where + ", x real time (goal >= 100)").c_str(),
                bench::Min(f.speeds), bench::Median(f.speeds));
    std::printf("%-56s %8.1f %8.1f\n", ("search " + where + ", MB/s").c_str(),
                bench::Min(f.search_rates), bench::Median(f.search_rates));
    std::printf("%-56s %8.1f %8.1f\n", ("reading the segment files " + where + ", MB/s").c_str(),
                bench::Min(f.read_rates), bench::Median(f.read_rates));
    std::printf("%-56s %8.3f %8.3f\n", ("search MB/s per reading MB/s, " + where).c_str(),
                bench::Min(f.search_rates) / bench::Min(f.read_rates),
                bench::Median(f.search_rates) / bench::Median(f.read_rates));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: search_bench QSSERVER VIDEO_FILE [CAMERAS] [MINUTES] [ROUNDS]\n",
                   stderr);
        return 2;
    }
    const int cameras = argc > 3 ? std::stoi(argv[3]) : 4;
    const int minutes = argc > 4 ? std::stoi(argv[4]) : 10;
    const int rounds = argc > 5 ? std::stoi(argv[5]) : 3;

    const bench::Video video = bench::ReadVideo(argv[2]);
    if (video.packets.empty()) {
        std::fprintf(stderr, "search_bench: no video packets in %s\n", argv[2]);
        return 1;
    }
    const fs::path dir =
        fs::temp_directory_path() / ("qs-search-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string folder = (dir / "recording").string();
    // Whole seconds, ending a minute before now: the search covers exactly the recording.
    const int64_t now_s = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    const int32_t start = static_cast<int32_t>(now_s - 60 - int64_t{minutes} * 60);
    const int32_t end = start + minutes * 60 - 1;
    const Archive archive = Record(video, folder, cameras, minutes, int64_t{start} * 1000);
    std::printf(
        "recorded %d cameras x %d min of %dx%d H.264 at %d fps: %lld frames, %.1f MB "
        "(%lld dropped) in %.1f s\n",
        cameras, minutes, video.format.width, video.format.height, kFps,
        static_cast<long long>(archive.packets), static_cast<double>(archive.bytes) / 1e6,
        static_cast<long long>(archive.dropped), archive.seconds);

    const Files files = WriteServerFiles(dir, folder, cameras);
    const uint16_t port = bench::FreeLoopbackPort();
    int status = 0;
    {
        bench::Child server({argv[1], "--config", files.cameras, "--users", files.users, "--listen",
                             "127.0.0.1:" + std::to_string(port)});
        if (server.Pid() <= 0 || !bench::WaitForListener(port)) {
            std::fputs("search_bench: the server did not start\n", stderr);
            fs::remove_all(dir);
            return 1;
        }
        const Target target{port, server.Pid(), start, end, cameras, folder, minutes * 60.0};
        Figures disk, memory;
        std::printf("%-5s %-28s %7s %8s %7s %8s %8s %11s %5s\n", "round", "what", "frames", "MB",
                    "s", "x real", "MB/s", "server CPU", "load");
        for (int round = 1; round <= rounds && status == 0; ++round) {
            if (!MeasureRound(round, true, target, disk) ||
                !MeasureRound(round, false, target, memory)) {
                std::fputs("search_bench: the search failed\n", stderr);
                status = 1;
            }
        }
        if (status == 0) {
            std::printf("\n%-56s %8s %8s\n", "", "min", "median");
            PrintSummary("from the disk", disk);
            PrintSummary("from the page cache", memory);
        }
    }
    fs::remove_all(dir);
    return status;
}
