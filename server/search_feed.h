#pragma once
// The frames of one search as they go to the client: synthetic cameras'
// frames drawn again, real cameras' frames read back from the archive,
// merged into one time order (ties in request order), each H.264 / H.265
// frame preceded by its StreamConfig when that camera's changed.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "proto/bytes.h"
#include "server/archive/archive_search.h"
#include "server/scene.h"
#include "server/search.h"

namespace qs::server {

class Camera;
class JpegEncoder;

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
    // The next frame's framed messages: a StreamConfig first when one is
    // due, the Frame last; empty when the search is done.
    std::vector<proto::Bytes> Next(JpegEncoder& encoder);

private:
    // Where a camera of each kind stands in the request.
    std::vector<size_t> m_synthetic_positions, m_real_positions;
    std::vector<Camera*> m_cameras;  // in request order
    std::optional<SearchCursor> m_synthetic;
    std::vector<SceneRenderer> m_scenes;  // by synthetic camera: their kept tiles
    std::optional<ArchiveSearch> m_recorded;
    std::optional<SearchItem> m_next_synthetic;
    std::optional<ArchiveFrame> m_next_recorded;
    std::map<size_t, std::shared_ptr<const StreamFormat>> m_config_sent;  // by request position
    uint32_t m_total = 0;
    uint32_t m_given = 0;
};

}  // namespace qs::server
