/*
 * Defines each message's payload layout as a WritePayload and ReadPayload pair that mirror each
 * other field by field, plus helpers that read recurring shapes (id lists, enums, flags, bounded
 * strings) and fail the reader on out-of-range values. Counts read from the wire are checked
 * against limits and against the bytes left, using each element's smallest encoding, before any
 * vector is sized, so a forged count cannot force a large allocation. The last functions treat the
 * Message variant as a whole: its type, its request id where it has one, and whether an answer
 * belongs to a request.
 */
#include "proto/messages.h"

#include <type_traits>

namespace qs::proto {
namespace {

// Detects at compile time whether a message type has a member named id; RequestId and SetRequestId
// use it to handle types with and without one through the same visit.
template <typename T, typename = void>
struct HasRequestId : std::false_type {};
template <typename T>
struct HasRequestId<T, std::void_t<decltype(T::id)>> : std::true_type {};

// Camera-id lists: a 16-bit count, then that many 32-bit ids.
void WriteIds(ByteWriter& w, const std::vector<int32_t>& ids) {
    // The count goes out as 16 bits, matching the U16 that ReadIds reads back.
    w.U16(static_cast<uint16_t>(ids.size()));
    for (int32_t id : ids) w.I32(id);
}

std::vector<int32_t> ReadIds(ByteReader& r) {
    const size_t count = r.U16();
    // Each id takes four bytes, so a count of 10 needs at least 40 bytes left; a count that cannot
    // fit fails before the vector is allocated.
    if (count > kMaxCamerasPerRequest || count * 4 > r.Remaining()) {
        r.Fail();
        return {};
    }
    std::vector<int32_t> ids(count);
    for (auto& id : ids) id = r.I32();
    return ids;
}

Codec ReadCodec(ByteReader& r) {
    const uint8_t v = r.U8();
    // A value above kH265 fails the reader; the cast value is still returned, but the failed
    // reader makes Decode reject the whole message.
    if (v > static_cast<uint8_t>(Codec::kH265)) r.Fail();
    return static_cast<Codec>(v);
}

FrameKind ReadKind(ByteReader& r) {
    const uint8_t v = r.U8();
    // Same rule for frame kinds: anything above kSearch fails the reader.
    if (v > static_cast<uint8_t>(FrameKind::kSearch)) r.Fail();
    return static_cast<FrameKind>(v);
}

bool ReadBool(ByteReader& r) {
    const uint8_t v = r.U8();
    // Only 0 and 1 are valid; 2 fails the reader rather than reading as true.
    if (v > 1) r.Fail();
    return v == 1;
}

std::string ReadName(ByteReader& r) {
    std::string name = r.Str8();
    // A Str8 length tops out at 255, so this limit only bites when kMaxNameLength is lower.
    if (name.size() > kMaxNameLength) r.Fail();
    return name;
}

std::string ReadScram(ByteReader& r) {
    std::string s = r.Str16();
    if (s.size() > kMaxScramMessage) r.Fail();
    return s;
}

// The smallest encoded sizes, to check counts against what is left before allocating.
constexpr size_t kMinPresetSize = 4 + 1;
// A camera is at least 4 + 4 for number and id, 1 for an empty name's length, 1 flags, 2 + 2 size,
// 1 codec, 2 + 2 sub size and 2 for the preset count: 21 bytes. A preset is at least its 4-byte id
// plus a 1-byte name length.
constexpr size_t kMinCameraSize = 4 + 4 + 1 + 1 + 2 + 2 + 1 + 2 + 2 + 2;

}  // namespace

void WritePayload(ByteWriter& w, const Hello& m) {
    w.U32(m.magic);
    w.U16(m.version);
}
void ReadPayload(ByteReader& r, Hello& m) {
    m.magic = r.U32();
    // Hello carries no id field, so RequestId returns nothing for it.
    m.version = r.U16();
}

void WritePayload(ByteWriter& w, const AuthStart& m) {
    w.U32(m.id);
    w.Str16(m.client_first);
}
void ReadPayload(ByteReader& r, AuthStart& m) {
    m.id = r.U32();
    m.client_first = ReadScram(r);
}

void WritePayload(ByteWriter& w, const AuthFinish& m) {
    w.U32(m.id);
    w.Str16(m.client_final);
}
void ReadPayload(ByteReader& r, AuthFinish& m) {
    m.id = r.U32();
    m.client_final = ReadScram(r);
}

void WritePayload(ByteWriter& w, const ListCameras& m) {
    w.U32(m.id);
}
void ReadPayload(ByteReader& r, ListCameras& m) {
    m.id = r.U32();
}

void WritePayload(ByteWriter& w, const StartLive& m) {
    w.U32(m.id);
    WriteIds(w, m.camera_ids);
    w.U16(static_cast<uint16_t>(m.streams.size()));
    for (Stream s : m.streams) w.U8(static_cast<uint8_t>(s));
}
void ReadPayload(ByteReader& r, StartLive& m) {
    m.id = r.U32();
    m.camera_ids = ReadIds(r);
    const size_t count = r.U16();
    // The stream list is either empty or has exactly one entry per camera; each entry is one byte,
    // so count > Remaining rejects a count that could not fit before resize.
    if ((count != 0 && count != m.camera_ids.size()) || count > r.Remaining()) {
        r.Fail();
        return;
    }
    m.streams.resize(count);
    for (Stream& s : m.streams) {
        const uint8_t v = r.U8();
        // Values above kSub fail the reader.
        if (v > static_cast<uint8_t>(Stream::kSub)) r.Fail();
        s = static_cast<Stream>(v);
    }
}

void WritePayload(ByteWriter& w, const StopVideo& m) {
    w.U32(m.id);
}
void ReadPayload(ByteReader& r, StopVideo& m) {
    m.id = r.U32();
}

void WritePayload(ByteWriter& w, const StartSearch& m) {
    w.U32(m.id);
    w.I32(m.start);
    w.I32(m.end);
    WriteIds(w, m.camera_ids);
}
void ReadPayload(ByteReader& r, StartSearch& m) {
    m.id = r.U32();
    m.start = r.I32();
    m.end = r.I32();
    m.camera_ids = ReadIds(r);
}

void WritePayload(ByteWriter& w, const SearchCredit& m) {
    w.U32(m.frames);
}
void ReadPayload(ByteReader& r, SearchCredit& m) {
    m.frames = r.U32();
}

void WritePayload(ByteWriter& w, const PtzMove& m) {
    w.U32(m.id);
    w.I32(m.camera_id);
    w.U8(static_cast<uint8_t>(m.axis));
    w.U8(static_cast<uint8_t>(m.direction));
}
void ReadPayload(ByteReader& r, PtzMove& m) {
    m.id = r.U32();
    m.camera_id = r.I32();
    const uint8_t axis = r.U8();
    // direction is a signed byte on the wire, so 0xFF reads as -1; only -1, 0 and 1 pass the check
    // below.
    m.direction = static_cast<int8_t>(r.U8());
    if (axis > static_cast<uint8_t>(PtzAxis::kZoom) || m.direction < -1 || m.direction > 1) {
        r.Fail();
    }
    // The axis is cast even after a failure; the failed reader makes Decode discard the message.
    m.axis = static_cast<PtzAxis>(axis);
}

void WritePayload(ByteWriter& w, const PtzGotoPreset& m) {
    w.U32(m.id);
    w.I32(m.camera_id);
    w.I32(m.preset_id);
}
void ReadPayload(ByteReader& r, PtzGotoPreset& m) {
    m.id = r.U32();
    m.camera_id = r.I32();
    m.preset_id = r.I32();
}

void WritePayload(ByteWriter& w, const SetVideoLoss& m) {
    w.U32(m.id);
    w.I32(m.camera_id);
    w.U8(m.lost ? 1 : 0);
}
void ReadPayload(ByteReader& r, SetVideoLoss& m) {
    m.id = r.U32();
    m.camera_id = r.I32();
    m.lost = ReadBool(r);
}

void WritePayload(ByteWriter& w, const Welcome& m) {
    w.U16(m.version);
    w.U32(m.max_message_size);
}
void ReadPayload(ByteReader& r, Welcome& m) {
    m.version = r.U16();
    m.max_message_size = r.U32();
}

void WritePayload(ByteWriter& w, const AuthChallenge& m) {
    w.U32(m.id);
    w.Str16(m.server_first);
}
void ReadPayload(ByteReader& r, AuthChallenge& m) {
    m.id = r.U32();
    m.server_first = ReadScram(r);
}

void WritePayload(ByteWriter& w, const AuthOk& m) {
    w.U32(m.id);
    w.Str16(m.server_final);
}
void ReadPayload(ByteReader& r, AuthOk& m) {
    m.id = r.U32();
    m.server_final = ReadScram(r);
}

void WritePayload(ByteWriter& w, const CameraList& m) {
    w.U32(m.id);
    w.U16(static_cast<uint16_t>(m.cameras.size()));
    for (const CameraInfo& c : m.cameras) {
        w.I32(c.number);
        w.I32(c.id);
        w.Str8(c.name);
        // Flags byte: bit 0 is PTZ, bit 1 is video lost, so 3 means both; ReadCamera fails on any
        // higher bit.
        w.U8(static_cast<uint8_t>((c.ptz ? 1 : 0) | (c.video_lost ? 2 : 0)));
        w.U16(c.width);
        w.U16(c.height);
        w.U8(static_cast<uint8_t>(c.codec));
        w.U16(c.sub_width);
        w.U16(c.sub_height);
        w.U16(static_cast<uint16_t>(c.presets.size()));
        for (const Preset& p : c.presets) {
            w.I32(p.id);
            w.Str8(p.name);
        }
    }
}

namespace {
CameraInfo ReadCamera(ByteReader& r) {
    CameraInfo c;
    c.number = r.I32();
    c.id = r.I32();
    c.name = ReadName(r);
    const uint8_t flags = r.U8();
    if (flags > 3) r.Fail();
    c.ptz = (flags & 1) != 0;
    c.video_lost = (flags & 2) != 0;
    c.width = r.U16();
    c.height = r.U16();
    c.codec = ReadCodec(r);
    c.sub_width = r.U16();
    c.sub_height = r.U16();
    const size_t presets = r.U16();
    // Three presets, for example, need at least 15 bytes left.
    if (presets > kMaxPresetsPerCamera || presets * kMinPresetSize > r.Remaining()) {
        r.Fail();
        return c;
    }
    c.presets.resize(presets);
    for (Preset& p : c.presets) {
        p.id = r.I32();
        p.name = ReadName(r);
    }
    return c;
}
}  // namespace

void ReadPayload(ByteReader& r, CameraList& m) {
    m.id = r.U32();
    const size_t count = r.U16();
    // No separate camera limit: with 21 bytes the smallest camera, 210 bytes left allow at most
    // 10.
    if (count * kMinCameraSize > r.Remaining()) {
        r.Fail();
        return;
    }
    m.cameras.reserve(count);
    // Stops at the first failed camera instead of reading the rest of a broken payload.
    for (size_t i = 0; i < count && r.Ok(); ++i) m.cameras.push_back(ReadCamera(r));
}

void WritePayload(ByteWriter& w, const SearchStarted& m) {
    w.U32(m.id);
    w.U32(m.total);
}
void ReadPayload(ByteReader& r, SearchStarted& m) {
    m.id = r.U32();
    m.total = r.U32();
}

// SearchDone has no payload, so its frame is only the type.
void WritePayload(ByteWriter&, const SearchDone&) {}
void ReadPayload(ByteReader&, SearchDone&) {}

void WritePayload(ByteWriter& w, const Frame& m) {
    w.U8(static_cast<uint8_t>(m.kind));
    w.U32(m.index);
    w.I32(m.camera_id);
    w.I32(m.seconds);
    w.U16(m.milliseconds);
    w.U8(static_cast<uint8_t>(m.codec));
    w.U8(m.keyframe ? 1 : 0);
    // The frame data has no length prefix and runs to the end of the frame, so it has to be
    // written last; ReadPayload takes it with Rest.
    w.Raw(m.data.data(), m.data.size());
}
void ReadPayload(ByteReader& r, Frame& m) {
    m.kind = ReadKind(r);
    m.index = r.U32();
    m.camera_id = r.I32();
    m.seconds = r.I32();
    m.milliseconds = r.U16();
    // Milliseconds must be 0..999.
    if (m.milliseconds > 999) r.Fail();
    m.codec = ReadCodec(r);
    m.keyframe = ReadBool(r);
    m.data = r.Rest();
}

void WritePayload(ByteWriter& w, const VideoLoss& m) {
    w.I32(m.camera_id);
    w.U8(m.lost ? 1 : 0);
}
void ReadPayload(ByteReader& r, VideoLoss& m) {
    m.camera_id = r.I32();
    m.lost = ReadBool(r);
}

void WritePayload(ByteWriter& w, const StreamConfig& m) {
    w.U8(static_cast<uint8_t>(m.kind));
    w.I32(m.camera_id);
    w.U8(static_cast<uint8_t>(m.codec));
    w.U16(m.width);
    w.U16(m.height);
    w.Raw(m.config.data(), m.config.size());
}
void ReadPayload(ByteReader& r, StreamConfig& m) {
    m.kind = ReadKind(r);
    m.camera_id = r.I32();
    m.codec = ReadCodec(r);
    m.width = r.U16();
    m.height = r.U16();
    m.config = r.Rest();
    // A stream config is refused for the JPEG codec and when it is longer than kMaxStreamConfig
    // bytes.
    if (m.codec == Codec::kJpeg || m.config.size() > kMaxStreamConfig) r.Fail();
}

void WritePayload(ByteWriter& w, const Ok& m) {
    w.U32(m.id);
    w.U16(static_cast<uint16_t>(m.request));
}
void ReadPayload(ByteReader& r, Ok& m) {
    m.id = r.U32();
    // The request type is kept as read, unknown values included; IsAnswerTo compares it directly.
    m.request = static_cast<MsgType>(r.U16());
}

void WritePayload(ByteWriter& w, const Error& m) {
    w.U32(m.id);
    w.U16(static_cast<uint16_t>(m.code));
    w.U16(static_cast<uint16_t>(m.request));
    w.Str16(m.text);
}
void ReadPayload(ByteReader& r, Error& m) {
    m.id = r.U32();
    m.code = static_cast<ErrorCode>(r.U16());
    m.request = static_cast<MsgType>(r.U16());
    // The error text has no limit of its own beyond the frame length.
    m.text = r.Str16();
}

MsgType TypeOf(const Message& message) {
    return std::visit([](const auto& m) { return m.kType; }, message);
}

std::optional<uint32_t> RequestId(const Message& message) {
    // Welcome has no id field yet is reported as id 0, so it can be matched as an answer to Hello,
    // which has none either; every other type without an id yields nullopt.
    if (std::holds_alternative<Welcome>(message)) return 0;
    return std::visit(
        [](const auto& m) -> std::optional<uint32_t> {
            if constexpr (HasRequestId<std::decay_t<decltype(m)>>::value) return m.id;
            return std::nullopt;
        },
        message);
}

void SetRequestId(Message& message, uint32_t id) {
    std::visit(
        [id](auto& m) {
            // Types without an id are left untouched.
            if constexpr (HasRequestId<std::decay_t<decltype(m)>>::value) m.id = id;
        },
        message);
}

bool IsAnswerTo(const Message& answer, MsgType request) {
    // An Error answers any request.
    if (std::holds_alternative<Error>(answer)) return true;
    switch (request) {
        case MsgType::kHello:
            return std::holds_alternative<Welcome>(answer);
        case MsgType::kAuthStart:
            return std::holds_alternative<AuthChallenge>(answer);
        case MsgType::kAuthFinish:
            return std::holds_alternative<AuthOk>(answer);
        case MsgType::kListCameras:
            return std::holds_alternative<CameraList>(answer);
        case MsgType::kStartSearch:
            return std::holds_alternative<SearchStarted>(answer);
        default: {
            // Requests such as StartLive, StopVideo or the PTZ commands are answered by an Ok
            // naming their type: StopVideo matches only an Ok whose request is kStopVideo.
            const auto* ok = std::get_if<Ok>(&answer);
            return ok && ok->request == request;
        }
    }
}

}  // namespace qs::proto
