#include "server/media/bitstream.h"

#include <vector>

namespace qs::server {
namespace {

struct NalUnit {
    size_t begin = 0;  // first byte after the start code
    size_t end = 0;
};

// Where the next start code (00 00 01) at or after `from` begins; the end if none.
size_t NextStartCode(const proto::Bytes& b, size_t from) {
    for (size_t k = from; k + 2 < b.size(); ++k) {
        if (b[k] == 0 && b[k + 1] == 0 && b[k + 2] == 1) return k;
    }
    return b.size();
}

std::vector<NalUnit> SplitAnnexB(const proto::Bytes& b) {
    std::vector<NalUnit> units;
    for (size_t start = NextStartCode(b, 0); start < b.size();) {
        const size_t begin = start + 3;
        const size_t next = NextStartCode(b, begin);
        size_t end = next;
        while (end > begin && b[end - 1] == 0) --end;  // the zero of a four-byte start code
        if (end > begin) units.push_back({begin, end});
        start = next;
    }
    return units;
}

enum class NalRole { kSequence, kOtherParameterSet, kOther };

NalRole RoleOf(proto::Codec codec, uint8_t header) {
    if (codec == proto::Codec::kH264) {
        const int type = header & 0x1f;
        if (type == 7) return NalRole::kSequence;
        if (type == 8) return NalRole::kOtherParameterSet;
    } else if (codec == proto::Codec::kH265) {
        const int type = (header >> 1) & 0x3f;
        if (type == 33) return NalRole::kSequence;
        if (type == 32 || type == 34) return NalRole::kOtherParameterSet;
    }
    return NalRole::kOther;
}

}  // namespace

proto::Bytes AnnexBParameterSets(proto::Codec codec, const proto::Bytes& annex_b) {
    proto::Bytes out;
    for (const NalUnit& u : SplitAnnexB(annex_b)) {
        if (RoleOf(codec, annex_b[u.begin]) == NalRole::kOther) continue;
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), annex_b.begin() + static_cast<std::ptrdiff_t>(u.begin),
                   annex_b.begin() + static_cast<std::ptrdiff_t>(u.end));
    }
    return out;
}

bool HasSequenceParameterSet(proto::Codec codec, const proto::Bytes& annex_b) {
    for (const NalUnit& u : SplitAnnexB(annex_b)) {
        if (RoleOf(codec, annex_b[u.begin]) == NalRole::kSequence) return true;
    }
    return false;
}

std::optional<PictureSize> JpegPictureSize(const proto::Bytes& jpeg) {
    if (jpeg.size() < 4 || jpeg[0] != 0xff || jpeg[1] != 0xd8) return std::nullopt;
    size_t i = 2;
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xff) {
        const uint8_t marker = jpeg[i + 1];
        const size_t length = (size_t{jpeg[i + 2]} << 8) | jpeg[i + 3];
        // SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
        const bool frame_header =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame_header && i + 9 <= jpeg.size()) {
            return PictureSize{(jpeg[i + 7] << 8) | jpeg[i + 8], (jpeg[i + 5] << 8) | jpeg[i + 6]};
        }
        if (marker == 0xda) break;  // scan data follows: no frame header came before it
        i += 2 + length;
    }
    return std::nullopt;
}

}  // namespace qs::server
