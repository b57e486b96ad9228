#pragma once
// Which stream of each camera live video asks for: a camera's sub stream
// when its tile shows no more pixels than the sub stream has (this is what
// keeps grids of many cameras cheap to decode), its main stream otherwise.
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

}  // namespace qsapi
