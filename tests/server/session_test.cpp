// Login, the camera directory, and refusal of bad clients while a good one is served.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <random>

#include "protonet/blocking_client.h"
#include "server_fixture.h"

namespace qs::test {
namespace {

using proto::ErrorCode;

TEST(Session, LoginAndDirectory) {
    RunningServer server;
    BlockingClient c;
    ASSERT_TRUE(c.Connect(kLoopback, server.Port()));
    // One byte at a time: the server must wait for the rest of a message.
    for (uint8_t byte : proto::Encode(proto::Hello{})) ASSERT_TRUE(c.SendRaw({byte}));
    const auto welcome = c.Await<proto::Welcome>();
    ASSERT_TRUE(welcome);
    EXPECT_EQ(welcome->version, proto::kVersion);
    c.Disconnect();

    // The earlier Disconnect closed the socket, so a new connection is opened; Login sends Hello
    // and the SCRAM exchange itself.
    ASSERT_TRUE(c.Connect(kLoopback, server.Port()));
    ASSERT_TRUE(c.Login("bob", "pw2"));
    ASSERT_TRUE(c.Send(proto::ListCameras{}));
    const auto list = c.Await<proto::CameraList>();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->cameras.size(), 5u);
    // Index 3 is the fourth [[camera]] entry in kTestCameras, since the directory keeps file
    // order; its presets are compared by id and name.
    const proto::CameraInfo& ptz = list->cameras[3];
    EXPECT_EQ(ptz.number, 4);
    EXPECT_EQ(ptz.id, 14);
    EXPECT_EQ(ptz.name, "PTZ Four");
    EXPECT_TRUE(ptz.ptz);
    EXPECT_EQ(ptz.presets, (std::vector<proto::Preset>{{1, "Left"}, {2, "Right"}}));
    // Camera 2 is the only one configured at 176×144, so this checks that each camera reports its
    // own size.
    EXPECT_EQ(list->cameras[1].width, 176);
    EXPECT_EQ(list->cameras[1].height, 144);
    EXPECT_FALSE(list->cameras[0].ptz);
    EXPECT_TRUE(list->cameras[0].presets.empty());

    // A second Hello after login is refused, but the connection stays.
    ASSERT_TRUE(c.Send(proto::Hello{}));
    const auto again = c.Await<proto::Error>();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->code, ErrorCode::kBadRequest);
    // An Ok to StopVideo shows the session still works after the refused Hello.
    ASSERT_TRUE(c.Send(proto::StopVideo{}));
    EXPECT_TRUE(c.Await<proto::Ok>());
}

TEST(Session, EachAnswerCarriesTheIdOfItsRequest) {
    RunningServer server;
    BlockingClient c;
    ASSERT_TRUE(c.Connect(kLoopback, server.Port()));
    ASSERT_TRUE(c.Login("bob", "pw2"));
    // Both search bounds are the same second, a minute ago, so the search is short and ends
    // quickly.
    const int32_t now = int32_t(std::time(nullptr));
    // Each pair is a request with an explicit id and the id its answer must echo; 0xfffffffe
    // checks that an id near the top of the 32-bit range comes back unchanged.
    const std::vector<std::pair<proto::Message, uint32_t>> requests = {
        {proto::ListCameras{41}, 41},
        {proto::StartLive{{11}, 42}, 42},
        {proto::PtzGotoPreset{14, 99, 43}, 43},  // refused: no such preset
        {proto::StartSearch{now - 60, now - 60, {11}, 0xfffffffe}, 0xfffffffe},
        {proto::StopVideo{7}, 7},
    };
    for (const auto& [request, id] : requests) {
        SCOPED_TRACE(proto::MessageName(proto::TypeOf(request)));
        ASSERT_TRUE(c.Send(request));
        std::optional<proto::Message> answer;
        // A nullopt from Receive also ends the loop, and the assert below then reports it.
        do {
            answer = c.Receive();
        } while (answer && !proto::RequestId(*answer));  // frames, the end of the search
        ASSERT_TRUE(answer);
        // Even the refused preset request must get a reply that IsAnswerTo matches to its type and
        // that carries id 43.
        EXPECT_TRUE(proto::IsAnswerTo(*answer, proto::TypeOf(request)));
        EXPECT_EQ(proto::RequestId(*answer), id);
    }
    // An error about the connection answers no request.
    ASSERT_TRUE(c.SendRaw({2, 0, 0, 0, 0x77, 0x77}));
    const auto error = c.Await<proto::Error>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, ErrorCode::kMalformed);
    // Id 0 marks an error that belongs to no request.
    EXPECT_EQ(error->id, 0u);
}

