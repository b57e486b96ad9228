/*
 * Picks, for each tile, a camera's sub or main stream by the size its picture is drawn at in the
 * grid that ChooseGrid, TileRect and FitRect give for the shown area. LiveStreams keeps tiles,
 * cameras and sizes from Start. It reduces per-tile choices to one per camera, with main winning,
 * so that Resized yields streams only when some camera's choice changed.
 */
#include "qsapi/core/stream_choice.h"

#include <algorithm>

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
        // A camera with no known main size is fitted as if it had the layout shape.
        const Rect shown = FitRect(c.mainWidth > 0 ? c.mainWidth : pictureWidth,
                                   c.mainHeight > 0 ? c.mainHeight : pictureHeight, tile);
        // Sub is chosen only when both of its sides cover the fitted picture. For example, a
        // picture fitted to 640x360 takes a 704x480 sub stream, while one fitted to 800x450 takes
        // main, since 800 > 704.
        const bool subEnough = c.subWidth > 0 && c.subHeight > 0 && shown.width <= c.subWidth &&
                               shown.height <= c.subHeight;
        streams.push_back(subEnough ? proto::Stream::kSub : proto::Stream::kMain);
    }
    return streams;
}

std::vector<proto::Stream> LiveStreams::Start(std::vector<int32_t> tiles,
                                              std::vector<int32_t> cameras,
                                              std::vector<StreamSizes> sizes, int width,
                                              int height) {
    m_tiles = std::move(tiles);
    m_cameras = std::move(cameras);
    m_sizes = std::move(sizes);
    // The choice is kept so Resized can compare against it.
    m_streams = Choose(width, height);
    return m_streams;
}

std::optional<std::vector<proto::Stream>> LiveStreams::Resized(int width, int height) {
    std::vector<proto::Stream> streams = Choose(width, height);
    // An unchanged choice asks for nothing, since a request restarts the video at a keyframe.
    if (streams == m_streams) return std::nullopt;
    m_streams = streams;
    return streams;
}

std::vector<proto::Stream> LiveStreams::Choose(int width, int height) const {
    const std::vector<proto::Stream> perTile = ChooseStreams(m_sizes, width, height);
    // A camera shown in several tiles gets the stream its largest one needs.
    std::vector<proto::Stream> streams(m_cameras.size(), proto::Stream::kSub);
    for (size_t i = 0; i < m_tiles.size(); ++i) {
        const auto at = std::find(m_cameras.begin(), m_cameras.end(), m_tiles[i]);
        if (perTile[i] == proto::Stream::kMain)
            streams[size_t(at - m_cameras.begin())] = proto::Stream::kMain;
    }
    return streams;
}

}  // namespace qsapi
