// The session against a scripted peer in memory: answers that come late,
// never or unasked for, and a hostile server's frames and bytes, each
// byte where the test puts it.
#include <gtest/gtest.h>

#include <atomic>

#include "qsapi/core/session.h"
#include "recorded_events.h"
#include "scripted_peer.h"
#include "server_fixture.h"

namespace {

using namespace std::chrono_literals;
using qs::test::WaitUntil;
using qstest::RecordedEvents;
using qstest::ScriptedPeer;
namespace proto = qs::proto;

class SessionPeerTest : public testing::Test {
protected:
    // Shutdown runs before the members are destroyed, so the I/O thread stops calling scripts and
    // events before the recorder and peer go.
    ~SessionPeerTest() override {
        if (session) session->Shutdown();
    }

    // Logs in to a peer that runs `script` for the requests after the login.
    void Start(ScriptedPeer::Script script) {
        peer = std::make_unique<ScriptedPeer>(std::move(script));
        qsapi::SessionTimeouts t;
        // A request fails after 300 ms without an answer. The short retry times keep reconnects
        // within a test's wait.
        t.request = 300ms;
        t.firstRetry = 20ms;
        t.maxRetry = 50ms;
        session = qsapi::Session::Create(events, t, peer->Streams());
        // The scripted stream ignores host and port.
        ASSERT_TRUE(session->Open("peer", 1));
        ASSERT_TRUE(session->Login(ScriptedPeer::kUser, ScriptedPeer::kPassword));
    }

    int Lost() {
        // The number of ConnectionLost reports so far, read under the recorder's lock.
        return events->Read([](auto& e) { return int(e.m_lost.size()); });
    }
    // The loss is reported just after the waiting requests fail.
    bool LostOnce() {
        return WaitUntil([&] { return Lost() == 1; });
    }
    int Live() {
        return events->Read([](auto& e) { return e.m_live; });
    }
    std::vector<uint32_t> SearchIndexes() {
        return events->Read([](auto& e) { return e.m_searchIndexes; });
    }
    bool Restored() {
        // Waits for at least one ConnectionRestored report, the size serving as the condition.
        return WaitUntil([&] { return events->Read([](auto& e) { return e.m_restored.size(); }); });
    }

