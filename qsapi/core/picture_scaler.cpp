#include "qsapi/core/picture_scaler.h"

#include <algorithm>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "qsapi/core/jpeg_decoder.h"

namespace qsapi {
namespace {

// swscale's SIMD conversion writes whole groups of 16 pixels, past the end
// of a row of another width (seen: 21 pixels wide wrote 32).
constexpr int kWholeGroup = 16;
constexpr int kSpillRoom = 64;

bool IsFullRange(int format, int range) {
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
            return true;
        default:
            return range == AVCOL_RANGE_JPEG;
    }
}

// Full-range planes stay full range while scaled, so that the conversion
// reads them as the stream says they are.
AVPixelFormat ResizedFormat(bool fullRange) {
    return fullRange ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
}

}  // namespace

bool PictureScaler::Setup::operator==(const Setup& o) const {
    return fromWidth == o.fromWidth && fromHeight == o.fromHeight && fromFormat == o.fromFormat &&
           toWidth == o.toWidth && toHeight == o.toHeight && colorspace == o.colorspace &&
           fullRange == o.fullRange;
}

PictureScaler::PictureScaler() = default;

PictureScaler::~PictureScaler() {
    Free();
}

bool PictureScaler::Fail() {
    Free();
    return false;
}

void PictureScaler::Free() {
    sws_freeContext(m_resize);
    sws_freeContext(m_convert);
    av_frame_free(&m_resized);
    m_resize = m_convert = nullptr;
    m_setup = {};
}

bool PictureScaler::Draw(const AVFrame& picture, Image& target, const Rect& where) {
    if (!picture.data[0] || where.width <= 0 || where.height <= 0 || where.x < 0 || where.y < 0 ||
        where.x + where.width > target.width || where.y + where.height > target.height)
        return false;
    const bool fullRange = IsFullRange(picture.format, picture.color_range);
    if (!Prepare({picture.width, picture.height, picture.format, where.width, where.height,
                  picture.colorspace, fullRange}))
        return false;
    const AVFrame& converted = m_resize ? *m_resized : picture;
    if (m_resize)
        sws_scale(m_resize, picture.data, picture.linesize, 0, picture.height, m_resized->data,
                  m_resized->linesize);
    if (where.width % kWholeGroup == 0) {
        Convert(converted, &target.At(where.x, where.y), target.width);
        return true;
    }
    // The conversion would spill onto the tile's right neighbour: it goes
    // into a wider picture of its own, whose rows are then copied.
    const int padded = (where.width + kSpillRoom - 1) / kSpillRoom * kSpillRoom;
    if (m_padded.width != padded || m_padded.height != where.height)
        m_padded = Image(padded, where.height);
    Convert(converted, m_padded.pixels.data(), padded);
    for (int y = 0; y < where.height; ++y)
        std::copy_n(&m_padded.At(0, y), where.width, &target.At(where.x, where.y + y));
    return true;
}

void PictureScaler::Convert(const AVFrame& converted, uint32_t* into, int stridePixels) {
    uint8_t* const planes[4] = {reinterpret_cast<uint8_t*>(into)};
    const int strides[4] = {stridePixels * 4};
    sws_scale(m_convert, converted.data, converted.linesize, 0, converted.height, planes, strides);
}

bool PictureScaler::Prepare(const Setup& setup) {
    if (m_convert && setup == m_setup) return true;
    Free();
    const bool resize = setup.fromWidth != setup.toWidth || setup.fromHeight != setup.toHeight;
    const AVPixelFormat from = AVPixelFormat(setup.fromFormat);
    const AVPixelFormat converted = resize ? ResizedFormat(setup.fullRange) : from;
    if (resize) {
        // Fast bilinear: two taps across where bilinear takes four when
        // shrinking; a fifth cheaper for a grid's small tiles, alike to see.
        m_resize =
            sws_getContext(setup.fromWidth, setup.fromHeight, from, setup.toWidth, setup.toHeight,
                           converted, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        m_resized = av_frame_alloc();
        if (!m_resize || !m_resized) return Fail();
        m_resized->width = setup.toWidth;
        m_resized->height = setup.toHeight;
        m_resized->format = converted;
        if (av_frame_get_buffer(m_resized, 0) < 0) return Fail();
    }
    m_convert =
        sws_getContext(setup.toWidth, setup.toHeight, converted, setup.toWidth, setup.toHeight,
                       AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_convert) return Fail();
    // The stream says how its colours are coded: HD cameras mostly use BT.709.
    sws_setColorspaceDetails(m_convert, sws_getCoefficients(setup.colorspace), setup.fullRange,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    m_setup = setup;
    return true;
}

bool ScalePicture(PictureScaler& scaler, const AVFrame& picture, int width, int height,
                  Image& out) {
    if (width <= 0 || height <= 0 || width > kMaxJpegSide || height > kMaxJpegSide) return false;
    if (out.width != width || out.height != height) out = Image(width, height);
    return scaler.Draw(picture, out, {0, 0, width, height});
}

}  // namespace qsapi
