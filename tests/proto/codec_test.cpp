// Framing and message codec: round trips, the exact layout, partial input and
// a table of broken input.
#include "proto/codec.h"

#include <gtest/gtest.h>

#include <random>

namespace qs::proto {
namespace {

// One sample per Message alternative, with values at edges: a negative camera id, a 31-character
// name, an empty preset list, a signed PTZ step. Index 14 must stay the CameraList, which
// DecodedFieldsMatch takes by position.
std::vector<Message> SampleMessages() {
    CameraInfo cam{3, 103, "Gate", true, false, 1920, 1080, Codec::kH265, 640, 360, {{1, "Home"}, {7, "Door"}}};
    return {Hello{},
            AuthStart{"n,,n=user,r=abc"},
            AuthFinish{"c=biws,r=abcdef,p=AAAA"},
            ListCameras{},
            StartLive{{1, 2, -3, 4}, 0, {Stream::kMain, Stream::kSub, Stream::kMain, Stream::kSub}},
            StopVideo{},
            StartSearch{1700000000, 1700000060, {5, 6}},
            SearchCredit{32},
            PtzMove{9, PtzAxis::kZoom, -1},
            PtzGotoPreset{9, 7},
            SetVideoLoss{4, true},
            Welcome{},
            AuthChallenge{"r=abcdef,s=AAAA,i=4096"},
            AuthOk{"v=AAAA"},
            CameraList{{cam, CameraInfo{1, 101, std::string(31, 'n'), false, true, 1, 1, Codec::kJpeg, 0, 0, {}}}},
            SearchStarted{1202},
            SearchDone{},
            Frame{FrameKind::kSearch, 77, 5, 1700000001, 999, Codec::kH264, false, {0, 0, 0, 1, 0x41}},
            VideoLoss{4, false},
            StreamConfig{FrameKind::kSearch, 5, Codec::kH265, 1920, 1080, {0, 0, 0, 1, 0x40, 1}},
            Ok{MsgType::kPtzMove},
            Error{ErrorCode::kUnknownCamera, MsgType::kStartLive, "no camera 99"}};
}

TEST(Codec, EveryMessageRoundTrips) {
    const auto samples = SampleMessages();
    // Adding a Message alternative without a sample fails here, so every type keeps a round-trip
    // check.
    ASSERT_EQ(samples.size(), std::variant_size_v<Message>);
    for (const Message& m : samples) {
        const Bytes wire = Encode(m);
        SCOPED_TRACE(MessageName(std::visit([](const auto& x) { return x.kType; }, m)));
        const DecodeResult r = Decode(wire.data(), wire.size());
        ASSERT_EQ(r.status, DecodeStatus::kMessage);
        EXPECT_EQ(r.consumed, wire.size());
        EXPECT_EQ(r.message.index(), m.index());
        // Re-encoding the decoded message and comparing bytes checks every field without a
        // per-type comparison.
        EXPECT_EQ(Encode(r.message), wire);
    }
}

TEST(Codec, DecodedFieldsMatch) {
    // std::get throws if index 14 is no longer a CameraList.
    CameraList list = std::get<CameraList>(SampleMessages()[14]);
    const Bytes wire = Encode(list);
    const auto r = Decode(wire.data(), wire.size());
    ASSERT_EQ(r.status, DecodeStatus::kMessage);
    EXPECT_EQ(std::get<CameraList>(r.message).cameras, list.cameras);

    // Negative seconds and a 1000-byte payload check that signed fields and long data survive the
    // trip.
    const Frame f{FrameKind::kLive, 0, 12, -5, 250, Codec::kH264, true, Bytes(1000, 0xab)};
    const Bytes fw = Encode(f);
    const auto fr = Decode(fw.data(), fw.size());
    ASSERT_EQ(fr.status, DecodeStatus::kMessage);
    const auto& got = std::get<Frame>(fr.message);
    EXPECT_EQ(got.camera_id, 12);
    EXPECT_EQ(got.seconds, -5);
    EXPECT_EQ(got.milliseconds, 250);
    EXPECT_EQ(got.codec, Codec::kH264);
    EXPECT_TRUE(got.keyframe);
    EXPECT_EQ(got.data, f.data);
}

// Hello's length of 8 counts its 2 type bytes, 4 magic bytes and 2 version bytes, but not the
// length field itself.
TEST(Codec, LayoutIsLittleEndianLengthTypePayload) {
    const Bytes expected = {0x08, 0x00, 0x00, 0x00,  // length of type + payload
                            0x01, 0x00,              // Hello
                            0x51, 0x53, 0x56, 0x50,  // "QSVP"
                            0x03, 0x00};             // version 3
    EXPECT_EQ(Encode(Hello{}), expected);
    // SearchCredit is type 0x14 with no request id; length 6 is 2 type bytes plus the 4-byte
    // count, written low byte first (0x01020304 becomes 04 03 02 01).
    EXPECT_EQ(Encode(SearchCredit{0x01020304}),
              (Bytes{0x06, 0, 0, 0, 0x14, 0x00, 0x04, 0x03, 0x02, 0x01}));
}

TEST(Codec, RequestsAndAnswersStartWithTheRequestId) {
    // Ok is type 0x80f0: the request id 0x0a0b0c0d comes first, then the type it answers, 0x0020
    // for PtzMove.
    EXPECT_EQ(Encode(Ok{MsgType::kPtzMove, 0x0a0b0c0d}),
              (Bytes{0x08, 0, 0, 0, 0xf0, 0x80, 0x0d, 0x0c, 0x0b, 0x0a, 0x20, 0x00}));
    // StopVideo, type 0x12, carries only its 4-byte request id.
    EXPECT_EQ(Encode(StopVideo{5}), (Bytes{0x06, 0, 0, 0, 0x12, 0x00, 5, 0, 0, 0}));

    // RequestId returns an optional, so the branch asks whether the message has an id field at
    // all, even when its value is 0; SetRequestId must leave messages without one unchanged.
    for (Message m : SampleMessages()) {
        SCOPED_TRACE(MessageName(TypeOf(m)));
        // A Welcome answers the Hello, request 0; other messages have none.
        std::optional<uint32_t> expected;
        if (std::holds_alternative<Welcome>(m))
            expected = 0;
        else if (RequestId(m))
            expected = 77;
        SetRequestId(m, 77);
        EXPECT_EQ(RequestId(m), expected);
        const Bytes wire = Encode(m);
        EXPECT_EQ(RequestId(Decode(wire.data(), wire.size()).message), RequestId(m));
    }
}

// An answer must be the kind the request expects: an Ok counts only if it names that request, so
// an Ok naming StartLive does not answer a PtzMove, and StartSearch is answered by SearchStarted,
// not Ok. An Error answers even when it names another request type.
TEST(Codec, EachRequestHasItsKindsOfAnswer) {
    const Error refusal{ErrorCode::kBadRequest, MsgType::kStartSearch, ""};
    const struct {
        Message answer;
        MsgType request;
        bool answers;
    } cases[] = {
        {Welcome{}, MsgType::kHello, true},
        {AuthChallenge{}, MsgType::kAuthStart, true},
        {AuthOk{}, MsgType::kAuthFinish, true},
        {CameraList{}, MsgType::kListCameras, true},
        {SearchStarted{}, MsgType::kStartSearch, true},
        {Ok{MsgType::kPtzMove}, MsgType::kPtzMove, true},
        {refusal, MsgType::kPtzMove, true},
        {Ok{MsgType::kStartLive}, MsgType::kPtzMove, false},
        {Ok{MsgType::kStartSearch}, MsgType::kStartSearch, false},
        {CameraList{}, MsgType::kStartLive, false},
        {Welcome{}, MsgType::kListCameras, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(MessageName(TypeOf(c.answer))) + " to " + MessageName(c.request));
        EXPECT_EQ(IsAnswerTo(c.answer, c.request), c.answers);
    }
}

TEST(Codec, EveryPrefixNeedsMoreBytes) {
    for (const Message& m : SampleMessages()) {
        const Bytes wire = Encode(m);
        // Every length short of the whole frame, 0 included, must give kNeedMore and never an
        // error, so a reader can wait for more input.
        for (size_t n = 0; n < wire.size(); ++n) {
            const auto r = Decode(wire.data(), n);
            ASSERT_EQ(r.status, DecodeStatus::kNeedMore) << "prefix " << n;
        }
    }
}

TEST(Codec, DecodesBackToBackMessagesOneAtATime) {
    Bytes wire;
    // This Encode overload appends to the buffer, so the two frames sit back to back.
    Encode(SearchCredit{5}, wire);
    Encode(StopVideo{}, wire);
    const auto first = Decode(wire.data(), wire.size());
    ASSERT_EQ(first.status, DecodeStatus::kMessage);
    EXPECT_EQ(std::get<SearchCredit>(first.message).frames, 5u);
    // Decoding resumes at consumed, the exact end of the first frame.
    const auto second = Decode(wire.data() + first.consumed, wire.size() - first.consumed);
    ASSERT_EQ(second.status, DecodeStatus::kMessage);
    EXPECT_TRUE(std::holds_alternative<StopVideo>(second.message));
    EXPECT_EQ(first.consumed + second.consumed, wire.size());
}

// Builds a frame by hand with any type and payload, so the table below can hold frames Encode
// would never write; the length is the payload size plus 2 type bytes.
Bytes Framed(uint16_t type, const Bytes& payload) {
    Bytes out;
    ByteWriter w(out);
    w.U32(static_cast<uint32_t>(payload.size() + 2));
    w.U16(type);
    w.Raw(payload.data(), payload.size());
    return out;
}

TEST(Codec, RefusesBrokenInput) {
    struct Case {
        const char* what;
        Bytes wire;
        DecodeError error;
    };
    // A CameraList with one camera whose name is 32 bytes, one longer than the 31-byte name the
    // samples round-trip; the fields after the name complete the camera so only the name is wrong.
    const Bytes long_name = [] {
        Bytes p = {9, 0, 0, 0, 1, 0};  // id 9, one camera
        ByteWriter w(p);
        w.I32(1);
        w.I32(2);
        w.Str8(std::string(32, 'x'));
        w.U8(0);
        w.U16(1);
        w.U16(1);
        w.U8(0);
        w.U16(0);
        w.U16(0);
        w.U16(0);
        return p;
    }();
    // A live frame of camera 1 at 0.000 s, its codec and keyframe flag to come.
    const Bytes frame_head = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Each case appends its codec and keyframe bytes to frame_head and frames the result as type
    // 0x8015.
    auto frame_with = [&](std::initializer_list<uint8_t> tail) {
        Bytes p = frame_head;
        p.insert(p.end(), tail);
        return Framed(0x8015, p);
    };
    // A live configuration of camera 1, 16 x 16.
    auto config_with = [](uint8_t codec, size_t config_size) {
        Bytes p = {0, 1, 0, 0, 0, codec, 16, 0, 16, 0};
        p.resize(p.size() + config_size, 0);
        return Framed(0x8017, p);
    };
    // Length is judged before the type: 0, 1 (too short for a type), anything above the limit, and
    // 'GET ' read as 0x20544547 (542,393,671) all give kOversized. Count fields must fit the
    // payload: 3 ids with one present, or 65 ids all present, are malformed.
    const Case cases[] = {
        {"4 GiB length", {0xff, 0xff, 0xff, 0xff, 0x01, 0x00}, DecodeError::kOversized},
        {"one over the limit", Framed(0x14, Bytes(kMaxMessageSize - 1, 0)),
         DecodeError::kOversized},
        {"length without a type", {0x01, 0, 0, 0, 0x14}, DecodeError::kOversized},
        {"zero length", {0, 0, 0, 0}, DecodeError::kOversized},
        {"text garbage", Bytes{'G', 'E', 'T', ' ', '/', ' ', 'H', 'T'}, DecodeError::kOversized},
        {"unknown type", Framed(0x7777, {}), DecodeError::kUnknownType},
        {"payload too short", Framed(0x14, {1, 2}), DecodeError::kMalformed},
        {"trailing bytes", Framed(0x12, {9, 0, 0, 0, 0}), DecodeError::kMalformed},
        {"no request id", Framed(0x12, {}), DecodeError::kMalformed},
        {"id count beyond payload", Framed(0x11, {9, 0, 0, 0, 3, 0, 1, 0, 0, 0}),
         DecodeError::kMalformed},
        {"too many ids",
         Framed(0x11,
                [] {
                    // 65 ids of 4 bytes each are all present, so only the count is at fault.
                    Bytes p = {9, 0, 0, 0, 65, 0};
                    p.resize(6 + 65 * 4);
                    return p;
                }()),
         DecodeError::kMalformed},
        {"bool of 2", Framed(0x30, {9, 0, 0, 0, 1, 0, 0, 0, 2}), DecodeError::kMalformed},
        {"PTZ axis 3", Framed(0x20, {9, 0, 0, 0, 1, 0, 0, 0, 3, 1}), DecodeError::kMalformed},
        {"PTZ direction 2", Framed(0x20, {9, 0, 0, 0, 1, 0, 0, 0, 0, 2}),
         DecodeError::kMalformed},
        {"frame ms 1000",
         Framed(0x8015, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xe8, 0x03, 0, 1}),
         DecodeError::kMalformed},
        {"frame codec 3", frame_with({3, 1}), DecodeError::kMalformed},
        {"frame keyframe flag 2", frame_with({1, 2}), DecodeError::kMalformed},
        {"frame without codec", frame_with({}), DecodeError::kMalformed},
        {"streams not one per camera", Framed(0x11, {9, 0, 0, 0, 2, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 1}),
         DecodeError::kMalformed},
        {"stream 2", Framed(0x11, {9, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 2}),
         DecodeError::kMalformed},
        {"configuration of a JPEG stream", config_with(0, 4), DecodeError::kMalformed},
        {"configuration over its limit", config_with(1, kMaxStreamConfig + 1),
         DecodeError::kMalformed},
        {"name of 32", Framed(0x8010, long_name), DecodeError::kMalformed},
        {"camera count beyond payload", Framed(0x8010, {9, 0, 0, 0, 0xff, 0xff, 0}),
         DecodeError::kMalformed},
        {"string beyond payload", Framed(0x02, {9, 0, 0, 0, 0xff, 0x00, 'a'}),
         DecodeError::kMalformed},
    };
    // Each case must give exactly its own error, not just any error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = Decode(c.wire.data(), c.wire.size());
        EXPECT_EQ(r.status, DecodeStatus::kError);
        EXPECT_EQ(r.error, c.error);
    }
}

