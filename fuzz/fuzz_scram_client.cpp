// The client's half of a login fed what a hostile server could send: the
// server-first message, a newline, then the server-final message.
#include "fuzz/fuzz_scram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qs::fuzz;
    const auto [server_first, server_final] = SplitInput(data, size);
    qs::proto::ScramClient client(kUser, kPassword, kClientNonce);
    if (client.ClientFinal(server_first).Ok()) client.VerifyServerFinal(server_final);
    return 0;
}
