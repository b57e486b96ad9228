// The network core alone, without a GUI, against a real qsserver on
// loopback: events are recorded as the I/O thread reports them.
#include "qsapi/core/session.h"

#include <gtest/gtest.h>

#include <atomic>

#include "recorded_events.h"
#include "server_fixture.h"

namespace {

using namespace std::chrono_literals;
using qs::test::WaitUntil;
using qstest::RecordedEvents;

class SessionTest : public testing::Test {
protected:
    SessionTest()
        : server(std::make_unique<qs::test::RunningServer>()),
          events(std::make_shared<RecordedEvents>()),
          session(qsapi::Session::Create(events, Timeouts(), CountedTcp(connections))) {}
    ~SessionTest() override { session->Shutdown(); }

    static qsapi::SessionTimeouts Timeouts() {
        qsapi::SessionTimeouts t;
        t.firstRetry = 50ms;
        t.maxRetry = 200ms;
        return t;
    }

    // Real TCP streams, counted: each is one attempt of the session to reach the server.
    static qsapi::StreamFactory CountedTcp(std::shared_ptr<std::atomic<int>> count) {
        return [count](asio::io_context& io) {
            ++*count;
            return qsapi::MakeTcpStream(io);
        };
    }
    // Waits until the session has begun `more` attempts after `since`: the
    // ones before the last have failed by then.
    bool AttemptsBegun(int since, int more) {
        return WaitUntil([&] { return *connections >= since + more; });
    }

    std::unique_ptr<qs::test::RunningServer> server;
    std::shared_ptr<RecordedEvents> events;
    std::shared_ptr<std::atomic<int>> connections = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<qsapi::Session> session;
};

TEST_F(SessionTest, ALongSearchArrivesWholeInIndexOrderThroughTheCreditWindow) {
    ASSERT_TRUE(session->Open("127.0.0.1", server->Port()));
    ASSERT_TRUE(session->Login("bob", "pw2"));
    const int32_t start = int32_t(std::time(nullptr)) - 7200;
    const qsapi::SearchStart search = session->StartSearch({11, 12}, start, start + 9);
    ASSERT_EQ(search.total, 2 * 10 * 10) << "far more than one credit window";
    ASSERT_TRUE(WaitUntil(
        [&] { return events->Read([](auto& e) { return e.m_searchIndexes.size(); }) == 200u; }));
    events->Read([&](auto& e) {
        for (uint32_t i = 0; i < e.m_searchIndexes.size(); ++i) EXPECT_EQ(e.m_searchIndexes[i], i);
        EXPECT_EQ(e.m_lastSearch, search.serial);
        return 0;
    });
    EXPECT_NE(session->StartSearch({11}, start, start).serial, search.serial)
        << "each search tags its frames anew";
}

TEST_F(SessionTest, RequestsFailPlainlyWhenNotLoggedIn) {
    EXPECT_FALSE(session->Login("bob", "pw2")) << "not open";
    EXPECT_FALSE(session->StartLive({11}));
    EXPECT_EQ(session->StartSearch({11}, 0, 1).total, -1);
    ASSERT_TRUE(session->Open("127.0.0.1", server->Port()));
    EXPECT_FALSE(session->PtzGotoPreset(14, 1)) << "open, not logged in";
    EXPECT_FALSE(session->Camera(11).has_value());
}

TEST_F(SessionTest, ReconnectsAfterTheServerComesBackAndSubscribesAgain) {
    ASSERT_TRUE(session->Open("127.0.0.1", server->Port()));
    ASSERT_TRUE(session->Login("bob", "pw2"));
    ASSERT_TRUE(session->StartLive({13}));
    qs::server::ServerConfig config = qs::test::TestConfig();
    config.port = server->Port();
    server.reset();
    ASSERT_TRUE(
        WaitUntil([&] { return events->Read([](auto& e) { return e.m_lost.size(); }) == 1; }));
    // Several attempts fail while the server is away; then one succeeds.
    ASSERT_TRUE(AttemptsBegun(*connections, 3));
    server = std::make_unique<qs::test::RunningServer>(config);
    ASSERT_TRUE(
        WaitUntil([&] { return events->Read([](auto& e) { return e.m_restored.size(); }) == 1; }));
    events->Read([](auto& e) {
        EXPECT_EQ(e.m_lost[0], std::vector<int32_t>{13});
        EXPECT_EQ(e.m_restored[0], std::vector<int32_t>{13});
        e.m_live = 0;
        return 0;
    });
    EXPECT_TRUE(WaitUntil([&] { return events->Read([](auto& e) { return e.m_live; }) >= 2; }));
    EXPECT_EQ(session->Camera(13)->name, "Cam Three") << "the directory is read again";
}

TEST_F(SessionTest, KeptKeysDoNotLogInWhereTheUserHasANewSaltAndTheSessionKeepsTrying) {
    ASSERT_TRUE(session->Open("127.0.0.1", server->Port()));
    ASSERT_TRUE(session->Login("bob", "pw2"));
    qs::server::ServerConfig config = qs::test::TestConfig();
    config.port = server->Port();
    server.reset();
    ASSERT_TRUE(
        WaitUntil([&] { return events->Read([](auto& e) { return e.m_lost.size(); }) == 1; }));
    // The same password set anew: a fresh salt, which the kept keys were not made for.
    qs::server::UserStore newSalts;
    newSalts.SetUser("bob", "pw2", false);
    server = std::make_unique<qs::test::RunningServer>(config, newSalts);
    // Attempts begun from here on reach it; one that logged in would be the last.
    ASSERT_TRUE(AttemptsBegun(*connections, 3));
    EXPECT_TRUE(events->Read([](auto& e) { return e.m_restored.empty(); }));
    EXPECT_FALSE(session->StartLive({13})) << "still reconnecting";

    server.reset();
    server = std::make_unique<qs::test::RunningServer>(config);
    EXPECT_TRUE(WaitUntil([&] {
        return events->Read([](auto& e) { return e.m_restored.size(); }) == 1;
    })) << "the salt the keys were made for is back";
}

}  // namespace