TEST(Codec, OversizedLengthIsRefusedBeforeItsBytesArrive) {
    // The decoder refuses on the four length bytes alone rather than returning kNeedMore and
    // waiting for bytes it would then refuse.
    const Bytes header = {0x00, 0x00, 0x00, 0x01};  // 16 MiB announced, nothing more sent
    const auto r = Decode(header.data(), header.size());
    EXPECT_EQ(r.status, DecodeStatus::kError);
    EXPECT_EQ(r.error, DecodeError::kOversized);
}

// Whatever decodes was in the one encoding of its message: decoders accept
// nothing that the encoder would write differently.
void ExpectCanonical(const Bytes& input) {
    const auto r = Decode(input.data(), input.size());
    // consumed may never exceed the input, even on error.
    ASSERT_LE(r.consumed, input.size());
    if (r.status != DecodeStatus::kMessage) return;
    // Only the consumed prefix is compared, since the input may carry bytes after one frame.
    EXPECT_EQ(Encode(r.message), Bytes(input.begin(), input.begin() + r.consumed));
}

// Every single-byte change of every message, and random bytes, decode to a
// message or an error without reading out of bounds (the sanitizer build checks).
TEST(Codec, SurvivesMutatedAndRandomInput) {
    for (const Message& m : SampleMessages()) {
        const Bytes wire = Encode(m);
        for (size_t i = 0; i < wire.size(); ++i) {
            // Zero, 1, 2, 0x7f and 0xff cover zero, the first values past a flag or small enum,
            // and the extremes of a byte.
            for (uint8_t v : {uint8_t{0}, uint8_t{1}, uint8_t{2}, uint8_t{0x7f}, uint8_t{0xff}}) {
                Bytes mutated = wire;
                mutated[i] = v;
                SCOPED_TRACE(testing::Message() << "byte " << i << " := " << int{v});
                ExpectCanonical(mutated);
            }
        }
    }
    // A fixed seed makes a failing n repeat on every run.
    std::mt19937 rng(12345);
    for (int n = 0; n < 20000; ++n) {
        Bytes junk(rng() % 64);
        for (auto& b : junk) b = static_cast<uint8_t>(rng());
        // Zeroing bytes 2 and 3 caps the announced length at 65,535.
        if (junk.size() >= 4) junk[2] = junk[3] = 0;  // keep lengths small enough to be read
        // Byte 5 is the type's high byte, so the cases alternate between the low type range and
        // the 0x80xx range.
        if (junk.size() >= 6) junk[5] = n % 2 ? 0x00 : 0x80;  // mostly known types
        SCOPED_TRACE(n);
        ExpectCanonical(junk);
    }
}

}  // namespace
}  // namespace qs::proto
