#pragma once
// Which stream of each camera live video asks for: a camera's sub stream
// when its tile shows no more pixels than the sub stream has (this is what
// keeps grids of many cameras cheap to decode), its main stream otherwise.
#include <cstdint>
#include <optional>
#include <vector>

#include "proto/messages.h"

namespace qsapi {

namespace proto = qs::proto;

struct StreamSizes {
    int mainWidth = 0, mainHeight = 0;
    int subWidth = 0, subHeight = 0;  // 0 x 0: no sub stream
};

// One choice per camera, in tile order, for tiles laid out as the video
// window lays them out in a shown area of width x height.
std::vector<proto::Stream> ChooseStreams(const std::vector<StreamSizes>& cameras, int width,
                                         int height);

// The streams of live video, chosen when it starts and again when its tiles
// change size. Asking for streams restarts the cameras' video at a
// keyframe, so a new choice is worth a request only when it differs.
class LiveStreams {
public:
    // Live video in these tiles (a camera may have several), with each
    // tile's camera's sizes; gives the stream of each camera of `cameras`
    // (the tiles' cameras, each once).
    std::vector<proto::Stream> Start(std::vector<int32_t> tiles, std::vector<int32_t> cameras,
                                     std::vector<StreamSizes> sizes, int width, int height);
    // The tiles now share width x height: the streams to ask for, or none
    // when every camera keeps the one it has.
    std::optional<std::vector<proto::Stream>> Resized(int width, int height);
    const std::vector<int32_t>& Cameras() const { return m_cameras; }

private:
    std::vector<proto::Stream> Choose(int width, int height) const;

    std::vector<int32_t> m_tiles, m_cameras;
    std::vector<StreamSizes> m_sizes;
    std::vector<proto::Stream> m_streams;
};

}  // namespace qsapi
