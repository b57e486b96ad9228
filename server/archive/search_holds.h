#pragma once
// What running searches still have to read from the archive. A search
// announces its total before it sends a frame, so retention defers the
// segments a search holds instead of cutting it short. Searches hold on
// the search workers, retention asks on the recorder's writer thread.
//
// Deferral, rather than keeping deleted files open: the space a deferred
// segment takes stays counted in the budget, and retention frees it as soon
// as no search holds it. A hold cannot keep retention back for ever: it
// lapses when its search takes no frame for the stall limit (a client that
// stopped asking), and retention gives way when the archive would grow past
// its budget by more than its slack (see ApplyRetention).
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "server/archive/index.h"
#include "timing/clock.h"

namespace qs::server {

class SearchHolds {
public:
    // Stalls are judged on clock's steady time; it must outlive the holds.
    SearchHolds(std::chrono::milliseconds stall_limit, const timing::Clock& clock)
        : m_stall_limit_ms(stall_limit.count()), m_clock(clock) {}

    // Retention's side. A segment is removed with this lock held, so that a
    // search starting meanwhile counts either all of its frames or none.
    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(m_mutex); }
    // Whether a search that is still taking frames has yet to read from the
    // segment. Call with Lock() held.
    bool Holds(const SegmentRow& segment) const;

private:
    friend class SearchHold;
    struct Track {
        int32_t camera;
        int64_t from_ms;  // nothing earlier is left to read
    };
    struct Entry {
        std::vector<Track> tracks;
        int64_t end_ms;
        int64_t last_taken_ms;  // when the search last gave a frame
    };

    const int64_t m_stall_limit_ms;
    const timing::Clock& m_clock;
    std::mutex m_mutex;
    std::map<uint64_t, Entry> m_entries;
    uint64_t m_next_id = 0;
};

// One search's hold on its cameras' frames from [start_ms, end_ms],
// released when the search ends or its client goes away.
class SearchHold {
public:
    SearchHold(std::shared_ptr<SearchHolds> holds, const std::vector<int32_t>& cameras,
               int64_t start_ms, int64_t end_ms);
    ~SearchHold();
    SearchHold(const SearchHold&) = delete;
    SearchHold& operator=(const SearchHold&) = delete;

    // The search gave a frame of its track-th camera at time_ms: what lies
    // before it is no longer needed.
    void Advance(size_t track, int64_t time_ms);
    // The search gave a frame from elsewhere: it is not stalled.
    void Touch();

private:
    std::shared_ptr<SearchHolds> m_holds;
    uint64_t m_id;
};

}  // namespace qs::server