proto::Bytes Raw(std::initializer_list<uint8_t> bytes) {
    return proto::Bytes(bytes);
}

// Turns text into raw bytes, for sending something that is not the protocol at all.
proto::Bytes Text(const std::string& s) {
    return proto::Bytes(s.begin(), s.end());
}

// What a bad client does; returns what it got back first, if anything.
using BadClient = std::function<std::optional<proto::Message>(BlockingClient&)>;

// Builds a bad client that writes bytes before any handshake and returns the first reply; the
// lambda holds its own copy of bytes.
BadClient Sends(proto::Bytes bytes) {
    return [bytes](BlockingClient& c) {
        EXPECT_TRUE(c.SendRaw(bytes));
        return c.Receive();
    };
}

// Builds a bad client that finishes the version handshake first, so m is judged by the rules after
// Hello but before login.
BadClient SendsAfterHello(proto::Message m) {
    return [m](BlockingClient& c) {
        EXPECT_TRUE(c.Send(proto::Hello{}));
        EXPECT_TRUE(c.Await<proto::Welcome>());
        EXPECT_TRUE(c.Send(m));
        return c.Receive();
    };
}

TEST(Session, BadClientsAreRefusedWhileAnotherIsServed) {
    // The watcher logs in and starts live video on camera 11 before any bad client, so each case
    // can check that this stream keeps flowing.
    RunningServer server;  // login deadline 1 s
    BlockingClient watcher;
    ASSERT_TRUE(watcher.Connect(kLoopback, server.Port()));
    ASSERT_TRUE(watcher.Login("bob", "pw2"));
    ASSERT_TRUE(watcher.Send(proto::StartLive{{11}}));
    ASSERT_TRUE(watcher.Await<proto::Ok>());

    const struct {
        const char* what;
        BadClient act;
        std::optional<ErrorCode> error;  // nullopt: closed without a word
    } cases[] = {
        {"wrong password", [](BlockingClient& c) { return c.TryLogin("bob", "wrong"); },
         ErrorCode::kAuthFailed},
        {"unknown user", [](BlockingClient& c) { return c.TryLogin("mallory", "pw2"); },
         ErrorCode::kAuthFailed},
        {"request without hello", Sends(proto::Encode(proto::ListCameras{})),
         ErrorCode::kNotLoggedIn},
        {"request before login", SendsAfterHello(proto::StartLive{{11}}), ErrorCode::kNotLoggedIn},
        {"a server message before login", SendsAfterHello(proto::Ok{}), ErrorCode::kNotLoggedIn},
        {"a version 1 client", Sends(proto::Encode(proto::Hello{proto::kMagic, 1})),
         ErrorCode::kUnsupportedVersion},
        {"wrong magic", Sends(proto::Encode(proto::Hello{0x12345678, 1})), ErrorCode::kMalformed},
        {"4 GiB length", Sends(Raw({0xff, 0xff, 0xff, 0xff, 0x01, 0x00})), ErrorCode::kMalformed},
        {"more than the server takes", Sends(Raw({0x00, 0x00, 0x02, 0x00, 0x02, 0x00})),
         ErrorCode::kMalformed},
        {"text garbage", Sends(Text("GET / HTTP/1.1\r\nHost: x\r\n\r\n")), ErrorCode::kMalformed},
        {"unknown type", Sends(Raw({0x02, 0, 0, 0, 0x77, 0x77})), ErrorCode::kMalformed},
        {"bad SCRAM message", SendsAfterHello(proto::AuthStart{"hello"}), ErrorCode::kMalformed},
        {"truncated message, then end of stream",
         [](BlockingClient& c) {
             // The header declares 100 bytes but far fewer follow; shutting the write side makes
             // the server see the stream end mid-message, and it closes without an Error.
             EXPECT_TRUE(c.SendRaw(Raw({100, 0, 0, 0, 0x01, 0x00, 0x51, 0x53})));
             c.ShutdownWrite();
             return c.Receive();
         },
         std::nullopt},
        {"truncated message, then silence", Sends(Raw({100, 0, 0, 0, 0x01, 0x00, 0x51, 0x53})),
         ErrorCode::kLoginTimeout},
        {"silence", [](BlockingClient& c) { return c.Receive(); }, ErrorCode::kLoginTimeout},
        {"login never finished",
         [](BlockingClient& c) {
             EXPECT_TRUE(c.Send(proto::Hello{}));
             EXPECT_TRUE(c.Await<proto::Welcome>());
             EXPECT_TRUE(c.Send(proto::AuthStart{"n,,n=bob,r=abcdefgh"}));
             EXPECT_TRUE(c.Await<proto::AuthChallenge>());
             // The client never sends AuthFinish after the challenge, so the login deadline fires
             // even though authentication had begun.
             return c.Receive();
         },
         ErrorCode::kLoginTimeout},
        {"server message from a logged-in client",
         [](BlockingClient& c) {
             // Here the login succeeds and a server-only message follows; after login this is
             // answered Malformed rather than NotLoggedIn.
             EXPECT_TRUE(c.Login("bob", "pw2"));
             EXPECT_TRUE(c.Send(proto::Welcome{}));
             return c.Receive();
         },
         ErrorCode::kMalformed},
    };
    // Stays empty until the first AuthFailed case, whose text then becomes the one that later
    // AuthFailed replies must match.
    std::string auth_failed_text;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        BlockingClient bad;
        ASSERT_TRUE(bad.Connect(kLoopback, server.Port()));
        const auto reply = k.act(bad);
        if (k.error) {
            ASSERT_TRUE(reply);
            const auto* e = std::get_if<proto::Error>(&*reply);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->code, *k.error) << e->text;
            // Unknown user and wrong password read the same.
            if (e->code == ErrorCode::kAuthFailed) {
                if (auth_failed_text.empty()) auth_failed_text = e->text;
                EXPECT_EQ(e->text, auth_failed_text);
            }
        } else {
            EXPECT_FALSE(reply);
        }
        // Every case, answered or silent, must end with the server closing the connection.
        EXPECT_TRUE(bad.AwaitClose());

        // Await<Ok> with 20 ms times out but collects any frames it meets into Frames(), so a
        // count above this one shows live video kept arriving.
        const size_t before = watcher.Frames().size();
        EXPECT_TRUE(WaitUntil([&] {
            watcher.Await<proto::Ok>(20ms);
            return watcher.Frames().size() > before;
        })) << "the good client is still served";
    }
    // After all the bad clients, the server must still accept a complete admin login.
    BlockingClient fresh;
    ASSERT_TRUE(fresh.Connect(kLoopback, server.Port()));
    EXPECT_TRUE(fresh.Login("alice", "secret"));
}

