/*
 * Lists a search's grid frames for each camera in time order. Each camera becomes a track of frame
 * indices, and Next takes the earliest pending frame across all tracks.
 */
#include "server/search.h"

#include "server/frame_grid.h"

namespace qs::server {

SearchCursor::SearchCursor(const std::vector<int>& fps, int32_t start, int32_t end) {
    uint64_t total = 0;
    for (int f : fps) {
        // Frames at t(k) >= start s and t(k) < (end + 1) s; t(k) >= S*1000 exactly when k >= S*fps.
        const Track t{f, int64_t{start} * f, (int64_t{end} + 1) * f};
        m_tracks.push_back(t);
        total += static_cast<uint64_t>(t.end - t.next);
    }
    m_total = static_cast<uint32_t>(total);
}

std::optional<SearchItem> SearchCursor::Next() {
    std::optional<SearchItem> best;
    for (size_t i = 0; i < m_tracks.size(); ++i) {
        const Track& t = m_tracks[i];
        if (t.next >= t.end) continue;
        const int64_t time = FrameTimeMs(t.next, t.fps);
        // The strict comparison keeps the lower track on equal times, so ties follow request
        // order.
        if (!best || time < best->time_ms) best = SearchItem{i, time, 0};
    }
    if (!best) return std::nullopt;
    ++m_tracks[best->camera].next;
    best->index = m_given++;
    return best;
}

}  // namespace qs::server
