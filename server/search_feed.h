#pragma once
// The frames of one search in the order they go to the client: synthetic
// cameras' frames to be drawn again, real cameras' frames read back from
// the archive, merged into one time order (ties in request order), each
// H.264 / H.265 frame preceded by its StreamConfig when that camera's
// changed. Steps are taken one at a time, in order; drawing a step's
// picture needs nothing of the feed, so it can run anywhere.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "proto/bytes.h"
#include "server/archive/archive_search.h"
#include "server/search.h"

namespace qs::server {

class Camera;

// One frame of a search: a synthetic camera's picture still to draw, or a
// recorded frame's messages.
struct SearchStep {
    uint32_t index = 0;
    const Camera* camera = nullptr;      // synthetic: the camera to draw (EncodeSearchFrame)
    size_t scene = 0;                    // synthetic: which of the search's synthetic cameras
    int64_t time_ms = 0;                 // synthetic: the picture's time
    std::vector<proto::Bytes> messages;  // recorded: a StreamConfig when due, the Frame last
};

class SearchFeed {
public:
    // recording_folder: where real cameras' recordings are; empty when
    // nothing is recorded, so that they have no frames. holds: the running
    // recorder's, if any (see ArchiveSearch). The caller checks the period as
    // for SearchCursor. Throws ArchiveError when the archive's index cannot
    // be read.
    SearchFeed(const std::vector<Camera*>& cameras, int32_t start, int32_t end,
               const std::string& recording_folder, std::shared_ptr<SearchHolds> holds);

    uint32_t Total() const { return m_total; }
    bool Done() const { return m_given == m_total; }
    // The next frame; none when the search is done, which may be short of
    // Total() when retention took recorded frames.
    std::optional<SearchStep> Next();

private:
    // Where a camera of each kind stands in the request.
    std::vector<size_t> m_synthetic_positions, m_real_positions;
    std::vector<Camera*> m_cameras;  // in request order
    std::optional<SearchCursor> m_synthetic;
    std::optional<ArchiveSearch> m_recorded;
    std::optional<SearchItem> m_next_synthetic;
    std::optional<ArchiveFrame> m_next_recorded;
    std::map<size_t, std::shared_ptr<const StreamFormat>> m_config_sent;  // by request position
    uint32_t m_total = 0;
    uint32_t m_given = 0;
};

}  // namespace qs::server
