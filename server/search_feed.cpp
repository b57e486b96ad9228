/*
 * Merges a search's synthetic and recorded frames. Synthetic cameras go to a SearchCursor and real
 * ones to an ArchiveSearch, each remembering its request position. The feed holds one lookahead
 * from each source and hands out whichever is earlier. Recorded frames come with a StreamConfig
 * whenever that camera's format differs from the one last sent.
 */
#include "server/search_feed.h"

#include "server/camera.h"

namespace qs::server {

SearchFeed::SearchFeed(const std::vector<Camera*>& cameras, int32_t start, int32_t end,
                       const std::string& recording_folder, std::shared_ptr<SearchHolds> holds)
    : m_cameras(cameras) {
    std::vector<int> fps;
    std::vector<int32_t> real_ids;
    for (size_t i = 0; i < cameras.size(); ++i) {
        if (cameras[i]->IsSynthetic()) {
            m_synthetic_positions.push_back(i);
            fps.push_back(cameras[i]->Config().fps);
        } else {
            m_real_positions.push_back(i);
            real_ids.push_back(cameras[i]->Id());
        }
    }
    m_synthetic.emplace(fps, start, end);
    m_total = m_synthetic->Total();
    // Without a recording folder, real cameras add nothing to the total and yield no frames.
    if (!real_ids.empty() && !recording_folder.empty()) {
        m_recorded.emplace(recording_folder, real_ids, start, end, std::move(holds));
        m_total += m_recorded->Total();
        m_next_recorded = m_recorded->Next();
    }
    m_next_synthetic = m_synthetic->Next();
}

std::optional<SearchStep> SearchFeed::Next() {
    if (Done()) return std::nullopt;
    // On equal times, request position decides. A synthetic frame from position 2 and a recorded
    // one from position 0, both at 1000 ms, send the recorded one first.
    const bool synthetic_first =
        m_next_synthetic &&
        (!m_next_recorded || m_next_synthetic->time_ms < m_next_recorded->packet.time_ms ||
         (m_next_synthetic->time_ms == m_next_recorded->packet.time_ms &&
          m_synthetic_positions[m_next_synthetic->camera] <
              m_real_positions[m_next_recorded->camera]));
    // The index is taken before choosing, so indices are consecutive across both sources and match
    // the order of the steps.
    const uint32_t index = m_given++;
    if (synthetic_first) {
        const SearchItem item = *m_next_synthetic;
        m_next_synthetic = m_synthetic->Next();
        if (m_recorded) m_recorded->KeepHold();
        SearchStep step;
        step.index = index;
        step.camera = m_cameras[m_synthetic_positions[item.camera]];
        step.scene = item.camera;
        step.time_ms = item.time_ms;
        return step;
    }
    if (!m_next_recorded) {
        // Retention took frames counted at the start: the search ends short.
        m_given = m_total;
        return std::nullopt;
    }
    ArchiveFrame frame = std::move(*m_next_recorded);
    m_next_recorded = m_recorded->Next();
    const size_t position = m_real_positions[frame.camera];
    const int32_t camera_id = m_cameras[position]->Id();
    SearchStep step;
    step.index = index;
    auto& sent = m_config_sent[position];
    // Formats are compared by pointer, so a config goes out only when the camera's format object
    // changes. A frame with no format sends no config and is marked as JPEG.
    if (frame.format && sent != frame.format) {
        if (auto config = EncodeStreamConfig(proto::FrameKind::kSearch, camera_id, *frame.format))
            step.messages.push_back(*config);
        sent = frame.format;
    }
    step.messages.push_back(EncodeFrame(proto::FrameKind::kSearch, index, camera_id,
                                        frame.packet.time_ms,
                                        frame.format ? frame.format->codec : proto::Codec::kJpeg,
                                        frame.packet.keyframe, std::move(frame.packet.data)));
    return step;
}

}  // namespace qs::server
