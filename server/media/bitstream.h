#pragma once
// Small readers of coded video that the sources need without a decoder.
#include <optional>

#include "proto/bytes.h"
#include "proto/messages.h"

namespace qs::server {

// The parameter sets (H.264: SPS, PPS; H.265: VPS, SPS, PPS) found in Annex B
// data, each behind a four-byte start code, in the order they came. Empty
// when there are none or for other codecs.
proto::Bytes AnnexBParameterSets(proto::Codec codec, const proto::Bytes& annex_b);

// True when `annex_b` holds a sequence parameter set of `codec`.
bool HasSequenceParameterSet(proto::Codec codec, const proto::Bytes& annex_b);

struct PictureSize {
    int width = 0;
    int height = 0;
};

// The size in a JPEG picture's frame header (SOFn), if it has one.
std::optional<PictureSize> JpegPictureSize(const proto::Bytes& jpeg);

}  // namespace qs::server
