#include "server/login_throttle.h"

#include <algorithm>

namespace qs::server {

std::chrono::milliseconds LoginThrottle::DelayAfter(uint32_t failures) const {
    if (failures <= m_config.free_failures) return std::chrono::milliseconds(0);
    // Doubling from the first delay; the shift is bounded so it cannot overflow.
    const uint32_t doublings = std::min<uint32_t>(failures - m_config.free_failures - 1, 20);
    return std::min(m_config.first_delay * (int64_t{1} << doublings), m_config.max_delay);
}

uint32_t LoginThrottle::FailuresFor(const std::string& user) const {
    const auto it = m_users.find(user);
    return it == m_users.end() ? 0 : it->second.failures;
}

LoginThrottle::Record& LoginThrottle::Find(Records& records, const std::string& key, Time now) {
    auto it = records.find(key);
    if (it != records.end()) {
        if (now - it->second.last_failure > kForgetAfter) it->second = Record{};
        return it->second;
    }
    if (records.size() >= kMaxRemembered) {
        records.erase(std::min_element(records.begin(), records.end(), [](auto& a, auto& b) {
            return a.second.last_failure < b.second.last_failure;
        }));
    }
    return records[key];
}

void LoginThrottle::Fail(Record& r, Time start, Time now) const {
    ++r.failures;
    r.last_failure = now;
    r.next_answer = std::min(start + DelayAfter(r.failures), now + m_config.max_delay);
}

LoginThrottle::Verdict LoginThrottle::Attempt(const std::string& user, const std::string& address,
                                              bool ok, Time now) {
    Record& from = Find(m_addresses, address, now);
    // Every answer to a guessing address waits, the right one too, so that a
    // guesser cannot tell a failure by an answer that does not come at once.
    const Time address_turn = std::min(std::max(now, from.next_answer), now + m_config.max_delay);
    if (ok) return {address_turn, from.failures, 0};
    Record& name = Find(m_users, user, now);
    Fail(from, address_turn, now);
    Fail(name, std::max(now, name.next_answer), now);
    return {std::max(from.next_answer, name.next_answer), from.failures, name.failures};
}

}  // namespace qs::server
