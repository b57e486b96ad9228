// The throttle's arithmetic on a driven clock: growth, cap, the two keys and forgetting.
#include "server/login_throttle.h"

#include <gtest/gtest.h>

namespace qs::server {
namespace {

using namespace std::chrono_literals;
using Time = LoginThrottle::Time;

TEST(LoginThrottle, DelayGrowsAfterTheFreeFailuresUpToTheCap) {
    const LoginThrottle throttle({2, 100ms, 1000ms});
    const struct {
        uint32_t failures;
        std::chrono::milliseconds delay;
    } cases[] = {{1, 0ms},   {2, 0ms},    {3, 100ms},   {4, 200ms},    {5, 400ms},
                 {6, 800ms}, {7, 1000ms}, {60, 1000ms}, {5000, 1000ms}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures);
        EXPECT_EQ(throttle.DelayAfter(c.failures), c.delay);
    }
}

TEST(LoginThrottle, AnswersWaitPerAddressAndPerNameButARightPasswordElsewhereDoesNot) {
    LoginThrottle throttle({1, 100ms, 1000ms});
    const Time t0{};
    EXPECT_EQ(throttle.Attempt("bob", "10.0.0.1", false, t0).answer_at, t0) << "a free failure";
    const auto second = throttle.Attempt("bob", "10.0.0.1", false, t0);
    EXPECT_EQ(second.answer_at, t0 + 100ms);
    EXPECT_EQ(second.address_failures, 2u);
    EXPECT_EQ(second.user_failures, 2u);

    // Guesses at once from the same address queue up behind each other, to the cap.
    EXPECT_EQ(throttle.Attempt("carol", "10.0.0.1", false, t0).answer_at, t0 + 300ms);
    EXPECT_EQ(throttle.Attempt("bob", "10.0.0.1", true, t0).answer_at, t0 + 300ms)
        << "even the right password waits at a guessing address";
    EXPECT_EQ(throttle.Attempt("dave", "10.0.0.1", false, t0).answer_at, t0 + 700ms);
    EXPECT_EQ(throttle.Attempt("frank", "10.0.0.1", false, t0).answer_at, t0 + 1000ms);

    EXPECT_EQ(throttle.Attempt("bob", "10.0.0.2", true, t0).answer_at, t0)
        << "the real user from elsewhere";
    const auto elsewhere = throttle.Attempt("bob", "10.0.0.2", false, t0);
    EXPECT_EQ(elsewhere.address_failures, 1u);
    EXPECT_EQ(elsewhere.user_failures, 3u);
    EXPECT_EQ(elsewhere.answer_at, t0 + 300ms) << "the name's wait, from any address";
    EXPECT_EQ(throttle.Attempt("erin", "10.0.0.3", false, t0).answer_at, t0) << "other names";
}

TEST(LoginThrottle, FailuresAreForgottenAfterAWhile) {
    LoginThrottle throttle({0, 100ms, 1000ms});
    const Time t0{};
    throttle.Attempt("bob", "10.0.0.1", false, t0);
    EXPECT_EQ(throttle.FailuresFor("bob"), 1u);
    const Time later = t0 + LoginThrottle::kForgetAfter + 1s;
    const auto verdict = throttle.Attempt("bob", "10.0.0.1", false, later);
    EXPECT_EQ(verdict.user_failures, 1u);
    EXPECT_EQ(verdict.address_failures, 1u);
    EXPECT_EQ(verdict.answer_at, later + 100ms);
}

TEST(LoginThrottle, RemembersABoundedNumberOfNames) {
    LoginThrottle throttle({0, 100ms, 1000ms});
    Time t{};
    throttle.Attempt("first", "10.0.0.1", false, t);
    for (size_t i = 0; i < LoginThrottle::kMaxRemembered; ++i) {
        t += 1ms;
        throttle.Attempt("name" + std::to_string(i), "10.0.0.1", false, t);
    }
    EXPECT_EQ(throttle.FailuresFor("first"), 0u) << "the least recent gave way";
    EXPECT_EQ(throttle.FailuresFor("name0"), 1u);
}

}  // namespace
}  // namespace qs::server
