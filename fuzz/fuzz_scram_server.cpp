// The server's half of a login fed what a hostile client could send: the
// client-first message, a newline, then the client-final message. Only the
// known user may ever be let in.
#include <cstdlib>

#include "fuzz/fuzz_scram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qs::fuzz;
    const auto [client_first, client_final] = SplitInput(data, size);
    qs::proto::ScramServer server = MakeServer();
    if (!server.ServerFirst(client_first).Ok()) return 0;
    if (server.ServerFinal(client_final).Ok() && server.User() != kUser) std::abort();
    return 0;
}
