#pragma once
// Slows password guessing. After a few failed logins from one address, every
// later answer to that address waits longer, up to a cap; a failure for a user
// name waits as well, but a right password from another address does not, so
// the real user is never locked out. Plain logic on a time the caller passes
// (steady milliseconds of the server's clock), so that tests drive it without sleeping.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace qs::server {

struct ThrottleConfig {
    uint32_t free_failures = 3;  // failures answered without delay
    std::chrono::milliseconds first_delay{250};
    std::chrono::milliseconds max_delay{4000};  // below the library's 5 s request timeout
};

class LoginThrottle {
public:
    using Time = std::chrono::milliseconds;  // since the clock's start
    // Failures are forgotten this long after the last one.
    static constexpr std::chrono::minutes kForgetAfter{15};
    // Names and addresses remembered at most; the least recent go first.
    static constexpr size_t kMaxRemembered = 10000;

    explicit LoginThrottle(ThrottleConfig config) : m_config(config) {}

    struct Verdict {
        Time answer_at;  // when the answer may go out
        uint32_t address_failures = 0;
        uint32_t user_failures = 0;
    };
    // Records a login whose proof was checked at now, right (ok) or not.
    Verdict Attempt(const std::string& user, const std::string& address, bool ok, Time now);

    // Failed logins as this user name that are still remembered.
    uint32_t FailuresFor(const std::string& user) const;

    // The wait added by the n-th failure in a row.
    std::chrono::milliseconds DelayAfter(uint32_t failures) const;

private:
    struct Record {
        uint32_t failures = 0;
        Time next_answer{};  // answers wait for this
        Time last_failure{};
    };
    using Records = std::map<std::string, Record>;

    // The record of key, forgotten when old; makes room when there are too many.
    static Record& Find(Records& records, const std::string& key, Time now);
    // Counts a failure and pushes the record's next answer back from start.
    void Fail(Record& r, Time start, Time now) const;

    ThrottleConfig m_config;
    Records m_addresses;
    Records m_users;
};

}  // namespace qs::server
