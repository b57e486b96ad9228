#pragma once
// Delays between reconnection attempts: doubling from a first delay up to a cap.
#include <algorithm>
#include <chrono>

namespace qsapi {

class Backoff {
public:
    using ms = std::chrono::milliseconds;
    Backoff(ms first, ms cap) : m_first(first), m_cap(cap), m_next(first) {}

    ms Next() {
        const ms delay = m_next;
        m_next = std::min(m_next * 2, m_cap);
        return delay;
    }
    void Reset() { m_next = m_first; }

private:
    ms m_first, m_cap, m_next;
};

}  // namespace qsapi
