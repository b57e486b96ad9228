#pragma once
// What video the server may send on one connection, as its answers set it
// up: live frames of the cameras subscribed, search frames in index order
// within the credit granted and the total announced, each one JPEG picture
// of its camera's size. Whatever else comes breaks the protocol, and the
// session ends the connection, so a hostile server cannot make the library
// grow or work without bound.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "proto/messages.h"
#include "qsapi/core/jpeg_decoder.h"

namespace qsapi {

namespace proto = qs::proto;

class ExpectedVideo {
public:
    // A new connection: nothing may come until answers set it up.
    void Reset();
    // The answer to a request came; false when it breaks the protocol.
    bool Answered(const proto::Message& request, const proto::Message& answer);
    // Each false when the message breaks the protocol.
    bool TakeFrame(const proto::Frame& frame);
    bool TakeSearchDone();
    // The credit to grant now to keep the search's window open, counted as
    // granted; 0 when none is due.
    uint32_t CreditToGrant();

private:
    struct Size {
        int width, height;
    };
    struct Search {
        uint32_t total = 0;
        uint32_t received = 0;
        uint32_t granted = 0;
    };
    bool IsPictureOf(const proto::Frame& frame);
    bool TakeSearchFrame(const proto::Frame& frame);

    std::map<int32_t, Size> m_cameras;
    std::vector<int32_t> m_live;
    std::optional<Search> m_search;
    JpegDecoder m_decoder;
};

}  // namespace qsapi
