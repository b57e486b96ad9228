#pragma once
// The recorded frames of a search: every frame of each camera whose second
// lies in [start, end], merged into one time order (ties in request order),
// read back from the segment files as they were received. Used by one
// search worker at a time, with a read-only index connection of its own; the
// index is read a page at a time, so a long period costs little memory.
// While the recorder runs, the search holds what it has yet to read, so
// that retention leaves it until it is read (server/archive/search_holds.h).
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/archive/search_holds.h"
#include "server/archive/sqlite.h"
#include "server/archive/unique_fd.h"
#include "server/media/media.h"

namespace qs::server {

struct ArchiveFrame {
    size_t camera = 0;   // position in the request
    uint32_t index = 0;  // from 0, in the order Next() gives them
    MediaPacket packet;
    // The same object for a camera until its format changes, so a caller
    // sees a change by comparing pointers.
    std::shared_ptr<const StreamFormat> format;
};

class ArchiveSearch {
public:
    // Throws ArchiveError when the index exists but cannot be read. The
    // caller checks start <= end as for SearchCursor. holds: the running
    // recorder's (Recorder::Holds()); none when no recorder runs.
    ArchiveSearch(const std::string& folder, const std::vector<int32_t>& camera_ids, int32_t start,
                  int32_t end, std::shared_ptr<SearchHolds> holds = nullptr);
    ~ArchiveSearch();

    // The number of frames recorded in the period when the search began.
    uint32_t Total() const { return m_total; }
    // The next frame in time order; none at the end. Frames that retention
    // removed since the search began are skipped: only once the hold lapsed,
    // or without a hold.
    std::optional<ArchiveFrame> Next();
    // The caller gave a frame of its own (a synthetic camera's): the search
    // is not stalled.
    void KeepHold();

private:
    struct Row {
        int64_t time_ms;
        int64_t segment;
        int64_t offset;
        int64_t size;
        bool keyframe;
    };
    struct Track;

    void CountFrames();
    Track* Earliest();
    bool ReadFrame(Track& track, const Row& row, ArchiveFrame& frame);
    bool OpenSegment(Track& track, int64_t segment);

    std::string m_folder;
    int64_t m_start_ms;
    int64_t m_end_ms;
    std::optional<SearchHold> m_hold;  // taken before the frames are counted
    std::unique_ptr<Database> m_db;    // none when nothing was ever recorded
    std::vector<std::unique_ptr<Track>> m_tracks;
    uint32_t m_total = 0;
    uint32_t m_given = 0;
};

}  // namespace qs::server