TEST(Session, RandomBytesNeverBringTheServerDown) {
    RunningServer server;
    // A fixed seed makes the same junk on every run.
    std::mt19937 rng(2024);
    for (int n = 0; n < 40; ++n) {
        BlockingClient c;
        ASSERT_TRUE(c.Connect(kLoopback, server.Port()));
        // Each junk message is between 1 and 300 bytes long.
        proto::Bytes junk(1 + rng() % 300);
        for (auto& b : junk) b = static_cast<uint8_t>(rng());
        if (n % 2 == 0) {
            // For even n the first four bytes claim exactly the bytes that follow (100 bytes of
            // junk gets length 96), so the server reads into the body instead of rejecting the
            // header.
            junk[0] = static_cast<uint8_t>(junk.size() - 4);  // a plausible length
            junk[1] = junk[2] = junk[3] = 0;
        }
        // Connections where n % 4 == 1 log in first, so their junk reaches the logged-in parser;
        // because of &&, the others never try to log in.
        const bool logged_in = n % 4 == 1 && c.Login("bob", "pw2");
        EXPECT_EQ(logged_in, n % 4 == 1);
        ASSERT_TRUE(c.SendRaw(junk));
        // Every connection ends: refused, or timed out before login.
        EXPECT_TRUE(c.AwaitClose()) << "client " << n;
    }
    BlockingClient fresh;
    ASSERT_TRUE(fresh.Connect(kLoopback, server.Port()));
    EXPECT_TRUE(fresh.Login("bob", "pw2"));
}

