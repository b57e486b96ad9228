/*
 * Frames messages as a 4-byte little-endian length covering the type and payload, then a 16-bit
 * type, then the payload written by that message's WritePayload. Decode checks the announced
 * length against the limit before touching the payload, waits for the whole frame, picks the
 * variant alternative whose kType matches, and requires the payload reader to stop exactly at the
 * frame's end. MessageName maps a type to its name.
 */
#include "proto/codec.h"

#include <utility>

namespace qs::proto {
namespace {

constexpr size_t kTypeSize = 2;

// Walks the variant's alternatives at compile time, one index at a time, until one's kType equals
// type; running past the last alternative means no message has that type.
template <size_t I = 0>
bool DecodeAlternative(MsgType type, ByteReader& r, Message& out) {
    if constexpr (I == std::variant_size_v<Message>) {
        return false;
    } else {
        using T = std::variant_alternative_t<I, Message>;
        if (T::kType != type) return DecodeAlternative<I + 1>(type, r, out);
        T m;
        // A ReadPayload failure only marks the reader; Decode sees it through AtEnd.
        ReadPayload(r, m);
        out = std::move(m);
        return true;
    }
}

uint32_t PeekLength(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

DecodeResult Failed(DecodeError error) {
    DecodeResult r;
    r.status = DecodeStatus::kError;
    r.error = error;
    return r;
}

}  // namespace

void Encode(const Message& message, Bytes& out) {
    const size_t start = out.size();
    ByteWriter w(out);
    // The length is patched once the payload is in place: for a 6-byte payload it is 2 type bytes
    // + 6 = 8.
    w.U32(0);  // length, patched below
    std::visit(
        [&w](const auto& m) {
            w.U16(static_cast<uint16_t>(m.kType));
            WritePayload(w, m);
        },
        message);
    // out may already hold earlier messages, so the size is counted from start.
    const uint32_t length = static_cast<uint32_t>(out.size() - start - kHeaderSize);
    for (size_t i = 0; i < kHeaderSize; ++i) {
        out[start + i] = static_cast<uint8_t>(length >> (8 * i));
    }
}

Bytes Encode(const Message& message) {
    Bytes out;
    Encode(message, out);
    return out;
}

DecodeResult Decode(const uint8_t* data, size_t size, uint32_t max_size) {
    // Fewer bytes than the length field itself: the default result, kNeedMore.
    if (size < kHeaderSize) return {};
    const uint32_t length = PeekLength(data);
    // A length under two cannot even hold the type; that case is reported as kOversized as well.
    if (length > max_size || length < kTypeSize) return Failed(DecodeError::kOversized);
    // The subtraction cannot underflow because size >= kHeaderSize here; an incomplete frame asks
    // for more without allocating anything.
    if (size - kHeaderSize < length) return {};

    ByteReader r(data + kHeaderSize, length);
    const auto type = static_cast<MsgType>(r.U16());
    DecodeResult result;
    if (!DecodeAlternative(type, r, result.message)) return Failed(DecodeError::kUnknownType);
    // AtEnd is false both after a failed read and when payload bytes are left over, so trailing
    // bytes also count as malformed.
    if (!r.AtEnd()) return Failed(DecodeError::kMalformed);
    result.status = DecodeStatus::kMessage;
    // consumed lets the caller drop exactly this frame and decode the next one from the same
    // buffer.
    result.consumed = kHeaderSize + length;
    return result;
}

const char* MessageName(MsgType type) {
    static constexpr struct {
        MsgType type;
        const char* name;
    } kNames[] = {
        {MsgType::kHello, "Hello"},
        {MsgType::kAuthStart, "AuthStart"},
        {MsgType::kAuthFinish, "AuthFinish"},
        {MsgType::kListCameras, "ListCameras"},
        {MsgType::kStartLive, "StartLive"},
        {MsgType::kStopVideo, "StopVideo"},
        {MsgType::kStartSearch, "StartSearch"},
        {MsgType::kSearchCredit, "SearchCredit"},
        {MsgType::kPtzMove, "PtzMove"},
        {MsgType::kPtzGotoPreset, "PtzGotoPreset"},
        {MsgType::kSetVideoLoss, "SetVideoLoss"},
        {MsgType::kWelcome, "Welcome"},
        {MsgType::kAuthChallenge, "AuthChallenge"},
        {MsgType::kAuthOk, "AuthOk"},
        {MsgType::kCameraList, "CameraList"},
        {MsgType::kSearchStarted, "SearchStarted"},
        {MsgType::kSearchDone, "SearchDone"},
        {MsgType::kFrame, "Frame"},
        {MsgType::kVideoLoss, "VideoLoss"},
        {MsgType::kStreamConfig, "StreamConfig"},
        {MsgType::kOk, "Ok"},
        {MsgType::kError, "Error"},
    };
    // A type absent from the table yields "unknown".
    for (const auto& entry : kNames) {
        if (entry.type == type) return entry.name;
    }
    return "unknown";
}

}  // namespace qs::proto
