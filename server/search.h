#pragma once
// The frames of a search: every grid frame of each camera whose second lies
// in [start, end], merged into one time order (ties in request order).
#include <cstdint>
#include <optional>
#include <vector>

namespace qs::server {

constexpr int32_t kMaxSearchSeconds = 24 * 3600;

struct SearchItem {
    size_t camera = 0;  // position in the request
    int64_t time_ms = 0;
    uint32_t index = 0;  // from 0, in the order Next() gives them
};

class SearchCursor {
public:
    // fps per camera in request order; the caller checks start <= end and
    // end - start < kMaxSearchSeconds, which keeps the total within 32 bits.
    SearchCursor(const std::vector<int>& fps, int32_t start, int32_t end);
    uint32_t Total() const { return m_total; }
    bool Done() const { return m_given == m_total; }
    std::optional<SearchItem> Next();

private:
    struct Track {
        int fps;
        int64_t next;  // frame index
        int64_t end;   // one past the last frame index
    };
    std::vector<Track> m_tracks;
    uint32_t m_total = 0;
    uint32_t m_given = 0;
};

}  // namespace qs::server
