/*
 * ReadHeader checks a JPEG through TurboJPEG's header read and rejects a side above kMaxJpegSide.
 * Decode reads the header first, then picks the smallest DCT scale that still covers the requested
 * minimum. It decompresses into the caller's Image as BGRX, reusing the Image's pixels when its
 * size already matches.
 */
#include "qsapi/core/jpeg_decoder.h"

#include <turbojpeg.h>

#include <climits>

namespace qsapi {
namespace {

// Smallest first: the first that covers the target wins.
constexpr tjscalingfactor kScales[] = {{1, 8}, {1, 4}, {1, 2}, {1, 1}};

}  // namespace

JpegInfo ScaledSizeFor(int width, int height, int minWidth, int minHeight) {
    for (const tjscalingfactor& s : kScales) {
        const int w = TJSCALED(width, s), h = TJSCALED(height, s);
        // For 1920x1080 with a minimum of 400x300, 1/8 gives 240x135 and 1/4 gives 480x270,
        // neither enough, while 1/2 gives 960x540 and wins.
        if (w >= minWidth && h >= minHeight) return {w, h};
    }
    // When even full size is below the minimum, the picture stays at full size.
    return {width, height};
}

size_t MaxJpegSize(int width, int height) {
    // 4:4:4 needs the largest buffer of the subsamplings, so this bounds any JPEG of that size.
    return size_t(tjBufSize(width, height, TJSAMP_444));
}

JpegDecoder::JpegDecoder() : m_handle(tjInitDecompress()) {}

JpegDecoder::~JpegDecoder() {
    if (m_handle) tjDestroy(m_handle);
}

DecodeError JpegDecoder::ReadHeader(const uint8_t* data, size_t size, JpegInfo& info) {
    // The library takes the length as unsigned long, so a larger size could not be passed.
    if (!m_handle || !data || size == 0 || size > ULONG_MAX) return DecodeError::kBadHeader;
    int subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(m_handle, data, static_cast<unsigned long>(size), &info.width,
                            &info.height, &subsampling, &colorspace) != 0)
        return DecodeError::kBadHeader;
    if (info.width <= 0 || info.height <= 0) return DecodeError::kBadHeader;
    if (info.width > kMaxJpegSide || info.height > kMaxJpegSide) return DecodeError::kTooLarge;
    return DecodeError::kNone;
}

DecodeError JpegDecoder::Decode(const uint8_t* data, size_t size, int minWidth, int minHeight,
                                Image& out) {
    JpegInfo info;
    if (const DecodeError e = ReadHeader(data, size, info); e != DecodeError::kNone) return e;
    const JpegInfo scaled = ScaledSizeFor(info.width, info.height, minWidth, minHeight);
    // Reallocates only on a size change, so repeated decodes at one size reuse the buffer.
    if (out.width != scaled.width || out.height != scaled.height)
        out = Image(scaled.width, scaled.height);
    // Only a fatal error fails; after a non-fatal one the picture is returned as kNone even if
    // part of it is damaged.
    if (tjDecompress2(m_handle, data, static_cast<unsigned long>(size),
                      reinterpret_cast<unsigned char*>(out.pixels.data()), scaled.width,
                      scaled.width * 4, scaled.height, TJPF_BGRX, TJFLAG_FASTDCT) != 0 &&
        tjGetErrorCode(m_handle) == TJERR_FATAL)
        return DecodeError::kCorrupt;
    return DecodeError::kNone;
}

}  // namespace qsapi
