#pragma once
// Framing: a 32-bit little-endian length, then a 16-bit type and the payload.
// Pure functions over byte buffers; the caller does the I/O.
#include <cstddef>
#include <cstdint>

#include "proto/bytes.h"
#include "proto/messages.h"

namespace qs::proto {

enum class DecodeStatus {
    kMessage,   // one message decoded; `consumed` bytes used
    kNeedMore,  // the buffer holds only the start of a message
    kError,     // the stream is broken; the connection should end
};

enum class DecodeError {
    kNone,
    kOversized,    // the announced length exceeds the limit (or is below the type's size)
    kUnknownType,  // a type this version does not have
    kMalformed,    // the payload breaks the message's layout or rules
};

struct DecodeResult {
    DecodeStatus status = DecodeStatus::kNeedMore;
    DecodeError error = DecodeError::kNone;
    size_t consumed = 0;
    Message message;
};

// Appends one framed message to out.
void Encode(const Message& message, Bytes& out);
Bytes Encode(const Message& message);

// Decodes the first message in [data, data + size). The length is checked
// against max_size before anything is allocated.
DecodeResult Decode(const uint8_t* data, size_t size, uint32_t max_size = kMaxMessageSize);

const char* MessageName(MsgType type);

}  // namespace qs::proto
