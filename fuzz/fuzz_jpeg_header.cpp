// A frame's JPEG as a hostile server could send it: the header check that
// guards every allocation, then a decode at the smallest scale (at most
// 1024 x 1024 after the check), as a small tile would ask for.
#include "qsapi/core/jpeg_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static qsapi::JpegDecoder decoder;
    qsapi::JpegInfo info;
    if (decoder.ReadHeader(data, size, info) != qsapi::DecodeError::kNone) return 0;
    qsapi::Image image;
    decoder.Decode(data, size, 1, 1, image);
    return 0;
}
