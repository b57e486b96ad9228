/*
 * Gives out non-zero library handles and maps each one to its client under one mutex. Release
 * takes a client out so that its handle no longer resolves.
 */
#include "qsapi/handles.h"

namespace qsapi {

uint32_t HandleTable::Create(std::shared_ptr<Client> client) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Skip 0 ("none") and any handle still live after the counter wraps.
    do {
        ++m_next;
    } while (m_next == 0 || m_live.count(m_next));
    m_live.emplace(m_next, std::move(client));
    return m_next;
}

std::shared_ptr<Client> HandleTable::Find(uint32_t handle) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_live.find(handle);
    return it == m_live.end() ? nullptr : it->second;
}

std::shared_ptr<Client> HandleTable::Release(uint32_t handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_live.find(handle);
    if (it == m_live.end()) return nullptr;
    // Moved out so that the caller destroys the client after the lock is released.
    std::shared_ptr<Client> client = std::move(it->second);
    m_live.erase(it);
    return client;
}

}  // namespace qsapi
