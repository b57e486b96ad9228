#pragma once
// JPEG decoding at the scale a picture is shown: libjpeg-turbo decodes at
// 1/1, 1/2, 1/4 or 1/8 for a fraction of the full cost, so each frame is
// decoded at the smallest of those that still covers its target size.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "qsapi/core/image.h"

namespace qsapi {

// Frames larger than this on either side are refused before any allocation.
constexpr int kMaxJpegSide = 8192;

enum class DecodeError { kNone, kBadHeader, kTooLarge, kCorrupt };

struct JpegInfo {
    int width = 0;
    int height = 0;
};

class JpegDecoder {
public:
    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // Reads and checks the frame's dimensions only.
    DecodeError ReadHeader(const uint8_t* data, size_t size, JpegInfo& info);

    // Decodes into out at the smallest scale whose result is at least
    // minWidth x minHeight (or at full size when none is).
    DecodeError Decode(const uint8_t* data, size_t size, int minWidth, int minHeight, Image& out);

private:
    void* m_handle;
};

// The most bytes a baseline JPEG of width x height can take: libjpeg-turbo's
// worst case, with no chroma subsampling.
size_t MaxJpegSize(int width, int height);

// The decoded size the decoder picks for a width x height frame.
JpegInfo ScaledSizeFor(int width, int height, int minWidth, int minHeight);

}  // namespace qsapi
