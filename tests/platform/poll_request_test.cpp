#include "platform/poll_request.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

TEST(PollRequestListener, EachSignalReachesTheCallback) {
    std::mutex mutex;
    std::condition_variable changed;
    int requests = 0;
    platform::PollRequestListener listener([&] {
        std::lock_guard<std::mutex> lock(mutex);
        ++requests;
        changed.notify_all();
    });
    ASSERT_TRUE(listener.IsListening());

    for (int expected = 1; expected <= 2; ++expected) {
        ASSERT_EQ(raise(SIGUSR1), 0);
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(5),
                                     [&] { return requests >= expected; }));
    }
}

}  // namespace
