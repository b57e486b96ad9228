#include "qsapi/core/stream_choice.h"

#include "qsapi/core/grid_layout.h"

namespace qsapi {
namespace {

// The grid is chosen for this shape when no camera says its own.
constexpr int kUsualWidth = 4, kUsualHeight = 3;

}  // namespace

std::vector<proto::Stream> ChooseStreams(const std::vector<StreamSizes>& cameras, int width,
                                         int height) {
    // The window lays the grid out for the first picture size it knows.
    int pictureWidth = kUsualWidth, pictureHeight = kUsualHeight;
    for (const StreamSizes& c : cameras) {
        if (c.mainWidth > 0 && c.mainHeight > 0) {
            pictureWidth = c.mainWidth;
            pictureHeight = c.mainHeight;
            break;
        }
    }
    const int count = int(cameras.size());
    const Grid grid = ChooseGrid(count, width, height, pictureWidth, pictureHeight);
    std::vector<proto::Stream> streams;
    for (int i = 0; i < count; ++i) {
        const StreamSizes& c = cameras[size_t(i)];
        const Rect tile = TileRect(i, grid, width, height);
        const Rect shown = FitRect(c.mainWidth > 0 ? c.mainWidth : pictureWidth,
                                   c.mainHeight > 0 ? c.mainHeight : pictureHeight, tile);
        const bool subEnough = c.subWidth > 0 && c.subHeight > 0 && shown.width <= c.subWidth &&
                               shown.height <= c.subHeight;
        streams.push_back(subEnough ? proto::Stream::kSub : proto::Stream::kMain);
    }
    return streams;
}

}  // namespace qsapi
