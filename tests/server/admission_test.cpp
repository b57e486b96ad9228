// Connections that have not logged in cannot keep others out, and password
// guessing is slowed, against a real server on loopback. Attackers play other
// hosts from 127.0.0.x source addresses.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <sstream>

#include "protonet/blocking_client.h"
#include "server_fixture.h"

namespace qs::test {
namespace {

using proto::ErrorCode;
using Clock = std::chrono::steady_clock;

// The test cameras with [server] settings of the test's own ("key = value"
// lines), which replace the fixture's.
server::ServerConfig ConfigWith(const std::string& server_settings) {
    // Starts from the test cameras' TOML and, for each of the test's lines, drops the line already
    // in the text with the same key, then puts the test's lines first under the [server] header,
    // so each key appears once. The key is the line up to and including '=', matched at a line
    // start, so "max_clients = 4" replaces only a line spelled "max_clients =…".
    std::string toml = kTestCameras;
    std::istringstream settings(server_settings);
    for (std::string line; std::getline(settings, line);) {
        const std::string key = "\n" + line.substr(0, line.find('=') + 1);
        if (const size_t old = toml.find(key); old != std::string::npos) {
            // Erasing from just past the found newline up to and including the next one removes
            // the whole old line and its line break.
            toml.erase(old + 1, toml.find('\n', old + 1) - old);
        }
    }
    const std::string table = "[server]\n";
    toml.insert(toml.find(table) + table.size(), server_settings + "\n");
    return TestConfig(toml);
}

// The source address is set before connecting, so the server sees another peer for each 127.0.0.x.
// EXPECT rather than ASSERT records a failed connect but still hands back the client.
std::unique_ptr<BlockingClient> ConnectFrom(const std::string& source, uint16_t port) {
    auto c = std::make_unique<BlockingClient>();
    c->SetSourceAddress(source);
    EXPECT_TRUE(c->Connect(kLoopback, port)) << "from " << source;
    return c;
}

// The server answers Hello: the connection is still being served.
bool Served(BlockingClient& c) {
    // False if the send fails or no Welcome comes within 2 s.
    return c.Send(proto::Hello{}) && c.Await<proto::Welcome>(2s).has_value();
}

// Needs both a kServerBusy error and the server closing the connection, each within 2 s.
bool WasShed(BlockingClient& c) {
    const auto e = c.Await<proto::Error>(2s);
    return e && e->code == ErrorCode::kServerBusy && c.AwaitClose(2s);
}

TEST(Admission, IdleConnectionsBeyondTheBudgetDoNotKeepALoginOut) {
    // Before, every connection counted towards max_clients.
    RunningServer server(ConfigWith("max_clients = 4\nmax_unauthenticated = 8"));
    std::vector<std::unique_ptr<BlockingClient>> idle;
    for (int i = 0; i < 20; ++i) {
        idle.push_back(ConnectFrom("127.0.0." + std::to_string(2 + i % 4), server.Port()));
    }
    BlockingClient user;
    ASSERT_TRUE(user.Connect(kLoopback, server.Port()));
    ASSERT_TRUE(user.Login("bob", "pw2"));
    ASSERT_TRUE(user.Send(proto::ListCameras{}));
    EXPECT_TRUE(user.Await<proto::CameraList>());

    EXPECT_TRUE(WasShed(*idle.front())) << "the oldest waiting connection gives way";
    EXPECT_TRUE(Served(*idle.back())) << "the newest is still served";
}

TEST(Admission, ConnectionsFurthestFromLoggingInAreShedFirst) {
    // With a budget of three, the fourth connection forces one out. Of the four, `started` is the
    // oldest, but it has sent Hello.
    RunningServer server(ConfigWith("max_unauthenticated = 3\nlogin_timeout_ms = 5000"));
    auto started = ConnectFrom("127.0.0.2", server.Port());
    ASSERT_TRUE(Served(*started));
    auto idle1 = ConnectFrom("127.0.0.3", server.Port());
    auto idle2 = ConnectFrom("127.0.0.4", server.Port());
    auto idle3 = ConnectFrom("127.0.0.5", server.Port());

    EXPECT_TRUE(WasShed(*idle1)) << "older than the others that sent nothing";
    ASSERT_TRUE(started->Send(proto::AuthStart{"n,,n=bob,r=abcdefgh"}));
    EXPECT_TRUE(started->Await<proto::AuthChallenge>()) << "the oldest, but it had sent Hello";
    EXPECT_TRUE(Served(*idle2));
    EXPECT_TRUE(Served(*idle3));
}

TEST(Admission, OneAddressGetsOnlyItsShareOfTheBudget) {
    RunningServer server(ConfigWith(
        "max_unauthenticated = 8\nmax_unauthenticated_per_address = 2\nlogin_timeout_ms = 5000"));
    // a1, a2 and a3 exceed the two allowed for 127.0.0.2. The one shed is that address's oldest,
    // not b1, which is older but comes from elsewhere.
    auto a1 = ConnectFrom("127.0.0.2", server.Port());
    auto b1 = ConnectFrom("127.0.0.3", server.Port());
    auto a2 = ConnectFrom("127.0.0.2", server.Port());
    auto a3 = ConnectFrom("127.0.0.2", server.Port());

    EXPECT_TRUE(WasShed(*a1));
    EXPECT_TRUE(Served(*b1)) << "older, but from another address";
    EXPECT_TRUE(Served(*a2));
    BlockingClient user;
    user.SetSourceAddress("127.0.0.2");
    ASSERT_TRUE(user.Connect(kLoopback, server.Port()));
    EXPECT_TRUE(user.Login("bob", "pw2")) << "a login from a crowded address still gets in";
}

TEST(Admission, AConnectionThatSendsNothingIsClosedAfterTheFirstMessageDeadline) {
    RunningServer server(ConfigWith("first_message_timeout_ms = 200\nlogin_timeout_ms = 5000"));
    BlockingClient silent, talking;
    ASSERT_TRUE(silent.Connect(kLoopback, server.Port()));
    ASSERT_TRUE(talking.Connect(kLoopback, server.Port()));
    ASSERT_TRUE(Served(talking));

    // 2 s is far below the 5000 ms login deadline, so an error this early can only come from the
    // 200 ms first-message deadline. Its code is still kLoginTimeout.
    const auto e = silent.Await<proto::Error>(2s);  // well before the login deadline
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, ErrorCode::kLoginTimeout);
    EXPECT_TRUE(silent.AwaitClose(2s));
    ASSERT_TRUE(talking.Send(proto::AuthStart{"n,,n=bob,r=abcdefgh"}));
    EXPECT_TRUE(talking.Await<proto::AuthChallenge>()) << "Hello came in time: the login goes on";
}

// `answer` is empty when no reply came. `took` covers only the login, because the clock starts
// after connecting.
struct Attempt {
    std::optional<proto::Message> answer;
    Clock::duration took;
};

Attempt LogInFrom(const std::string& source, uint16_t port, const std::string& password) {
    auto c = ConnectFrom(source, port);
    const auto start = Clock::now();
    auto answer = c->TryLogin("bob", password);
    return {std::move(answer), Clock::now() - start};
}

// Only a kAuthFailed error counts as refused. No answer or any other message gives false.
bool Refused(const Attempt& a) {
    const auto* e = a.answer ? std::get_if<proto::Error>(&*a.answer) : nullptr;
    return e && e->code == ErrorCode::kAuthFailed;
}

TEST(Admission, FailedLoginsGetSlowerButNotForTheRightPasswordElsewhere) {
    constexpr auto kDelay = 800ms;
    // Two free failures, then 800 ms doubling per failure up to 2000 ms. Failure 3 waits 800 ms,
    // failure 4 waits 1600 ms, and failure 5 would wait 3200 ms, capped to 2000.
    RunningServer server(
        ConfigWith("login_free_failures = 2\nlogin_failure_delay_ms = 800\n"
                   "login_failure_delay_max_ms = 2000\nlogin_timeout_ms = 5000"));
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(Refused(LogInFrom("127.0.0.2", server.Port(), "x")));
    const Attempt third = LogInFrom("127.0.0.2", server.Port(), "x");
    EXPECT_TRUE(Refused(third));
    EXPECT_GE(third.took, kDelay) << "past the free failures, an answer waits";

    // While a guess is held, the real user logs in from another address.
    auto fourth =
        std::async(std::launch::async, [&] { return LogInFrom("127.0.0.2", server.Port(), "y"); });
    // Four failures are counted once the held guess has arrived, before its delay ends. This
    // ensures the right password is sent while that guess is still held. The count is read on the
    // server thread.
    ASSERT_TRUE(WaitUntil([&] {
        return server.OnServerThread(
                   [](server::Server& s) { return s.Throttle().FailuresFor("bob"); }) == 4;
    }));
    BlockingClient user;
    ASSERT_TRUE(user.Connect(kLoopback, server.Port()));
    EXPECT_TRUE(user.Login("bob", "pw2"));
    // A zero wait that times out shows the held guess was still unanswered after the correct login
    // succeeded.
    EXPECT_EQ(fourth.wait_for(0s), std::future_status::timeout)
        << "the right password was answered before the held guess";
    const Attempt held = fourth.get();
    EXPECT_TRUE(Refused(held));
    EXPECT_GE(held.took, 2 * kDelay) << "each failure doubles the wait";

    // A new address gets no free guesses at a name that is being guessed.
    const Attempt elsewhere = LogInFrom("127.0.0.3", server.Port(), "z");
    EXPECT_TRUE(Refused(elsewhere));
    EXPECT_GE(elsewhere.took, 2000ms) << "the name's wait, at its cap";
}

}  // namespace
}  // namespace qs::test
