#pragma once
// Real H.264 and H.265 streams for tests, encoded by the ffmpeg program
// from pictures whose colours say each frame's number: the left quarters
// are greys for its ones and tens digits, the right ones fixed colours.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "elf_fixture.h"
#include "jpeg_fixture.h"
#include "proto/messages.h"
#include "qsapi/core/image.h"

namespace qstest {

constexpr uint32_t kTopRight = 0xc83232;
constexpr uint32_t kBottomRight = 0x3232c8;

inline int DigitGrey(int digit) {
    return 24 + 22 * digit;
}

// Frame n's picture as packed RGB.
inline void AppendPattern(int n, int width, int height, std::string& rgb) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool bottom = y >= height / 2;
            uint32_t c = bottom ? kBottomRight : kTopRight;
            if (x < width / 2) {
                const int grey = DigitGrey(bottom ? n / 10 % 10 : n % 10);
                c = uint32_t(grey) * 0x010101;
            }
            rgb += char(c >> 16);
            rgb += char(c >> 8);
            rgb += char(c);
        }
}

// The frame number that a decoded picture's colours say, or -1 when its
// left quarters are not digit greys.
inline int FrameNumberOf(const qsapi::Image& picture) {
    const auto digit = [&](int y) {
        const uint32_t p = picture.At(picture.width / 4, y);
        const int grey = int((p >> 8) & 0xff);
        const int d = (grey - DigitGrey(0) + 11) / 22;
        return d >= 0 && d <= 9 && Near(p, uint32_t(DigitGrey(d)) * 0x010101, 8) ? d : -1;
    };
    const int ones = digit(picture.height / 4), tens = digit(picture.height * 3 / 4);
    return ones < 0 || tens < 0 ? -1 : tens * 10 + ones;
}

// Whether the picture's right quarters have the pattern's colours.
inline bool RightQuartersMatch(const qsapi::Image& picture) {
    const int x = picture.width * 3 / 4;
    return Near(picture.At(x, picture.height / 4), kTopRight, 12) &&
           Near(picture.At(x, picture.height * 3 / 4), kBottomRight, 12);
}

struct AccessUnit {
    std::vector<uint8_t> data;  // Annex B, without parameter sets
    bool keyframe = false;
};

struct EncodedStream {
    qs::proto::Codec codec = qs::proto::Codec::kH264;
    std::vector<uint8_t> config;  // the parameter sets, Annex B
    std::vector<AccessUnit> units;
};

// Splits an Annex B stream into NAL units, each with its start code.
inline std::vector<std::vector<uint8_t>> SplitNals(const std::vector<uint8_t>& stream) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            starts.push_back(i > 0 && stream[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    std::vector<std::vector<uint8_t>> nals;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
        nals.emplace_back(stream.begin() + long(starts[k]), stream.begin() + long(end));
    }
    return nals;
}

inline int NalType(const std::vector<uint8_t>& nal, qs::proto::Codec codec) {
    const size_t header = nal[2] == 1 ? 3 : 4;
    if (nal.size() <= header) return -1;
    return codec == qs::proto::Codec::kH265 ? (nal[header] >> 1) & 0x3f : nal[header] & 0x1f;
}

// Encodes `count` pattern frames at 25 fps with a keyframe every `interval`
// and up to `bFrames` B-frames in a row, each access unit led by a delimiter
// that marks where it starts. The parameter sets go to `config` only, as a camera's stream
// format gives them.
inline EncodedStream EncodePattern(const TempDir& dir, qs::proto::Codec codec, int count,
                                   int interval, int width = 320, int height = 240,
                                   int bFrames = 0) {
    const bool h265 = codec == qs::proto::Codec::kH265;
    std::string rgb;
    for (int n = 0; n < count; ++n) AppendPattern(n, width, height, rgb);
    WriteFile(dir.File("in.rgb"), rgb);
    const std::string gop = "keyint=" + std::to_string(interval) +
                            ":min-keyint=" + std::to_string(interval) +
                            ":scenecut=0:aud=1:bframes=" + std::to_string(bFrames);
    const std::string out = dir.File(h265 ? "out.hevc" : "out.h264");
    const std::string command =
        "ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s " + std::to_string(width) + "x" +
        std::to_string(height) + " -r 25 -i '" + dir.File("in.rgb") + "' -pix_fmt yuv420p " +
        (h265 ? "-c:v libx265 -crf 12 -x265-params " + gop + ":log-level=error -f hevc '"
              : "-c:v libx264 -crf 12 -x264-params " + gop + " -f h264 '") +
        out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream file(out, std::ios::binary);
    const std::vector<uint8_t> stream{std::istreambuf_iterator<char>(file), {}};

    EncodedStream encoded;
    encoded.codec = codec;
    const int delimiter = h265 ? 35 : 9;
    for (const std::vector<uint8_t>& nal : SplitNals(stream)) {
        const int type = NalType(nal, codec);
        const bool parameterSet = h265 ? type >= 32 && type <= 34 : type == 7 || type == 8;
        const bool keyframe = h265 ? type >= 16 && type <= 21 : type == 5;
        if (type == delimiter) encoded.units.emplace_back();
        if (encoded.units.empty()) continue;
        std::vector<uint8_t>& target = parameterSet ? encoded.config : encoded.units.back().data;
        if (parameterSet && encoded.units.size() > 1) continue;  // repeats of the first ones
        target.insert(target.end(), nal.begin(), nal.end());
        encoded.units.back().keyframe |= keyframe;
    }
    EXPECT_EQ(int(encoded.units.size()), count);
    return encoded;
}

}  // namespace qstest
