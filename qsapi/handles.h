#pragma once
// The live library handles and the client behind each: each QSAPI_Init
// gives a new non-zero handle, and a closed handle is never live again.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace qsapi {

class Client;

class HandleTable {
public:
    uint32_t Create(std::shared_ptr<Client> client);
    // The handle's client, or null when the handle is not live.
    std::shared_ptr<Client> Find(uint32_t handle) const;
    // Takes the client out; null when the handle was not live.
    std::shared_ptr<Client> Release(uint32_t handle);

private:
    mutable std::mutex m_mutex;
    uint32_t m_next = 0;
    std::map<uint32_t, std::shared_ptr<Client>> m_live;
};

}  // namespace qsapi
