// One message's payload at a time: the first byte picks the message type, so
// that the fuzzer spends its time inside the payload decoders instead of
// guessing lengths and type numbers. Decoded messages must encode back to
// the same payload.
#include <cstdlib>
#include <cstring>
#include <variant>

#include "proto/codec.h"

namespace {

using namespace qs::proto;

template <size_t I = 0>
MsgType TypeAt(size_t index) {
    if constexpr (I + 1 == std::variant_size_v<Message>) {
        return std::variant_alternative_t<I, Message>::kType;
    } else {
        return index == I ? std::variant_alternative_t<I, Message>::kType : TypeAt<I + 1>(index);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto type = static_cast<uint16_t>(TypeAt(data[0] % std::variant_size_v<Message>));
    const Bytes payload(data + 1, data + size);

    Bytes frame;
    ByteWriter w(frame);
    w.U32(static_cast<uint32_t>(2 + payload.size()));
    w.U16(type);
    w.Raw(payload.data(), payload.size());

    const DecodeResult result = Decode(frame.data(), frame.size());
    if (result.status == DecodeStatus::kNeedMore) std::abort();
    if (result.status == DecodeStatus::kMessage && Encode(result.message) != frame) std::abort();
    return 0;
}
