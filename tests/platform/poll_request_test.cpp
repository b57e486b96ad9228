/*
 * Registers CountRequest with ListenForPollRequests, then has a shell send SIGUSR1 to this process
 * twice, pumping the wx event loop until each one is counted. The test checks that both signals
 * arrive separately and that the callback only ever ran on the main thread.
 */
#include "platform/poll_request.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/thread.h>

#include <cstdlib>
#include <string>

#include "wx_wait.h"

namespace {

int g_requests = 0;
bool g_offGuiThread = false;

void CountRequest() {
    ++g_requests;
    // Sticky: once any call runs off the main thread, the flag stays set.
    g_offGuiThread = g_offGuiThread || !wxIsMainThread();
}

TEST(PollRequest, EachSignalFromAnotherProcessReachesTheGuiThread) {
    ASSERT_TRUE(platform::ListenForPollRequests(CountRequest));
    const std::string kill = "kill -USR1 " + std::to_string(getpid());
    for (int expected = 1; expected <= 2; ++expected) {
        ASSERT_EQ(std::system(kill.c_str()), 0);
        EXPECT_TRUE(qstest::PumpUntil([&] { return g_requests >= expected; }));
    }
    EXPECT_EQ(g_requests, 2);
    EXPECT_FALSE(g_offGuiThread);
}

}  // namespace
