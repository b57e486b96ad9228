#include "qsapi/handles.h"

namespace qsapi {

uint32_t HandleTable::Create() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Skip 0 ("none") and any handle still live after the counter wraps.
    do {
        ++m_next;
    } while (m_next == 0 || m_live.count(m_next));
    m_live.insert(m_next);
    return m_next;
}

bool HandleTable::IsLive(uint32_t handle) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_live.count(handle) != 0;
}

bool HandleTable::Release(uint32_t handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_live.erase(handle) != 0;
}

}  // namespace qsapi
