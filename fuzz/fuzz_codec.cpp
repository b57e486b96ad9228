// The byte stream a peer sends, decoded message by message as a connection
// does. Every message decoded must encode back to exactly the bytes it came
// from: a decoder that accepts more than one spelling hides a layout fault.
#include <cstdlib>
#include <cstring>

#include "proto/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qs::proto;
    size_t pos = 0;
    while (pos < size) {
        const DecodeResult result = Decode(data + pos, size - pos);
        if (result.status != DecodeStatus::kMessage) break;
        if (result.consumed == 0 || result.consumed > size - pos) std::abort();
        const Bytes again = Encode(result.message);
        if (again.size() != result.consumed ||
            std::memcmp(again.data(), data + pos, again.size()) != 0)
            std::abort();
        pos += result.consumed;
    }
    return 0;
}
