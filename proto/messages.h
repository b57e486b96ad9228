#pragma once
// The protocol's messages as plain structs; docs/protocol.md gives their byte layouts.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "proto/bytes.h"

namespace qs::proto {

constexpr uint32_t kMagic = 0x50565351;  // "QSVP" on the wire
constexpr uint16_t kVersion = 3;
constexpr uint32_t kMaxMessageSize = 8 * 1024 * 1024;  // type + payload
constexpr size_t kHeaderSize = 4;                      // the 32-bit length
constexpr size_t kMaxNameLength = 31;
constexpr size_t kMaxCamerasPerRequest = 64;
constexpr size_t kMaxPresetsPerCamera = 64;
constexpr size_t kMaxScramMessage = 1024;
// Parameter sets are a few hundred bytes; this leaves room for any real camera.
constexpr size_t kMaxStreamConfig = 64 * 1024;

enum class MsgType : uint16_t {
    kHello = 0x0001,
    kAuthStart = 0x0002,
    kAuthFinish = 0x0003,
    kListCameras = 0x0010,
    kStartLive = 0x0011,
    kStopVideo = 0x0012,
    kStartSearch = 0x0013,
    kSearchCredit = 0x0014,
    kPtzMove = 0x0020,
    kPtzGotoPreset = 0x0021,
    kSetVideoLoss = 0x0030,

