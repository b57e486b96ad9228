/*
 * Keeps one libjpeg-turbo compressor handle, freed by Destroy with the encoder, and turns RGB
 * Images into JPEG bytes with 4:2:0 chroma subsampling.
 */
#include "server/jpeg_encoder.h"

#include <turbojpeg.h>

#include <stdexcept>

namespace qs::server {

void JpegEncoder::Destroy::operator()(void* handle) const {
    tjDestroy(handle);
}

JpegEncoder::JpegEncoder() : m_handle(tjInitCompress()) {
    if (!m_handle) throw std::runtime_error("tjInitCompress failed");
}

proto::Bytes JpegEncoder::Encode(const Image& image, int quality) {
    // A buffer of the worst-case size, so that libjpeg-turbo never reallocates it.
    proto::Bytes out(tjBufSize(image.width, image.height, TJSAMP_420));
    unsigned char* buffer = out.data();
    unsigned long size = out.size();
    // A pitch of 0 lets libjpeg-turbo take each row as width * 3 bytes, which matches Image's
    // layout.
    if (tjCompress2(m_handle.get(), image.rgb.data(), image.width, 0, image.height, TJPF_RGB,
                    &buffer, &size, TJSAMP_420, quality, TJFLAG_NOREALLOC) != 0) {
        throw std::runtime_error(std::string("JPEG encoding failed: ") +
                                 tjGetErrorStr2(m_handle.get()));
    }
    // Trims the worst-case buffer to the bytes actually written.
    out.resize(size);
    return out;
}

}  // namespace qs::server
