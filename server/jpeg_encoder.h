#pragma once
// JPEG encoding of RGB pictures with libjpeg-turbo.
#include <memory>

#include "proto/bytes.h"
#include "server/image.h"

namespace qs::server {

class JpegEncoder {
public:
    JpegEncoder();  // throws std::runtime_error when libjpeg-turbo cannot start
    // Throws std::runtime_error when encoding fails.
    proto::Bytes Encode(const Image& image, int quality = 80);

private:
    struct Destroy {
        void operator()(void* handle) const;
    };
    std::unique_ptr<void, Destroy> m_handle;
};

}  // namespace qs::server
