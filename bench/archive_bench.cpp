// Bytes the archive writes per byte of video it records: segment data, the
// index and its write-ahead log. Records synthetic streams as a live server
// would (a commit per second of video) into a temporary folder and prints,
// per stream kind, the bytes handed to write calls (wchar of /proc/self/io)
// and the folder's size at the end, each per byte of packets.
// Usage: archive_bench [CAMERAS] [SECONDS]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "server/archive/recorder.h"

namespace {

namespace fs = std::filesystem;
using qs::server::MediaPacket;
using qs::server::Recorder;
using qs::server::RecorderOptions;
using qs::server::StreamFormat;

struct Profile {
    const char* name;
    qs::proto::Codec codec;
    int fps;
    int gop;  // a keyframe every gop frames
    size_t keyframe_bytes;
    size_t other_bytes;
};

int64_t WrittenChars() {
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value) {
        if (key == "wchar:") return value;
    }
    return 0;
}

int64_t FolderBytes(const fs::path& folder) {
    int64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) total += static_cast<int64_t>(entry.file_size());
    }
    return total;
}

void Run(const Profile& p, int cameras, int seconds) {
    char pattern[] = "/tmp/archive-bench-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    RecorderOptions options;
    options.folder = (folder / "rec").string();
    options.max_age = std::chrono::hours(24 * 365 * 10);
    const StreamFormat format{p.codec, 1280, 720, {}};
    int64_t packet_bytes = 0;
    int64_t written = 0;
    int64_t on_disk_open = 0;
    {
        Recorder recorder(options);
        const int64_t before = WrittenChars();
        const int64_t t0 = 1'700'000'000'000;
        for (int64_t frame = 0; frame < int64_t{seconds} * p.fps; ++frame) {
            const bool key = frame % p.gop == 0;
            for (int32_t camera = 1; camera <= cameras; ++camera) {
                MediaPacket packet{t0 + frame * 1000 / p.fps, key,
                                   qs::proto::Bytes(key ? p.keyframe_bytes : p.other_bytes,
                                                    static_cast<uint8_t>(frame))};
                packet_bytes += static_cast<int64_t>(packet.data.size());
                recorder.Record(camera, format, packet);
            }
            if ((frame + 1) % p.fps == 0) recorder.Flush();  // a second of video: one commit
        }
        recorder.Flush();
        written = WrittenChars() - before;
        on_disk_open = FolderBytes(options.folder);
    }
    const int64_t on_disk_closed = FolderBytes(options.folder);
    std::printf(
        "%-34s %d cameras x %d s: packets %.1f MiB; written %.4f bytes/byte; folder while "
        "recording %.4f, after closing %.4f bytes/byte\n",
        p.name, cameras, seconds, static_cast<double>(packet_bytes) / (1 << 20),
        static_cast<double>(written) / static_cast<double>(packet_bytes),
        static_cast<double>(on_disk_open) / static_cast<double>(packet_bytes),
        static_cast<double>(on_disk_closed) / static_cast<double>(packet_bytes));
    fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
    const int cameras = argc > 1 ? std::atoi(argv[1]) : 4;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 120;
    const Profile profiles[] = {
        {"H.264 720p 2 Mbit/s 25 fps", qs::proto::Codec::kH264, 25, 50, 60000, 8800},
        {"H.264 sub stream 256 kbit/s 10 fps", qs::proto::Codec::kH264, 10, 20, 12000, 2600},
        {"JPEG 320x240 10 fps", qs::proto::Codec::kJpeg, 10, 1, 12000, 12000},
    };
    for (const Profile& p : profiles) Run(p, cameras, seconds);
    return 0;
}