    kWelcome = 0x8001,
    kAuthChallenge = 0x8002,
    kAuthOk = 0x8003,
    kCameraList = 0x8010,
    kSearchStarted = 0x8013,
    kSearchDone = 0x8014,
    kFrame = 0x8015,
    kVideoLoss = 0x8016,
    kStreamConfig = 0x8017,
    kOk = 0x80F0,
    kError = 0x80FF,
};

enum class ErrorCode : uint16_t {
    kUnsupportedVersion = 1,
    kAuthFailed = 2,
    kNotLoggedIn = 3,
    kMalformed = 4,
    kUnknownCamera = 5,
    kNotPtz = 6,
    kUnknownPreset = 7,
    kForbidden = 8,
    kServerBusy = 9,
    kBadRequest = 10,
    kLoginTimeout = 11,
};

enum class PtzAxis : uint8_t { kPan = 0, kTilt = 1, kZoom = 2 };
enum class FrameKind : uint8_t { kLive = 0, kSearch = 1 };
// How a frame's picture is coded. H.264 and H.265 frames are Annex B access
// units, as the camera sent them; a JPEG frame is one whole picture.
enum class Codec : uint8_t { kJpeg = 0, kH264 = 1, kH265 = 2 };
// A camera's main stream, or its smaller sub stream.
enum class Stream : uint8_t { kMain = 0, kSub = 1 };

// Client to server. Every request but Hello and SearchCredit carries an id
// that its answer repeats: the client picks it, never 0.
struct Hello {
    static constexpr MsgType kType = MsgType::kHello;
    uint32_t magic = kMagic;
    uint16_t version = kVersion;
};
struct AuthStart {
    static constexpr MsgType kType = MsgType::kAuthStart;
    std::string client_first;
    uint32_t id = 0;
};
struct AuthFinish {
    static constexpr MsgType kType = MsgType::kAuthFinish;
    std::string client_final;
    uint32_t id = 0;
};
struct ListCameras {
    static constexpr MsgType kType = MsgType::kListCameras;
    uint32_t id = 0;
};
struct StartLive {
    static constexpr MsgType kType = MsgType::kStartLive;
    std::vector<int32_t> camera_ids;
    uint32_t id = 0;
    // One per camera id, or none: every camera's main stream.
    std::vector<Stream> streams{};
};
struct StopVideo {
    static constexpr MsgType kType = MsgType::kStopVideo;
    uint32_t id = 0;
};
struct StartSearch {
    static constexpr MsgType kType = MsgType::kStartSearch;
    int32_t start = 0;  // seconds since 1970 UTC, inclusive
    int32_t end = 0;    // inclusive: frames whose second is end are included
    std::vector<int32_t> camera_ids;
    uint32_t id = 0;
};
struct SearchCredit {
    static constexpr MsgType kType = MsgType::kSearchCredit;
    uint32_t frames = 0;
};
struct PtzMove {
    static constexpr MsgType kType = MsgType::kPtzMove;
    int32_t camera_id = 0;
    PtzAxis axis = PtzAxis::kPan;
    int8_t direction = 0;  // -1, 0 (stop) or +1
    uint32_t id = 0;
};
struct PtzGotoPreset {
    static constexpr MsgType kType = MsgType::kPtzGotoPreset;
    int32_t camera_id = 0;
    int32_t preset_id = 0;
    uint32_t id = 0;
};
struct SetVideoLoss {
    static constexpr MsgType kType = MsgType::kSetVideoLoss;
    int32_t camera_id = 0;
    bool lost = false;
    uint32_t id = 0;
};

// Server to client. An answer's id is its request's; 0 answers the Hello
// or is about the connection.
struct Welcome {
    static constexpr MsgType kType = MsgType::kWelcome;
    uint16_t version = kVersion;
    uint32_t max_message_size = kMaxMessageSize;
};
struct AuthChallenge {
    static constexpr MsgType kType = MsgType::kAuthChallenge;
    std::string server_first;
    uint32_t id = 0;
};
struct AuthOk {
    static constexpr MsgType kType = MsgType::kAuthOk;
    std::string server_final;
    uint32_t id = 0;
};
struct Preset {
    int32_t id = 0;
    std::string name;
    bool operator==(const Preset& o) const { return id == o.id && name == o.name; }
};
struct CameraInfo {
    int32_t number = 0;  // the host's camera number
    int32_t id = 0;      // the server's camera id
    std::string name;    // at most kMaxNameLength bytes
    bool ptz = false;
    bool video_lost = false;
    uint16_t width = 0;
    uint16_t height = 0;
    Codec codec = Codec::kJpeg;
    uint16_t sub_width = 0;  // 0 x 0: no sub stream
    uint16_t sub_height = 0;
    std::vector<Preset> presets;
    bool operator==(const CameraInfo& o) const {
        return number == o.number && id == o.id && name == o.name && ptz == o.ptz &&
               video_lost == o.video_lost && width == o.width && height == o.height &&
               codec == o.codec && sub_width == o.sub_width && sub_height == o.sub_height &&
               presets == o.presets;
    }
};
struct CameraList {
    static constexpr MsgType kType = MsgType::kCameraList;
    std::vector<CameraInfo> cameras;
    uint32_t id = 0;
};
struct SearchStarted {
    static constexpr MsgType kType = MsgType::kSearchStarted;
    uint32_t total = 0;
    uint32_t id = 0;
};
struct SearchDone {
    static constexpr MsgType kType = MsgType::kSearchDone;
};
struct Frame {
    static constexpr MsgType kType = MsgType::kFrame;
    FrameKind kind = FrameKind::kLive;
    uint32_t index = 0;  // position in the search, from 0; 0 for live frames
    int32_t camera_id = 0;
    int32_t seconds = 0;
    uint16_t milliseconds = 0;
    Codec codec = Codec::kJpeg;
    bool keyframe = true;  // a JPEG picture always is one
    Bytes data;
};
struct VideoLoss {
    static constexpr MsgType kType = MsgType::kVideoLoss;
    int32_t camera_id = 0;
    bool lost = false;
};
// What a camera's H.264 / H.265 frames need to be decoded: sent before its
// first such frame of a live video or a search, and again when it changes.
struct StreamConfig {
    static constexpr MsgType kType = MsgType::kStreamConfig;
    FrameKind kind = FrameKind::kLive;
    int32_t camera_id = 0;
    Codec codec = Codec::kH264;
    uint16_t width = 0;
    uint16_t height = 0;
    Bytes config;  // the parameter sets in Annex B
};
struct Ok {
    static constexpr MsgType kType = MsgType::kOk;
    MsgType request = MsgType::kHello;
    uint32_t id = 0;
};
struct Error {
    static constexpr MsgType kType = MsgType::kError;
    ErrorCode code = ErrorCode::kMalformed;
    MsgType request = MsgType::kHello;  // the request refused, or kError when none
    std::string text;
    uint32_t id = 0;
};

using Message =
    std::variant<Hello, AuthStart, AuthFinish, ListCameras, StartLive, StopVideo, StartSearch,
                 SearchCredit, PtzMove, PtzGotoPreset, SetVideoLoss, Welcome, AuthChallenge, AuthOk,
                 CameraList, SearchStarted, SearchDone, Frame, VideoLoss, StreamConfig, Ok, Error>;

MsgType TypeOf(const Message& message);
// The id of a request or an answer; a Welcome answers the Hello, which is
// request 0. nullopt for the other messages.
std::optional<uint32_t> RequestId(const Message& message);
// Sets the id of a request or an answer; other messages have none.
void SetRequestId(Message& message, uint32_t id);
// Whether `answer` is an answer the protocol gives to a request of this type.
bool IsAnswerTo(const Message& answer, MsgType request);

// Payload writers and readers, one pair per message. A reader leaves the
// ByteReader failed when the payload breaks a rule of the message.
#define QS_PROTO_PAYLOAD(T)                       \
    void WritePayload(ByteWriter& w, const T& m); \
    void ReadPayload(ByteReader& r, T& m);
QS_PROTO_PAYLOAD(Hello)
QS_PROTO_PAYLOAD(AuthStart)
QS_PROTO_PAYLOAD(AuthFinish)
QS_PROTO_PAYLOAD(ListCameras)
QS_PROTO_PAYLOAD(StartLive)
QS_PROTO_PAYLOAD(StopVideo)
QS_PROTO_PAYLOAD(StartSearch)
QS_PROTO_PAYLOAD(SearchCredit)
QS_PROTO_PAYLOAD(PtzMove)
QS_PROTO_PAYLOAD(PtzGotoPreset)
QS_PROTO_PAYLOAD(SetVideoLoss)
QS_PROTO_PAYLOAD(Welcome)
QS_PROTO_PAYLOAD(AuthChallenge)
QS_PROTO_PAYLOAD(AuthOk)
QS_PROTO_PAYLOAD(CameraList)
QS_PROTO_PAYLOAD(SearchStarted)
QS_PROTO_PAYLOAD(SearchDone)
QS_PROTO_PAYLOAD(Frame)
QS_PROTO_PAYLOAD(VideoLoss)
QS_PROTO_PAYLOAD(StreamConfig)
QS_PROTO_PAYLOAD(Ok)
QS_PROTO_PAYLOAD(Error)
#undef QS_PROTO_PAYLOAD

}  // namespace qs::proto