    // The hostile-server test replaces this before each Start, so every session reports to a fresh
    // recorder.
    std::shared_ptr<RecordedEvents> events = std::make_shared<RecordedEvents>();
    std::unique_ptr<ScriptedPeer> peer;
    std::shared_ptr<qsapi::Session> session;
};

bool Is(const proto::Message& m, proto::MsgType type) {
    return proto::TypeOf(m) == type;
}

TEST_F(SessionPeerTest, AMissingAnswerFailsOnlyItsOwnRequest) {
    // The first preset recall is never answered; every later one is.
    std::atomic<int> recalls{0};
    Start([&](ScriptedPeer& p, const proto::Message& m) {
        // The post-increment is 0 for the first recall, so only that one goes unanswered.
        if (Is(m, proto::MsgType::kPtzGotoPreset) && recalls++ > 0)
            p.Answer(m, proto::Ok{proto::MsgType::kPtzGotoPreset});
    });
    EXPECT_FALSE(session->PtzGotoPreset(7, 1)) << "no answer within the request time";
    EXPECT_TRUE(session->PtzGotoPreset(7, 2));
    EXPECT_TRUE(session->PtzGotoPreset(7, 3));
    // An answer that never comes fails only the request and is not counted as a lost connection.
    EXPECT_EQ(Lost(), 0);
}

TEST_F(SessionPeerTest, ALateAnswerAfterAStallIsDroppedNotGivenToALaterRequest) {
    // The first recall's answer, a refusal, stalls after five bytes; the
    // rest comes just before the second recall's Ok.
    proto::Bytes late;
    int recalls = 0;
    Start([&](ScriptedPeer& p, const proto::Message& m) {
        if (!Is(m, proto::MsgType::kPtzGotoPreset)) return;
        if (recalls++ == 0) {
            // The refusal carries the first request's id, so it matches that request even after it
            // has timed out.
            proto::Error refusal{proto::ErrorCode::kUnknownPreset, proto::MsgType::kPtzGotoPreset,
                                 "late", *proto::RequestId(m)};
            late = proto::Encode(refusal);
            // Only the first five bytes go out, leaving a partial message in the session's buffer.
            return p.SendBytes({late.begin(), late.begin() + 5});
        }
        // The rest arrives just ahead of the second request's Ok. The session then decodes a whole
        // answer whose request has already failed, and must drop it.
        if (recalls == 2) p.SendBytes({late.begin() + 5, late.end()});
        p.Answer(m, proto::Ok{proto::MsgType::kPtzGotoPreset});
    });
    EXPECT_FALSE(session->PtzGotoPreset(7, 1)) << "stalled past the request time";
    EXPECT_TRUE(session->PtzGotoPreset(7, 2)) << "its own answer, not the late refusal";
    EXPECT_TRUE(session->PtzGotoPreset(7, 3)) << "nothing left over to misroute";
    EXPECT_EQ(Lost(), 0) << "a late answer is no breach";
}

TEST_F(SessionPeerTest, AnUnsolicitedAnswerEndsTheConnectionAndTheSessionReconnects) {
    Start([](ScriptedPeer& p, const proto::Message& m) {
        if (Is(m, proto::MsgType::kStartLive))
            return p.Answer(m, proto::Ok{proto::MsgType::kStartLive});
        // On the first connection every other request is preceded by an Ok with id 999, which no
        // request has. After the reconnect only the real answer is sent.
        if (p.Connections() == 1) p.Send(proto::Ok{proto::MsgType::kPtzGotoPreset, 999});
        p.Answer(m, proto::Ok{proto::MsgType::kPtzGotoPreset});
    });
    ASSERT_TRUE(session->StartLive({7}));
    // This fails because the unasked Ok ends the connection before the real answer is read.
    EXPECT_FALSE(session->PtzGotoPreset(7, 1));
    EXPECT_TRUE(LostOnce());
    EXPECT_TRUE(Restored());
    // One connection for the login and one for the reconnect.
    EXPECT_EQ(peer->Connections(), 2);
    EXPECT_TRUE(session->PtzGotoPreset(7, 1)) << "only unasked answers are a breach";
}

TEST_F(SessionPeerTest, SplitAndMergedMessagesArriveWhole) {
    Start([](ScriptedPeer& p, const proto::Message& m) {
        if (!Is(m, proto::MsgType::kStartLive)) return;
        // The answer and three frames in one piece.
        proto::Bytes merged =
            proto::Encode(proto::Ok{proto::MsgType::kStartLive, proto::RequestId(m).value()});
        // With an output buffer given, Encode appends, so the Ok and three frames form one byte
        // run.
        for (int i = 0; i < 3; ++i) proto::Encode(qstest::LiveFrame(7), merged);
        p.SendBytes(merged);
    });
    // Set before StartLive, so the answer and all three frames arrive 3 bytes at a time.
    peer->SetReadSize(3);  // every message in many reads, some ending mid-header
    ASSERT_TRUE(session->StartLive({7}));
    EXPECT_TRUE(WaitUntil([&] { return Live() == 3; }));
    EXPECT_EQ(Lost(), 0);
}

// Once live video of camera 7 runs, or a search of 40 frames, the peer
// sends `hostile` bytes; each ends the connection without reaching the
// viewer, and the session reconnects.
struct HostileCase {
    const char* name;
    bool search;
    // Builds the breaching bytes, sent ahead of the PTZ answer.
    std::function<proto::Bytes()> hostile;
};

proto::Bytes Framed(proto::Frame frame) {
    return proto::Encode(frame);
}

// Encodes frames with indexes in the half-open range from..to, so 0, 41 gives 41 frames, 0 to 40.
proto::Bytes SearchFrames(uint32_t from, uint32_t to) {
    proto::Bytes out;
    for (uint32_t i = from; i < to; ++i) proto::Encode(qstest::SearchFrame(i), out);
    return out;
}

TEST_F(SessionPeerTest, AHostileServerIsCutOffAndTheViewerDoesNotGrow) {
    const HostileCase cases[] = {
        {"a live frame of a camera not subscribed", false,
         [] { return Framed(qstest::LiveFrame(8)); }},
        {"a live frame of an unknown camera", false, [] { return Framed(qstest::LiveFrame(99)); }},
        {"a frame far larger than its picture can need", false,
         [] {
             proto::Frame f = qstest::LiveFrame(7);
             f.data.resize(1 << 20, 0);
             return Framed(f);
         }},
        {"a picture of another size than its camera's", false,
         [] {
             proto::Frame f = qstest::LiveFrame(7);
             f.data = qstest::GreyJpeg(640, 480);
             return Framed(f);
         }},
        {"a frame that is no JPEG", false,
         [] {
             proto::Frame f = qstest::LiveFrame(7);
             f.data = proto::Bytes(100, 0x55);
             return Framed(f);
         }},
        {"a frame of another codec than its camera's", false,
         [] {
             proto::Frame f = qstest::LiveFrame(7);
             f.codec = proto::Codec::kH264;
             return Framed(f);
         }},
        {"a stream configuration of a camera not in the video", false,
         [] {
             return proto::Encode(
                 proto::StreamConfig{proto::FrameKind::kLive, 8, proto::Codec::kH264, 16, 16, {}});
         }},
        {"a stream configuration of a JPEG camera", false,
         [] {
             return proto::Encode(
                 proto::StreamConfig{proto::FrameKind::kLive, 7, proto::Codec::kH264, 16, 16, {}});
         }},
        {"a huge length", false, [] { return proto::Bytes{0xff, 0xff, 0xff, 0xff, 0x15, 0x80}; }},
        {"an unknown message type", false, [] { return proto::Bytes{2, 0, 0, 0, 0x77, 0x77}; }},
        {"a search frame out of order", true, [] { return SearchFrames(1, 2); }},
        {"search frames beyond the total", true, [] { return SearchFrames(0, 41); }},
        {"the end of a search before its frames", true,
         [] { return proto::Encode(proto::SearchDone{}); }},
        {"a search frame during live video", false, [] { return SearchFrames(0, 1); }},
    };
    // Each case gets a fresh recorder, peer and session. The session is shut down and dropped at
    // the end, before the next Start replaces the peer.
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        events = std::make_shared<RecordedEvents>();
        std::atomic<bool> cutOff{false};
        Start([&](ScriptedPeer& p, const proto::Message& m) {
            if (Is(m, proto::MsgType::kStartLive))
                p.Answer(m, proto::Ok{proto::MsgType::kStartLive});
            if (Is(m, proto::MsgType::kStartSearch)) p.Answer(m, proto::SearchStarted{40});
            if (Is(m, proto::MsgType::kPtzGotoPreset)) {
                // The breach goes out ahead of the PTZ answer in the same stream, so the session
                // reads it first.
                p.SendBytes(c.hostile());
                p.Answer(m, proto::Ok{proto::MsgType::kPtzGotoPreset});
            }
        });
        if (c.search)
            ASSERT_EQ(session->StartSearch({7}, 0, 10).total, 40);
        else
            ASSERT_TRUE(session->StartLive({7}));
        EXPECT_FALSE(session->PtzGotoPreset(7, 1)) << "its answer came after the breach";
        EXPECT_TRUE(LostOnce());
        // No live frame reaches the viewer; the only ones the peer sends are the hostile ones.
        EXPECT_EQ(Live(), 0);
        // At most the total of 40 search frames reach the viewer, even when 41 are sent.
        EXPECT_LE(SearchIndexes().size(), 40u);
        EXPECT_TRUE(Restored()) << "then the normal reconnect";
        session->Shutdown();
        session.reset();
    }
}

