#include "server/media/retry_policy.h"

#include <algorithm>

namespace qs::server {

RetryPolicy::RetryPolicy(RetryParams params, uint32_t seed)
    : m_params(params), m_next(params.first), m_random(seed) {}

std::chrono::milliseconds RetryPolicy::NextDelay(std::chrono::milliseconds ran_for) {
    if (ran_for >= m_params.healthy_run) m_next = m_params.first;
    const std::chrono::milliseconds base = m_next;
    m_next = std::min(m_next * 2, m_params.cap);
    std::uniform_real_distribution<double> factor(1 - m_params.jitter, 1 + m_params.jitter);
    return std::chrono::milliseconds(
        static_cast<int64_t>(static_cast<double>(base.count()) * factor(m_random)));
}

}  // namespace qs::server
