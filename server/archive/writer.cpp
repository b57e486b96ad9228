/*
 * Does the recorder's writing on its writer thread. Each packet is appended to its camera's open
 * segment file and kept as a pending frame; Commit later syncs those files and then records
 * segment and frame rows in one transaction. A segment closes on a format change or at a keyframe
 * past the segment length, and a new one starts only at a keyframe. Any write, sync or index
 * failure goes through Pause, which cuts files back to their committed size and drops packets
 * until Maintain finds enough free space.
 */
#include "server/archive/writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "server/archive/maintenance.h"
#include "server/log.h"

namespace qs::server {
namespace {

// Returns its argument so that the folder exists before m_index opens the index inside it, in the
// constructor's initialiser list.
const std::string& CreateFolder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw ArchiveError("cannot create " + folder + ": " + error.message());
    return folder;
}

// Writes all of data at offset; false with errno set on failure.
bool WriteAll(int fd, const proto::Bytes& data, int64_t offset) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done,
                                   static_cast<off_t>(offset + static_cast<int64_t>(done)));
        // A signal before any byte was written is retried; a zero return would loop for ever, so
        // it is reported as EIO.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

ArchiveWriter::ArchiveWriter(const RecorderOptions& options, RecorderCounters& counters,
                             SearchHolds& holds, const timing::Clock& clock)
    : m_options(options),
      m_clock(clock),
      m_counters(counters),
      m_holds(holds),
      m_index(CreateFolder(options.folder)) {
    RecoverArchive(m_index, m_options.folder);
    m_total_bytes = m_index.TotalBytes();
    RunRetention();
    m_next_retention_ms = m_clock.SteadyMs() + m_options.retention_interval.count();
}

ArchiveWriter::~ArchiveWriter() {
    Commit();
}

void ArchiveWriter::Write(const QueuedPacket& item) {
    // While paused, or when no segment can take the packet (for example, no keyframe yet), the
    // packet is only counted as dropped.
    OpenSegment* segment = m_paused ? nullptr : SegmentFor(item);
    if (!segment) {
        ++m_counters.dropped;
        return;
    }
    if (!Append(*segment, item.packet)) {
        ++m_counters.dropped;
        Pause("cannot write " + segment->row.file, errno);
    }
}

ArchiveWriter::OpenSegment* ArchiveWriter::SegmentFor(const QueuedPacket& item) {
    const MediaPacket& packet = item.packet;
    auto it = m_open.find(item.camera);
    if (it != m_open.end()) {
        // Rotation waits for a keyframe: with a 300000 ms length and a segment from 1000, a
        // keyframe at 301000 closes it, but a delta frame at 400000 still goes in.
        const bool full =
            packet.keyframe && packet.time_ms - it->second.row.first_ms >=
                                   static_cast<int64_t>(m_options.segment_length.count());
        // Formats compare by pointer, since the recorder passes the same shared object while a
        // camera's format is unchanged.
        if (it->second.format == item.format && !full) return &it->second;
        CloseSegment(item.camera);
        // Closing commits; if that failed, Pause has already emptied m_open and this packet is
        // dropped.
        if (m_paused) return nullptr;
    }
    // A segment starts with a keyframe, so that it can be decoded on its own.
    if (!packet.keyframe || !StartSegment(item)) return nullptr;
    return &m_open.at(item.camera);
}

bool ArchiveWriter::StartSegment(const QueuedPacket& item) {
    const std::string camera = std::to_string(item.camera);
    const std::string folder = m_options.folder + "/" + camera;
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        Pause("cannot create " + folder, errno);
        return false;
    }
    // A name already taken (a clock set back) gets a suffix: never overwrite.
    const std::string stem = std::to_string(item.packet.time_ms);
    // O_EXCL makes the check and the create one step: stem 1000 tries 1000.seg, then 1000-1.seg,
    // then 1000-2.seg.
    for (int n = 0;; ++n) {
        const std::string name = stem + (n == 0 ? "" : "-" + std::to_string(n)) + ".seg";
        UniqueFd fd(
            ::open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (!fd.Valid() && errno == EEXIST) continue;
        if (!fd.Valid()) {
            Pause("cannot create " + folder + "/" + name, errno);
            return false;
        }
        OpenSegment& segment = m_open[item.camera];
        segment.row.camera = item.camera;
        segment.row.file = camera + "/" + name;
        segment.row.format = *item.format;
        // row.bytes stays 0 and in_index false until the first commit inserts the row.
        segment.row.first_ms = segment.row.last_ms = item.packet.time_ms;
        segment.fd = std::move(fd);
        segment.format = item.format;
        return true;
    }
}

bool ArchiveWriter::Append(OpenSegment& segment, const MediaPacket& packet) {
    // The packet goes at offset written, and its frame row records that offset and size: a
    // 2000-byte packet at 5000 records offset 5000 and leaves written at 7000.
    if (!WriteAll(segment.fd.Get(), packet.data, segment.written)) return false;
    const auto size = static_cast<int64_t>(packet.data.size());
    segment.pending.push_back({packet.time_ms, segment.written, size, packet.keyframe});
    segment.written += size;
    return true;
}

void ArchiveWriter::Commit() {
    std::vector<OpenSegment*> segments;
    for (auto& [camera, segment] : m_open) {
        if (!segment.pending.empty()) segments.push_back(&segment);
    }
    if (!SyncAndCommit(segments)) return;
    // Only size triggers retention here; age-based removal waits for Maintain's timer.
    if (m_total_bytes > m_options.max_bytes) RunRetention();
}