TEST_F(SessionPeerTest, LiveVideoGoesOnAfterTheAnswerToAPtzCommand) {
    Start([](ScriptedPeer& p, const proto::Message& m) {
        if (Is(m, proto::MsgType::kStartLive)) p.Answer(m, proto::Ok{proto::MsgType::kStartLive});
        if (Is(m, proto::MsgType::kPtzGotoPreset)) {
            p.Answer(m, proto::Ok{proto::MsgType::kPtzGotoPreset});
            // Sent after the answer, so the frame must still be taken once the PTZ request is
            // complete.
            p.SendBytes(Framed(qstest::LiveFrame(7)));
        }
    });
    ASSERT_TRUE(session->StartLive({7}));
    ASSERT_TRUE(session->PtzGotoPreset(7, 1));
    EXPECT_TRUE(WaitUntil([&] { return Live() == 1; })) << "the camera's frame after the answer";
    EXPECT_EQ(Lost(), 0);
}

TEST_F(SessionPeerTest, SearchFramesPastTheCreditEndTheConnection) {
    // While a new request is on its way no credit is added, so of the 200
    // frames a search of 1000 sends then, the first window's 32 are taken
    // and the next ends the connection.
    Start([](ScriptedPeer& p, const proto::Message& m) {
        if (Is(m, proto::MsgType::kStartSearch)) p.Answer(m, proto::SearchStarted{1000});
        // StopVideo is sent when StartLive replaces the running search, so the 200 frames arrive
        // while that request waits.
        if (Is(m, proto::MsgType::kStopVideo)) p.SendBytes(SearchFrames(0, 200));
    });
    ASSERT_EQ(session->StartSearch({7}, 0, 100).total, 1000);
    // StartLive fails because the excess frames end the connection before its answer.
    EXPECT_FALSE(session->StartLive({}));
    EXPECT_TRUE(LostOnce());
    EXPECT_EQ(SearchIndexes().size(), 32u);
}

TEST_F(SessionPeerTest, ASearchTakesCreditAsItGoesAndNeverAsksPastItsTotal) {
    // Atomic because the script writes it on the I/O thread while the test reads it.
    std::atomic<uint32_t> credit{0};
    Start([&](ScriptedPeer& p, const proto::Message& m) {
        if (Is(m, proto::MsgType::kStartSearch)) return p.Answer(m, proto::SearchStarted{40});
        if (Is(m, proto::MsgType::kStartLive))
            return p.Answer(m, proto::Ok{proto::MsgType::kStartLive});
        const auto* more = std::get_if<proto::SearchCredit>(&m);
        if (!more) return;
        // Frames only against credit, as a well-behaved server sends them.
        p.SendBytes(SearchFrames(credit, credit + more->frames));
        credit += more->frames;
        // SearchDone goes out only at exactly 40. If credit passed the total it would never be
        // sent, and the check of 40 below would fail.
        if (credit == 40) p.Send(proto::SearchDone{});
    });
    ASSERT_EQ(session->StartSearch({7}, 0, 10).total, 40);
    ASSERT_TRUE(WaitUntil([&] { return SearchIndexes().size() == 40u; }));
    // The credit granted equals the total, so the session never asked for frames past it.
    EXPECT_EQ(credit, 40u);
    // After a finished search, live video still starts on the same connection.
    EXPECT_TRUE(session->StartLive({7}));
    EXPECT_EQ(Lost(), 0);
}

}  // namespace
