#pragma once
// A synthetic camera's pictures, drawn once by the server's scene code, so that the benchmarks
// replay the same frames to every viewer.
#include <vector>

#include "proto/codec.h"

namespace bench {

// `count` JPEG pictures of a width x height camera at fps, in time order from now.
std::vector<qs::proto::Bytes> CameraPictures(int width, int height, int fps, int count);

}  // namespace bench
