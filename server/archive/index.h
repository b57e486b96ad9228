#pragma once
// The archive's index in <folder>/index.sqlite3: one row per segment file
// (camera, file, stream format, time span, bytes) and one per frame (time,
// offset and size in its segment, keyframe). The recorder's writer thread
// owns the read-write connection; searches open their own read-only ones.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/archive/sqlite.h"
#include "server/media/media.h"

namespace qs::server {

struct SegmentRow {
    int64_t id = 0;
    int32_t camera = 0;
    std::string file;  // relative to the recording folder: "<camera>/<first ms>.seg"
    StreamFormat format;
    int64_t first_ms = 0;  // earliest and latest frame time in the segment
    int64_t last_ms = 0;
    int64_t bytes = 0;  // the indexed part of the file
};

struct FrameRow {
    int64_t time_ms = 0;
    int64_t offset = 0;
    int64_t size = 0;
    bool keyframe = false;
};

std::string IndexPath(const std::string& folder);

class ArchiveIndex {
public:
    // Opens or creates the index; throws ArchiveError naming the file when
    // SQLite's quick_check finds it damaged, so that it is never replaced silently.
    explicit ArchiveIndex(const std::string& folder);

    Database& Db() { return m_db; }

    // Both within the caller's transaction.
    int64_t AddSegment(const SegmentRow& segment);
    void AddFrames(const SegmentRow& segment, const std::vector<FrameRow>& frames);

    std::vector<int32_t> Cameras();
    // The camera's segment created last.
    std::optional<SegmentRow> NewestSegment(int32_t camera);
    bool HasFile(const std::string& file);
    // Oldest first by first frame time, across cameras, after the segment
    // `after` in that order (none: from the oldest).
    std::vector<SegmentRow> OldestSegments(const SegmentRow* after, size_t limit);
    int64_t TotalBytes();
    // Keeps only the frames that end within `bytes` and fits the segment's
    // row to them; removes the segment's row when none is left. In a transaction.
    void CutSegment(SegmentRow& segment, int64_t bytes);
    // Removes the segment's rows and its frames' rows. In a transaction.
    void DeleteSegment(const SegmentRow& segment);

private:
    void CreateSchema();
    void CheckIntact();
    void UpdateSpan(const SegmentRow& segment);

    Database m_db;
};

}  // namespace qs::server