bool ArchiveWriter::SyncAndCommit(std::vector<OpenSegment*> segments) {
    if (segments.empty()) return true;
    // The data first: the index must never point at bytes that are not on disk.
    for (OpenSegment* segment : segments) {
        if (::fdatasync(segment->fd.Get()) != 0) {
            Pause("cannot sync " + segment->row.file, errno);
            return false;
        }
    }
    std::vector<SegmentRow> rows;
    try {
        Transaction transaction(m_index.Db());
        for (OpenSegment* segment : segments) {
            // The rows are built on copies, so a failed transaction leaves each segment's
            // committed row intact for Pause to cut back to.
            SegmentRow row = segment->row;
            for (const FrameRow& f : segment->pending) {
                row.first_ms = std::min(row.first_ms, f.time_ms);
                row.last_ms = std::max(row.last_ms, f.time_ms);
            }
            row.bytes = segment->written;
            // A segment's row is inserted once, at its first commit, which gives it the id its
            // frames refer to.
            if (!segment->in_index) row.id = m_index.AddSegment(row);
            m_index.AddFrames(row, segment->pending);
            rows.push_back(row);
        }
        transaction.Commit();
    } catch (const ArchiveError& e) {
        // Only SQLITE_FULL is treated as a full disk; any other index failure is logged as a disk
        // error.
        Pause(e.what(), e.code == SQLITE_FULL ? ENOSPC : EIO);
        return false;
    }
    for (size_t i = 0; i < segments.size(); ++i) {
        OpenSegment& segment = *segments[i];
        // Only the growth since the last commit counts: a segment committed at 5000 bytes and now
        // at 7000 adds 2000.
        m_total_bytes += rows[i].bytes - segment.row.bytes;
        m_counters.recorded += segment.pending.size();
        m_counters.bytes += static_cast<uint64_t>(rows[i].bytes - segment.row.bytes);
        segment.row = rows[i];
        segment.in_index = true;
        segment.pending.clear();
    }
    return true;
}

void ArchiveWriter::CloseSegment(int32_t camera) {
    if (!SyncAndCommit({&m_open.at(camera)})) return;  // paused: already closed
    m_open.erase(camera);
}

void ArchiveWriter::Pause(const std::string& why, int error) {
    // Back to the last committed frame: what the index holds is all there is.
    for (auto& [camera, segment] : m_open) {
        // Uncommitted frames are counted as dropped, since the index never refers to them.
        m_counters.dropped += segment.pending.size();
        if (::ftruncate(segment.fd.Get(), segment.row.bytes) != 0) {
            Log(LogLevel::kError,
                "recording: cannot cut " + segment.row.file + " back; recovery will");
        }
        // A segment that was never committed has no row, so its file is removed instead of cut
        // back.
        if (!segment.in_index) ::unlink((m_options.folder + "/" + segment.row.file).c_str());
    }
    m_open.clear();
    m_paused = true;
    m_counters.paused = true;
    const bool full = error == ENOSPC || error == EDQUOT;
    Log(LogLevel::kError, std::string("recording paused: ") + (full ? "disk full" : "disk error") +
                              " (" + m_options.folder + "): " + why + ": " + std::strerror(error));
    m_next_space_check_ms = m_clock.SteadyMs() + m_options.space_check_interval.count();
    RunRetention();
}

void ArchiveWriter::Maintain(int64_t now_ms) {
    if (m_paused && now_ms >= m_next_space_check_ms) {
        TryResume();
        m_next_space_check_ms = now_ms + m_options.space_check_interval.count();
    }
    if (now_ms >= m_next_retention_ms) {
        RunRetention();
        m_next_retention_ms = now_ms + m_options.retention_interval.count();
    }
}

void ArchiveWriter::TryResume() {
    struct statvfs fs {};
    if (::statvfs(m_options.folder.c_str(), &fs) != 0) return;
    const auto free_bytes = static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
    if (free_bytes < m_options.resume_free_bytes) return;
    // Resuming only clears the flag; because m_open is empty, each camera's next keyframe starts a
    // new segment.
    m_paused = false;
    m_counters.paused = false;
    Log(LogLevel::kInfo, "recording resumed (" + m_options.folder +
                             "): " + std::to_string(free_bytes >> 20) + " MiB free");
}

void ArchiveWriter::RunRetention() {
    std::set<int64_t> keep;
    for (const auto& [camera, segment] : m_open) {
        // Open segments that already have a row are passed to retention as kept, so that it leaves
        // files still being written.
        if (segment.in_index) keep.insert(segment.row.id);
    }
    try {
        // Searches may hold the oldest segments up to a tenth over the budget.
        const RetentionLimits limits{m_options.max_age, m_options.max_bytes,
                                     m_options.max_bytes / 10};
        // ApplyRetention's result is subtracted from the running total as the bytes it removed;
        // with the default 100 GiB budget, the slack is 10 GiB.
        m_total_bytes -= ApplyRetention(m_index, m_options.folder, limits, m_clock.WallMs(),
                                        m_total_bytes, keep, m_holds);
    } catch (const std::exception& e) {
        Log(LogLevel::kError, std::string("recording: retention failed: ") + e.what());
        m_total_bytes = m_options.max_bytes;  // unknown now; retry at the next commit
    }
}

}  // namespace qs::server
