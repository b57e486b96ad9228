/*
 * Gives the recorded frames of several cameras as one stream in time order. Each Track pages its
 * camera's frame rows out of the index into a deque, and uses its last fetched row as the cursor
 * for the next page. Next asks Earliest for the track whose buffered front row is earliest,
 * refilling empty tracks on the way, then ReadFrame reads that frame's bytes with pread. ReadFrame
 * calls OpenSegment first when the row names a segment other than the open one. Without an index
 * file every track starts exhausted and the total stays 0.
 */
#include "server/archive/archive_search.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "server/archive/index.h"

namespace qs::server {
namespace {

// Rows fetched per refill; a page shorter than this marks the track exhausted.
constexpr int64_t kPageRows = 256;

}  // namespace

struct ArchiveSearch::Track {
    // Reported back as ArchiveFrame::camera and used to advance the hold.
    size_t position;  // in the request
    int32_t camera_id;
    std::unique_ptr<Statement> page;  // the next rows after `after`, oldest first
    std::deque<Row> rows;
    // Paging cursor: the next page starts strictly after this (time_ms, segment, offset).
    Row after;
    bool exhausted = false;
    // Compared with each row's segment, so OpenSegment runs only when the segment changes.
    int64_t segment = 0;  // whose file is open
    UniqueFd fd;
    std::shared_ptr<const StreamFormat> format;
};

ArchiveSearch::ArchiveSearch(const std::string& folder, const std::vector<int32_t>& camera_ids,
                             int32_t start, int32_t end, std::shared_ptr<SearchHolds> holds)
    : m_folder(folder), m_start_ms(int64_t{start} * 1000), m_end_ms(int64_t{end} * 1000 + 999) {
    if (holds) m_hold.emplace(std::move(holds), camera_ids, m_start_ms, m_end_ms);
    const std::string path = IndexPath(folder);
    if (std::filesystem::exists(path)) {
        m_db = std::make_unique<Database>(path, SQLITE_OPEN_READONLY);
    }
    for (int32_t id : camera_ids) {
        auto track = std::make_unique<Track>();
        track->position = m_tracks.size();
        track->camera_id = id;
        // With segment and offset at -1, frames at exactly m_start_ms still pass the row-value `>`
        // test, because their segment and offset are at least 0.
        track->after = {m_start_ms, -1, -1, 0, false};
        track->exhausted = !m_db;
        if (m_db) {
            track->page = std::make_unique<Statement>(
                *m_db,
                "SELECT time_ms, segment, offset, size, keyframe FROM frames WHERE camera = ?1 "
                "AND (time_ms, segment, offset) > (?2, ?3, ?4) AND time_ms <= ?5 "
                "ORDER BY time_ms, segment, offset LIMIT ?6");
        }
        m_tracks.push_back(std::move(track));
    }
    // Counting runs after the hold was taken, so retention cannot remove counted frames while the
    // hold lasts.
    CountFrames();
}

ArchiveSearch::~ArchiveSearch() = default;

void ArchiveSearch::CountFrames() {
    if (!m_db) return;
    Statement count(*m_db,
                    "SELECT COUNT(*) FROM frames WHERE camera = ? AND time_ms BETWEEN ? AND ?");
    // Read under one snapshot, so that the total is of one moment across cameras.
    m_db->Exec("BEGIN");
    for (const auto& track : m_tracks) {
        count.Bind(1, track->camera_id).Bind(2, m_start_ms).Bind(3, m_end_ms);
        count.Step();
        m_total += static_cast<uint32_t>(count.Int(0));
        // Reset lets the same statement be bound again for the next camera.
        count.Reset();
    }
    m_db->Exec("COMMIT");
}

// The track whose next frame comes first; earlier tracks win ties.
ArchiveSearch::Track* ArchiveSearch::Earliest() {
    Track* best = nullptr;
    for (const auto& track : m_tracks) {
        // A track is refilled only once its buffer is empty and the last page was full.
        if (track->rows.empty() && !track->exhausted) {
            Statement& page = *track->page;
            page.Bind(1, track->camera_id)
                .Bind(2, track->after.time_ms)
                .Bind(3, track->after.segment)
                .Bind(4, track->after.offset)
                .Bind(5, m_end_ms)
                .Bind(6, kPageRows);
            while (page.Step()) {
                track->rows.push_back(
                    {page.Int(0), page.Int(1), page.Int(2), page.Int(3), page.Int(4) != 0});
            }
            page.Reset();
            // For example, 100 rows < 256 means the index has no more rows for this camera in the
            // period.
            track->exhausted = static_cast<int64_t>(track->rows.size()) < kPageRows;
            // Moving the cursor to the last buffered row makes the next page resume right after
            // it.
            if (!track->rows.empty()) track->after = track->rows.back();
        }
        if (!track->rows.empty() &&
            (!best || track->rows.front().time_ms < best->rows.front().time_ms)) {
            best = track.get();
        }
    }
    return best;
}

std::optional<ArchiveFrame> ArchiveSearch::Next() {
    while (Track* track = Earliest()) {
        const Row row = track->rows.front();
        track->rows.pop_front();
        ArchiveFrame frame;
        // The row is already popped, so an unreadable frame is simply skipped.
        if (!ReadFrame(*track, row, frame)) continue;
        frame.camera = track->position;
        // Counted only for frames given, so skipped rows leave no gap in the indices.
        frame.index = m_given++;
        // Tells the hold that this camera has been read up to row.time_ms.
        if (m_hold) m_hold->Advance(track->position, row.time_ms);
        return frame;
    }
    return std::nullopt;
}

void ArchiveSearch::KeepHold() {
    if (m_hold) m_hold->Touch();
}

bool ArchiveSearch::ReadFrame(Track& track, const Row& row, ArchiveFrame& frame) {
    if (track.segment != row.segment && !OpenSegment(track, row.segment)) return false;
    frame.packet.time_ms = row.time_ms;
    frame.packet.keyframe = row.keyframe;
    frame.packet.data.resize(static_cast<size_t>(row.size));
    const ssize_t n = ::pread(track.fd.Get(), frame.packet.data.data(), frame.packet.data.size(),
                              static_cast<off_t>(row.offset));
    frame.format = track.format;
    // A short or failed read (n is -1) makes Next drop the frame.
    return n == static_cast<ssize_t>(row.size);
}

bool ArchiveSearch::OpenSegment(Track& track, int64_t segment) {
    track.segment = segment;
    track.fd.Reset();
    Statement s(*m_db, "SELECT file, codec, width, height, config FROM segments WHERE id = ?");
    s.Bind(1, segment);
    if (!s.Step()) return false;  // removed by retention since the page was read
    StreamFormat format;
    format.codec = static_cast<proto::Codec>(s.Int(1));
    format.width = static_cast<int>(s.Int(2));
    format.height = static_cast<int>(s.Int(3));
    format.config = s.Blob(4);
    // A new object is made only when the format differs, which keeps the pointer stable while the
    // format stays the same.
    if (!track.format || !(*track.format == format)) {
        track.format = std::make_shared<const StreamFormat>(std::move(format));
    }
    // The segment's file name is relative to the recording folder.
    track.fd = UniqueFd(::open((m_folder + "/" + s.Text(0)).c_str(), O_RDONLY | O_CLOEXEC));
    return track.fd.Valid();
}

}  // namespace qs::server
