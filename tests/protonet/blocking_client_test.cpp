// The blocking client against a bare socket peer: connecting, partial input,
// and what it keeps while it waits for a message.
#include "protonet/blocking_client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "loopback_listener.h"

namespace qs::protonet {
namespace {

using namespace std::chrono_literals;

// A listening socket on a free loopback port that accepts one connection.
class RawPeer {
public:
    // Members start in declaration order, so m_port already holds its 0 when passed to
    // ListenOnLoopback, and the tests connect to whatever Port() then returns.
    RawPeer() : m_listener(qstest::ListenOnLoopback(m_port)) {
        // A failed listen is recorded without stopping construction; Accept on -1 then fails, and
        // the ASSERT_TRUE on it ends the test.
        if (m_listener < 0) ADD_FAILURE() << "no listening socket";
    }
    ~RawPeer() {
        CloseConnection();
        if (m_listener >= 0) ::close(m_listener);
    }
    uint16_t Port() const { return m_port; }
    // Each test calls this after the client's Connect has returned, so the connection is already
    // waiting in the listener's queue.
    bool Accept() { return (m_connection = ::accept(m_listener, nullptr, nullptr)) >= 0; }
    void Write(const proto::Bytes& bytes) {
        // One write call with no retry, so a short or failed write fails the test instead of being
        // resumed.
        EXPECT_EQ(::write(m_connection, bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }
    void CloseConnection() {
        if (m_connection >= 0) ::close(m_connection);
        // Reset to -1 so the destructor's second call after an explicit close closes nothing;
        // closing is what lets the client see the end of the stream.
        m_connection = -1;
    }

private:
    uint16_t m_port = 0;
    int m_listener = -1;
    int m_connection = -1;
};

TEST(BlockingClient, ConnectsByNameAndWaitsForTheRestOfAMessage) {
    RawPeer peer;
    BlockingClient client;
    ASSERT_TRUE(client.Connect("localhost", peer.Port()));  // ::1 may come first and be refused
    ASSERT_TRUE(peer.Accept());
    const proto::Bytes welcome = proto::Encode(proto::Welcome{});
    // The first 5 bytes of the encoded Welcome, so the 50 ms Receive below must return empty
    // rather than a message.
    peer.Write(proto::Bytes(welcome.begin(), welcome.begin() + 5));
    EXPECT_FALSE(client.Receive(50ms)) << "only part of a message is there";
    peer.Write(proto::Bytes(welcome.begin() + 5, welcome.end()));
    // No timeout given: this call is expected to wait until the remaining bytes complete the
    // Welcome.
    const auto m = client.Receive();
    ASSERT_TRUE(m);
    EXPECT_TRUE(std::holds_alternative<proto::Welcome>(*m));
}

TEST(BlockingClient, ConnectFailsWhereNobodyListens) {
    uint16_t port = 0;
    {
        // Leaving this scope closes the listener, so the saved port then has nothing listening on
        // it.
        RawPeer gone;
        port = gone.Port();
    }
    BlockingClient client;
    EXPECT_FALSE(client.Connect("127.0.0.1", port, 2s));
    EXPECT_FALSE(client.Receive(10ms));
}

TEST(BlockingClient, AwaitKeepsFramesAndNoticesAndStopsAtOtherMessages) {
    RawPeer peer;
    BlockingClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(peer.Accept());
    proto::Bytes stream;
    proto::Encode(proto::Frame{proto::FrameKind::kLive, 0, 7, 100, 5, proto::Codec::kJpeg, true, {1, 2, 3}}, stream);
    proto::Encode(proto::VideoLoss{7, true}, stream);
    proto::Encode(proto::Ok{proto::MsgType::kStopVideo}, stream);
    proto::Encode(proto::Error{proto::ErrorCode::kNotPtz, proto::MsgType::kPtzMove, "no"}, stream);
    proto::Encode(proto::SearchDone{}, stream);
    peer.Write(stream);

    // Await reads past the Frame and the VideoLoss, keeping them in Frames() and Losses(), and
    // returns the Ok that follows them.
    const auto ok = client.Await<proto::Ok>();
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->request, proto::MsgType::kStopVideo);
    ASSERT_EQ(client.Frames().size(), 1u);
    EXPECT_EQ(client.Frames()[0].data, (proto::Bytes{1, 2, 3}));
    ASSERT_EQ(client.Losses().size(), 1u);
    EXPECT_TRUE(client.Losses()[0].lost);

    EXPECT_FALSE(client.Await<proto::Ok>()) << "an Error is not skipped over";
    ASSERT_EQ(client.Skipped().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<proto::Error>(client.Skipped()[0]));

    // The SearchDone is already sent; closing the connection is what lets AwaitClose return true
    // after storing it in Skipped().
    peer.CloseConnection();
    EXPECT_TRUE(client.AwaitClose());
    ASSERT_EQ(client.Skipped().size(), 2u);
    EXPECT_TRUE(std::holds_alternative<proto::SearchDone>(client.Skipped()[1]));
}

TEST(BlockingClient, BrokenStreamEndsReceiving) {
    RawPeer peer;
    BlockingClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(peer.Accept());
    proto::Bytes stream = proto::Encode(proto::Ok{proto::MsgType::kStopVideo});
    stream.insert(stream.end(), {0xff, 0xff, 0xff, 0xff, 0, 0});  // an announced 4 GiB message
    // This second Ok sits behind the broken length, so Receive must not return it.
    proto::Encode(proto::Ok{proto::MsgType::kStopVideo}, stream);
    peer.Write(stream);
    EXPECT_TRUE(client.Receive());
    EXPECT_FALSE(client.Receive(1s)) << "nothing after a broken length can be trusted";
}

}  // namespace
}  // namespace qs::protonet
