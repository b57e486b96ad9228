/*
 * Keeps the archive's SQLite index, which has one row per segment and one row per frame. The
 * constructor opens or creates the file, checks it with quick_check, switches to WAL and creates
 * the schema. A segment's frames are found through the frames primary key by using the segment's
 * camera, its time span and its id. AddFrames and CutSegment both end in UpdateSpan, so the
 * segment row's span and byte count follow what the caller or the remaining frames say. Retention
 * pages through segments oldest first with OldestSegments.
 */
#include "server/archive/index.h"

#include <cstdint>

namespace qs::server {
namespace {

// Frames are keyed by camera and time, which is how searches read them; a
// segment's frames are found in its time span, so no second index is needed.
constexpr char kSchema[] = R"(
CREATE TABLE IF NOT EXISTS segments (
    id INTEGER PRIMARY KEY,
    camera INTEGER NOT NULL,
    file TEXT NOT NULL UNIQUE,
    codec INTEGER NOT NULL,
    width INTEGER NOT NULL,
    height INTEGER NOT NULL,
    config BLOB NOT NULL,
    first_ms INTEGER NOT NULL,
    last_ms INTEGER NOT NULL,
    bytes INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS segments_by_time ON segments (first_ms);
CREATE INDEX IF NOT EXISTS segments_by_camera ON segments (camera, first_ms);
CREATE TABLE IF NOT EXISTS frames (
    camera INTEGER NOT NULL,
    time_ms INTEGER NOT NULL,
    segment INTEGER NOT NULL,
    offset INTEGER NOT NULL,
    size INTEGER NOT NULL,
    keyframe INTEGER NOT NULL,
    PRIMARY KEY (camera, time_ms, segment, offset)
) WITHOUT ROWID;
)";

// ReadSegment reads these columns by position, so the two must stay in the same order.
constexpr char kSegmentColumns[] =
    "id, camera, file, codec, width, height, config, first_ms, last_ms, bytes";

// Expects a statement built by SelectSegments and positioned on a row.
SegmentRow ReadSegment(const Statement& s) {
    SegmentRow row;
    row.id = s.Int(0);
    row.camera = static_cast<int32_t>(s.Int(1));
    row.file = s.Text(2);
    row.format.codec = static_cast<proto::Codec>(s.Int(3));
    row.format.width = static_cast<int>(s.Int(4));
    row.format.height = static_cast<int>(s.Int(5));
    row.format.config = s.Blob(6);
    row.first_ms = s.Int(7);
    row.last_ms = s.Int(8);
    row.bytes = s.Int(9);
    return row;
}

std::string SelectSegments(const std::string& rest) {
    return std::string("SELECT ") + kSegmentColumns + " FROM segments " + rest;
}

// Binds ?1 camera, ?2 first, ?3 last, ?4 segment: the segment's frames.
constexpr char kSegmentFrames[] =
    " FROM frames WHERE camera = ?1 AND time_ms BETWEEN ?2 AND ?3 AND segment = ?4";

// Binds ?1 to ?4 in the order kSegmentFrames uses them; the caller binds any further parameter,
// such as ?5.
Statement& BindSegmentFrames(Statement& s, const SegmentRow& segment) {
    return s.Bind(1, segment.camera)
        .Bind(2, segment.first_ms)
        .Bind(3, segment.last_ms)
        .Bind(4, segment.id);
}

}  // namespace

// ArchiveSearch opens this same path read-only, so the file name is defined only here.
std::string IndexPath(const std::string& folder) {
    return folder + "/index.sqlite3";
}

ArchiveIndex::ArchiveIndex(const std::string& folder)
    : m_db(IndexPath(folder), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
    CheckIntact();
    // WAL lets the read-only search connections read while this connection commits.
    m_db.Exec("PRAGMA journal_mode = WAL");
    // With WAL, NORMAL syncs at checkpoints only: a power cut may lose the
    // last commits, never consistency, and the index still points only at
    // bytes already made durable by fdatasync.
    m_db.Exec("PRAGMA synchronous = NORMAL");
    // IF NOT EXISTS makes reopening an existing index harmless.
    CreateSchema();
}

void ArchiveIndex::CheckIntact() {
    std::string result;
    // Errors raised while checking are rethrown with the same prefix, and SQLite's code is kept.
    try {
        Statement check(m_db, "PRAGMA quick_check");
        while (check.Step()) result += (result.empty() ? "" : "; ") + check.Text(0);
    } catch (const ArchiveError& e) {
        throw ArchiveError(std::string("recording index is damaged: ") + e.what(), e.code);
    }
    // quick_check returns a single row, "ok", when the file is intact; otherwise its messages are
    // joined with "; ".
    if (result != "ok") {
        throw ArchiveError("recording index is damaged: " + m_db.Path() + ": " + result,
                           SQLITE_CORRUPT);
    }
}

void ArchiveIndex::CreateSchema() {
    m_db.Exec(kSchema);
}

int64_t ArchiveIndex::AddSegment(const SegmentRow& segment) {
    Statement s(m_db,
                "INSERT INTO segments (camera, file, codec, width, height, config, first_ms, "
                "last_ms, bytes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.Bind(1, segment.camera)
        .Bind(2, segment.file)
        .Bind(3, static_cast<int64_t>(segment.format.codec))
        .Bind(4, segment.format.width)
        .Bind(5, segment.format.height)
        .Bind(6, segment.format.config)
        .Bind(7, segment.first_ms)
        .Bind(8, segment.last_ms)
        .Bind(9, segment.bytes)
        .Run();
    // The rowid of this connection's last insert is the new segment's id.
    return sqlite3_last_insert_rowid(m_db.Handle());
}

void ArchiveIndex::AddFrames(const SegmentRow& segment, const std::vector<FrameRow>& frames) {
    Statement insert(m_db,
                     "INSERT INTO frames (camera, time_ms, segment, offset, size, keyframe) "
                     "VALUES (?, ?, ?, ?, ?, ?)");
    for (const FrameRow& f : frames) {
        insert.Bind(1, segment.camera)
            .Bind(2, f.time_ms)
            .Bind(3, segment.id)
            .Bind(4, f.offset)
            .Bind(5, f.size)
            .Bind(6, f.keyframe ? 1 : 0)
            .Run();
    }
    // The span is written as the caller gives it in segment; it is not computed from the frames
    // just inserted.
    UpdateSpan(segment);
}

std::vector<int32_t> ArchiveIndex::Cameras() {
    Statement s(m_db, "SELECT DISTINCT camera FROM segments ORDER BY camera");
    std::vector<int32_t> cameras;
    while (s.Step()) cameras.push_back(static_cast<int32_t>(s.Int(0)));
    return cameras;
}

std::optional<SegmentRow> ArchiveIndex::NewestSegment(int32_t camera) {
    // The highest id is taken as the camera's newest segment.
    Statement s(m_db, SelectSegments("WHERE camera = ? ORDER BY id DESC LIMIT 1").c_str());
    s.Bind(1, camera);
    if (!s.Step()) return std::nullopt;
    return ReadSegment(s);
}

bool ArchiveIndex::HasFile(const std::string& file) {
    Statement s(m_db, "SELECT 1 FROM segments WHERE file = ?");
    s.Bind(1, file);
    return s.Step();
}

std::vector<SegmentRow> ArchiveIndex::OldestSegments(const SegmentRow* after, size_t limit) {
    Statement s(
        m_db,
        SelectSegments("WHERE (first_ms, id) > (?, ?) ORDER BY first_ms, id LIMIT ?").c_str());
    // With no `after`, INT64_MIN for both keys makes the comparison pass for every row. Equal
    // first_ms values are ordered by id.
    s.Bind(1, after ? after->first_ms : INT64_MIN)
        .Bind(2, after ? after->id : INT64_MIN)
        .Bind(3, static_cast<int64_t>(limit));
    std::vector<SegmentRow> rows;
    while (s.Step()) rows.push_back(ReadSegment(s));
    return rows;
}

int64_t ArchiveIndex::TotalBytes() {
    // COALESCE turns the NULL sum of an empty table into 0.
    Statement s(m_db, "SELECT COALESCE(SUM(bytes), 0) FROM segments");
    s.Step();
    return s.Int(0);
}

void ArchiveIndex::CutSegment(SegmentRow& segment, int64_t bytes) {
    Statement cut(m_db,
                  (std::string("DELETE") + kSegmentFrames + " AND offset + size > ?5").c_str());
    BindSegmentFrames(cut, segment).Bind(5, bytes).Run();
    // The span is recomputed from the frames that remain; COALESCE gives 0 bytes when none remain.
    Statement span(m_db, (std::string("SELECT COUNT(*), MIN(time_ms), MAX(time_ms), "
                                      "COALESCE(MAX(offset + size), 0)") +
                          kSegmentFrames)
                             .c_str());
    BindSegmentFrames(span, segment).Step();
    if (span.Int(0) == 0) {
        DeleteSegment(segment);
        // bytes = 0 tells the caller that the segment row is gone.
        segment.bytes = 0;
        return;
    }
    segment.first_ms = span.Int(1);
    segment.last_ms = span.Int(2);
    // bytes becomes the end of the last remaining frame, which can be below the cut.
    segment.bytes = span.Int(3);
    UpdateSpan(segment);
}

void ArchiveIndex::UpdateSpan(const SegmentRow& segment) {
    Statement update(m_db, "UPDATE segments SET first_ms = ?, last_ms = ?, bytes = ? WHERE id = ?");
    update.Bind(1, segment.first_ms)
        .Bind(2, segment.last_ms)
        .Bind(3, segment.bytes)
        .Bind(4, segment.id)
        .Run();
}

void ArchiveIndex::DeleteSegment(const SegmentRow& segment) {
    // Frames are deleted first and the segment row after; the caller's transaction makes both
    // happen together.
    Statement frames(m_db, (std::string("DELETE") + kSegmentFrames).c_str());
    BindSegmentFrames(frames, segment).Run();
    Statement row(m_db, "DELETE FROM segments WHERE id = ?");
    row.Bind(1, segment.id).Run();
}

}  // namespace qs::server
