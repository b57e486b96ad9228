#pragma once
// Continuous recording of every real camera's stream, as received, into
// segment files under a recording folder with an SQLite index (see
// server/README.md, "Recording and the archive").
//
// Threads: Record() is called on the server's I/O thread and only queues;
// one writer thread of the recorder's own writes, syncs and commits. A full
// or failing disk pauses recording (packets are dropped and counted) until
// space is back; it never throws into the caller.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "server/archive/search_holds.h"
#include "server/media/media.h"
#include "timing/clock.h"

namespace qs::server {

// A segment file covers at most about this much video (a new one starts at
// the first keyframe past it), so retention frees space in small steps.
constexpr std::chrono::minutes kSegmentLength{5};

struct RecorderOptions {
    std::string folder;
    std::chrono::milliseconds max_age = std::chrono::hours(24 * 30);
    int64_t max_bytes = int64_t{100} << 30;  // segment data
    std::chrono::milliseconds segment_length = kSegmentLength;
    // Rows are committed this often; a crash loses at most about this much.
    std::chrono::milliseconds commit_interval{1000};
    std::chrono::milliseconds retention_interval{60000};
    // A search that takes no frame for this long no longer keeps retention
    // from the segments it has yet to read.
    std::chrono::milliseconds search_stall_limit = std::chrono::minutes(10);
    // While paused on a full disk: how often free space is checked, and how
    // much of it ends the pause.
    std::chrono::milliseconds space_check_interval{1000};
    int64_t resume_free_bytes = int64_t{64} << 20;
    // Queued packet bytes beyond which Record() drops packets.
    size_t max_queued_bytes = size_t{64} << 20;
};

struct RecorderStats {
    uint64_t packets_recorded = 0;  // committed to the index
    uint64_t bytes_recorded = 0;    // their data
    uint64_t packets_dropped = 0;   // queue full, paused, or waiting for a keyframe
    bool paused = false;            // on a full or failing disk
};

// Shared between Record()'s callers and the writer thread.
struct RecorderCounters {
    std::atomic<uint64_t> recorded{0};
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> dropped{0};
    std::atomic<bool> paused{false};
};

struct QueuedPacket {
    int32_t camera = 0;
    std::shared_ptr<const StreamFormat> format;  // the same object while it is unchanged
    MediaPacket packet;
};

class ArchiveWriter;

class Recorder {
public:
    // Creates the folder and the index if needed, recovers from a crash and
    // applies retention. Throws ArchiveError (server/archive/sqlite.h) when
    // the folder cannot be used or the index is damaged. Commits, retention
    // and stalled searches are timed on `clock`, which must outlive the recorder.
    explicit Recorder(RecorderOptions options, const timing::Clock& clock = timing::SystemClock());
    // Writes and commits what is queued, then stops the writer.
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Queues one packet of a camera's stream, in the camera's order. Never blocks on disk.
    void Record(int32_t camera_id, const StreamFormat& format, const MediaPacket& packet);
    // Blocks until everything queued before the call is written and committed
    // (or dropped).
    void Flush();
    RecorderStats Stats() const;
    // For searches of this recorder's folder, so that retention leaves what
    // they have yet to read.
    const std::shared_ptr<SearchHolds>& Holds() const { return m_holds; }

private:
    void WriterLoop();

    const RecorderOptions m_options;
    const timing::Clock& m_clock;
    RecorderCounters m_counters;
    std::shared_ptr<SearchHolds> m_holds;
    std::unique_ptr<ArchiveWriter> m_writer;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;     // the writer: packets, a flush or stop
    std::condition_variable m_flushed;  // Flush(): the writer caught up
    std::deque<QueuedPacket> m_queue;
    size_t m_queued_bytes = 0;
    bool m_dropping = false;  // in an episode of a full queue
    std::map<int32_t, std::shared_ptr<const StreamFormat>> m_formats;
    uint64_t m_flush_wanted = 0;
    uint64_t m_flush_done = 0;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace qs::server
