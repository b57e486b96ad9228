#pragma once
// The recorder's writer-thread side: appends packets to each camera's open
// segment file, commits their index rows in batches after syncing the data,
// rotates segments, applies retention and pauses on a full disk.
#include <map>
#include <string>
#include <vector>

#include "server/archive/index.h"
#include "server/archive/recorder.h"
#include "server/archive/unique_fd.h"

namespace qs::server {

class ArchiveWriter {
public:
    // Recovers the archive and applies retention; throws ArchiveError.
    // Retention ages recordings by clock's wall time.
    ArchiveWriter(const RecorderOptions& options, RecorderCounters& counters, SearchHolds& holds,
                  const timing::Clock& clock);
    // Commits what is written.
    ~ArchiveWriter();

    void Write(const QueuedPacket& item);
    // Syncs the written data, then commits the rows that point at it.
    void Commit();
    // Periodic work: retention, and while paused the check for free space;
    // now_ms is the clock's steady time.
    void Maintain(int64_t now_ms);

private:
    struct OpenSegment {
        SegmentRow row;  // row.bytes: the committed part
        bool in_index = false;
        UniqueFd fd;
        int64_t written = 0;
        std::vector<FrameRow> pending;  // written, not yet committed
        std::shared_ptr<const StreamFormat> format;
    };

    OpenSegment* SegmentFor(const QueuedPacket& item);
    bool StartSegment(const QueuedPacket& item);
    bool Append(OpenSegment& segment, const MediaPacket& packet);
    bool SyncAndCommit(std::vector<OpenSegment*> segments);
    void CloseSegment(int32_t camera);
    void Pause(const std::string& why, int error);
    void TryResume();
    void RunRetention();

    const RecorderOptions& m_options;
    const timing::Clock& m_clock;
    RecorderCounters& m_counters;
    SearchHolds& m_holds;
    ArchiveIndex m_index;
    std::map<int32_t, OpenSegment> m_open;
    int64_t m_total_bytes = 0;  // committed segment data
    bool m_paused = false;
    int64_t m_next_retention_ms = 0;  // steady
    int64_t m_next_space_check_ms = 0;
};

}  // namespace qs::server
