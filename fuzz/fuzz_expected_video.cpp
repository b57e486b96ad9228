// What a hostile server sends after the login, judged as the library's
// session judges it: the byte stream is decoded message by message, each
// answer taken as the answer to the request it fits, each frame, stream
// configuration and end of search checked, credit granted as the session grants it. The session ends
// the connection at the first breach, so the run stops there. Whatever the
// bytes, the library never takes more search frames than it granted credit
// for or than the search announced.
#include <cstdlib>
#include <variant>

#include "proto/codec.h"
#include "qsapi/core/expected_video.h"

namespace {

using namespace qs::proto;

// The request an answer fits: the camera list, a search of every camera,
// or live video of every camera.
Message RequestFor(const Message& answer, const std::vector<int32_t>& cameras) {
    if (std::holds_alternative<CameraList>(answer)) return ListCameras{};
    if (std::holds_alternative<SearchStarted>(answer)) return StartSearch{0, 0, cameras};
    return StartLive{cameras};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qsapi::ExpectedVideo expected;
    expected.Reset();
    std::vector<int32_t> cameras;
    uint32_t total = 0, granted = 0, taken = 0;
    bool searching = false;
    for (size_t pos = 0; pos < size;) {
        const DecodeResult result = Decode(data + pos, size - pos);
        if (result.status != DecodeStatus::kMessage) break;
        pos += result.consumed;
        const Message& m = result.message;
        bool ok = true;
        if (const auto* frame = std::get_if<Frame>(&m)) {
            ok = expected.TakeFrame(*frame);
            if (ok && frame->kind == FrameKind::kSearch) ++taken;
        } else if (const auto* config = std::get_if<StreamConfig>(&m)) {
            ok = expected.TakeStreamConfig(*config);
        } else if (std::holds_alternative<SearchDone>(m)) {
            ok = expected.TakeSearchDone();
        } else if (std::holds_alternative<CameraList>(m) ||
                   std::holds_alternative<SearchStarted>(m) || std::holds_alternative<Ok>(m)) {
            ok = expected.Answered(RequestFor(m, cameras), m);
            if (const auto* list = std::get_if<CameraList>(&m)) {
                cameras.clear();
                for (const CameraInfo& c : list->cameras) cameras.push_back(c.id);
            }
            if (const auto* started = std::get_if<SearchStarted>(&m); started && ok) {
                searching = true;
                total = started->total;
                granted = taken = 0;
            } else if (std::holds_alternative<Ok>(m)) {
                searching = false;
            }
        }
        if (!ok) break;
        granted += expected.CreditToGrant();
        if (searching && (taken > granted || taken > total || granted > total)) std::abort();
    }
    return 0;
}
