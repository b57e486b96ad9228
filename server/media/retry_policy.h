#pragma once
// How long a failed source waits before it is opened again: doubling from a
// first delay up to a cap, each delay jittered so that many cameras behind
// one failed switch do not all come back at the same instant.
#include <chrono>
#include <cstdint>
#include <random>

namespace qs::server {

struct RetryParams {
    std::chrono::milliseconds first{500};
    std::chrono::milliseconds cap{30000};
    double jitter = 0.2;  // each delay is scaled by a factor in [1 - jitter, 1 + jitter]
    // A source that ran this long before it failed starts again from `first`.
    std::chrono::milliseconds healthy_run{60000};
};

class RetryPolicy {
public:
    explicit RetryPolicy(RetryParams params, uint32_t seed = std::random_device{}());

    // The wait after a run that lasted `ran_for` (zero when it never opened).
    std::chrono::milliseconds NextDelay(std::chrono::milliseconds ran_for);

private:
    RetryParams m_params;
    std::chrono::milliseconds m_next;
    std::mt19937 m_random;
};

}  // namespace qs::server