TEST(Session, UnknownUserSeesTheSaltAndCountOfAKnownOne) {
    RunningServer server;
    // Runs the first SCRAM step for a user and returns the tail of the reply from ",s=" onward.
    auto challenge = [&](const std::string& user) {
        BlockingClient c;
        EXPECT_TRUE(c.Connect(kLoopback, server.Port()));
        EXPECT_TRUE(c.Send(proto::Hello{}));
        EXPECT_TRUE(c.Await<proto::Welcome>());
        EXPECT_TRUE(c.Send(proto::AuthStart{"n,,n=" + user + ",r=fixednonce"}));
        const auto reply = c.Await<proto::AuthChallenge>();
        // Everything after the server's share of the nonce: salt and count.
        return reply ? reply->server_first.substr(reply->server_first.find(",s=")) : "";
    };
    // Asking twice for the same unknown user must give the same fake salt; its length must equal a
    // real user's, but its text must differ.
    const std::string unknown = challenge("mallory");
    EXPECT_EQ(unknown, challenge("mallory")) << "the same fake salt each time";
    EXPECT_EQ(unknown.size(), challenge("bob").size());
    EXPECT_NE(unknown, challenge("bob"));
}

TEST(Session, ClientsOverTheLimitAreToldTheServerIsBusy) {
    // The limit drops to 2 from the 16 in kTestCameras.
    server::ServerConfig config = TestConfig();
    config.max_clients = 2;
    RunningServer server(config);
    BlockingClient a, b;
    ASSERT_TRUE(a.Connect(kLoopback, server.Port()));
    ASSERT_TRUE(a.Login("bob", "pw2"));
    ASSERT_TRUE(b.Connect(kLoopback, server.Port()));
    ASSERT_TRUE(b.Login("bob", "pw2"));

    BlockingClient third;
    ASSERT_TRUE(third.Connect(kLoopback, server.Port()));
    // The third connection is refused as soon as it connects, before it sends anything.
    const auto e = third.Await<proto::Error>();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, ErrorCode::kServerBusy);
    EXPECT_TRUE(third.AwaitClose());

    // WaitUntil retries because the place frees up only once the server notices that b has closed.
    b.Disconnect();
    EXPECT_TRUE(WaitUntil([&] {
        BlockingClient next;
        return next.Connect(kLoopback, server.Port()) && next.Login("bob", "pw2");
    })) << "a freed place is given again";
    // Client a is still served after all of this.
    ASSERT_TRUE(a.Send(proto::ListCameras{}));
    EXPECT_TRUE(a.Await<proto::CameraList>());
}

}  // namespace
}  // namespace qs::test
