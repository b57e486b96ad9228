#pragma once
// The set of live library handles: each QSAPI_Init gives a new non-zero
// handle, and a closed handle is never live again.
#include <cstdint>
#include <mutex>
#include <set>

namespace qsapi {

class HandleTable {
public:
    uint32_t Create();
    bool IsLive(uint32_t handle) const;
    bool Release(uint32_t handle);

private:
    mutable std::mutex m_mutex;
    uint32_t m_next = 0;
    std::set<uint32_t> m_live;
};

}  // namespace qsapi
