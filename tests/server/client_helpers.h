#pragma once
// What the end-to-end server tests do as a client: log in, read frame times.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "protonet/blocking_client.h"
#include "server_fixture.h"
#include "timing/clock.h"

namespace qs::test {

inline int64_t TimeMs(const proto::Frame& f) {
    return int64_t{f.seconds} * 1000 + f.milliseconds;
}

inline int64_t NowMs() {
    return timing::SystemClock().WallMs();
}

inline void LogIn(BlockingClient& c, uint16_t port, const std::string& user = "bob",
                  const std::string& password = "pw2") {
    ASSERT_TRUE(c.Connect(kLoopback, port));
    ASSERT_TRUE(c.Login(user, password));
}

}  // namespace qs::test
