/*
 * Tracks what each running search has yet to read, so that retention can skip segments still
 * wanted. SearchHold adds its entry under the shared mutex, narrows it as frames go out and erases
 * it when destroyed; Holds expects its caller to hold that lock already.
 */
#include "server/archive/search_holds.h"

namespace qs::server {

bool SearchHolds::Holds(const SegmentRow& segment) const {
    const int64_t now = m_clock.SteadyMs();
    for (const auto& [id, entry] : m_entries) {
        // A lapsed entry holds nothing: with a 600000 ms limit, an entry last taken at 1000 stops
        // holding once now passes 601000.
        if (now - entry.last_taken_ms > m_stall_limit_ms) continue;
        if (segment.first_ms > entry.end_ms) continue;
        for (const Track& track : entry.tracks) {
            // Held only when the segment overlaps what is left, ending at or after the track's
            // from_ms and starting no later than end_ms.
            if (track.camera == segment.camera && segment.last_ms >= track.from_ms) return true;
        }
    }
    return false;
}

SearchHold::SearchHold(std::shared_ptr<SearchHolds> holds, const std::vector<int32_t>& cameras,
                       int64_t start_ms, int64_t end_ms)
    : m_holds(std::move(holds)) {
    SearchHolds::Entry entry{{}, end_ms, m_holds->m_clock.SteadyMs()};
    for (int32_t camera : cameras) entry.tracks.push_back({camera, start_ms});
    const std::lock_guard<std::mutex> lock(m_holds->m_mutex);
    m_id = m_holds->m_next_id++;
    m_holds->m_entries.emplace(m_id, std::move(entry));
}

SearchHold::~SearchHold() {
    const std::lock_guard<std::mutex> lock(m_holds->m_mutex);
    m_holds->m_entries.erase(m_id);
}

void SearchHold::Advance(size_t track, int64_t time_ms) {
    const std::lock_guard<std::mutex> lock(m_holds->m_mutex);
    SearchHolds::Entry& entry = m_holds->m_entries.at(m_id);
    entry.tracks.at(track).from_ms = time_ms;
    entry.last_taken_ms = m_holds->m_clock.SteadyMs();
}

void SearchHold::Touch() {
    const std::lock_guard<std::mutex> lock(m_holds->m_mutex);
    m_holds->m_entries.at(m_id).last_taken_ms = m_holds->m_clock.SteadyMs();
}

}  // namespace qs::server
