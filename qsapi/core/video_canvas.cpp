/*
 * Composes the video window's picture from tiles, one per listed camera entry. Frames from
 * SetFrame, SetVideoFrame and SetPicture all go through TakeFrame into each tile of their camera;
 * a tile holds a shown frame and at most one waiting frame. Render reads the sizes of the frames
 * to draw, rechooses the grid, and redraws dirty tiles, recording their rectangles in m_changed,
 * or the whole picture after MarkAllDirty. A decoded video picture may be drawn at once by
 * DrawEarly when its tile and label are unchanged, after which Render only draws the label.
 */
#include "qsapi/core/video_canvas.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>

#include "qsapi/core/grid_layout.h"
#include "qsapi/core/scaler.h"

namespace qsapi {
namespace {

constexpr uint32_t kBackground = 0xff000000;
constexpr int kLabelMargin = 2;
// The grid is chosen for this shape until a picture shows the cameras' own.
constexpr JpegInfo kUsualPicture{4, 3};

}  // namespace

const char* TileStateText(TileState state) {
    switch (state) {
        case TileState::kNoFrames:
            return "no frames";
        case TileState::kLive:
            return "live";
        case TileState::kRecorded:
            return "recorded";
        case TileState::kLost:
            return "video lost";
        case TileState::kReconnecting:
            return "reconnecting";
    }
    // Reached only for a value outside the enum's named cases.
    return "";
}

VideoCanvas::VideoCanvas(LabelRenderer labels) : m_labels(std::move(labels)) {}

// A new size replaces the picture with one filled with the background colour and redraws
// everything; negative sizes count as 0.
void VideoCanvas::SetSize(int width, int height) {
    if (width == m_picture.width && height == m_picture.height) return;
    m_picture = Image(std::max(width, 0), std::max(height, 0), kBackground);
    MarkAllDirty();
}

void VideoCanvas::SetShownSize(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == m_shownWidth && height == m_shownHeight) return;
    m_shownWidth = width;
    m_shownHeight = height;
    MarkAllDirty();
}

// Tiles are rebuilt in the new order. A camera still shown copies its first old tile (frames,
// state, cached label), so each of its entries starts alike. Every label is rebuilt since names
// may change, and decoders of cameras no longer listed are dropped.
void VideoCanvas::SetCameras(const std::vector<CameraTitle>& cameras) {
    std::vector<Tile> tiles(cameras.size());
    for (size_t i = 0; i < cameras.size(); ++i) {
        if (const Tile* old = Find(cameras[i].id)) tiles[i] = *old;
        tiles[i].camera = cameras[i];
        tiles[i].labelValid = false;
    }
    m_tiles = std::move(tiles);
    for (auto camera = m_videoCameras.begin(); camera != m_videoCameras.end();)
        camera = Find(camera->first) ? std::next(camera) : m_videoCameras.erase(camera);
    MarkAllDirty();
}

bool VideoCanvas::SetFrame(int32_t cameraId, Jpeg jpeg, int64_t nowMs, TileState shownAs) {
    return TakeFrame(cameraId, Content{std::move(jpeg), nullptr, nullptr}, nowMs, shownAs);
}

// The decoder is made on a camera's first stream; a later call configures the same decoder again.
bool VideoCanvas::SetStream(int32_t cameraId, qs::proto::Codec codec, const uint8_t* config,
                            size_t size) {
    if (!Find(cameraId)) return false;
    std::unique_ptr<VideoCamera>& camera = m_videoCameras[cameraId];
    if (!camera) camera = std::make_unique<VideoCamera>();
    return camera->decoder.Configure(codec, config, size) == DecodeError::kNone;
}

bool VideoCanvas::SetVideoFrame(int32_t cameraId, const uint8_t* data, size_t size, bool keyframe,
                                int64_t nowMs, TileState shownAs) {
    const auto found = m_videoCameras.find(cameraId);
    if (found == m_videoCameras.end()) return false;
    VideoDecoder& decoder = found->second->decoder;
    bool shown = false;
    // A frame may give out no picture or several; each goes to the tiles, and the result is true
    // if any was taken.
    decoder.Decode(data, size, keyframe, 0, [&](int64_t) {
        const Content picture{nullptr, decoder.LatestPicture(), nullptr};
        shown = TakeFrame(cameraId, picture, nowMs, shownAs) || shown;
    });
    return shown;
}

bool VideoCanvas::SetPicture(int32_t cameraId, std::shared_ptr<const Image> picture, int64_t nowMs,
                             TileState shownAs) {
    return TakeFrame(cameraId, Content{nullptr, nullptr, std::move(picture)}, nowMs, shownAs);
}

// A tile whose shown frame was drawn takes the content as shown. Otherwise the content becomes
// `next`, replacing any frame already waiting, so at most one waits.
bool VideoCanvas::TakeFrame(int32_t cameraId, const Content& content, int64_t nowMs,
                            TileState shownAs) {
    bool taken = false;
    for (size_t i = 0; i < m_tiles.size(); ++i) {
        Tile& tile = m_tiles[i];
        if (tile.camera.id != cameraId) continue;
        tile.lastFrameMs = nowMs;
        tile.dirty = true;
        SetTileState(tile, shownAs);
        if (tile.shownDrawn) {
            tile.shown = content;
            tile.shownDrawn = false;
            // Only decoded video pictures may be drawn before the render.
            if (content.video) DrawEarly(tile, int(i));
        } else {
            tile.next = content;
        }
        taken = true;
    }
    return taken;
}

// Draws early only when no whole redraw is due, the label is cached and the picture is the size
// drawn last, so the tile rect and fit match the last render's grid. The render then need not draw
// the picture again.
void VideoCanvas::DrawEarly(Tile& tile, int index) {
    const JpegInfo size{tile.shown.video->width, tile.shown.video->height};
    if (m_cleared || m_picture.Empty() || !tile.labelValid || size.width != tile.picture.width ||
        size.height != tile.picture.height)
        return;
    const Rect rect = TileRect(index, m_grid, ShownWidth(), ShownHeight());
    const Rect fit = FitRect(size.width, size.height, rect);
    if (fit.width <= 0) return;
    DrawPicture(tile, fit);
    DrawLabel(tile, rect);
    tile.drawnEarly = true;
}

// The waiting frame becomes shown and marks the tile dirty, so NeedsRender stays true until the
// next render draws it.
void VideoCanvas::ShowWaitingFrame(Tile& tile) {
    if (tile.next.Empty()) return;
    tile.shown = std::move(tile.next);
    tile.next = {};
    tile.shownDrawn = false;
    tile.dirty = true;
}

// Uses the camera's first tile and the grid of the last render; a camera with no tile gives 0 x 0.
JpegInfo VideoCanvas::DrawnSize(int32_t cameraId, int width, int height) const {
    const int index = TileIndexOf(cameraId);
    if (index < 0) return {};
    const Rect fit = FitRect(width, height, TileRect(index, m_grid, ShownWidth(), ShownHeight()));
    return {fit.width, fit.height};
}

void VideoCanvas::SetState(int32_t cameraId, TileState state) {
    for (Tile& tile : m_tiles)
        if (tile.camera.id == cameraId) SetTileState(tile, state);
}

void VideoCanvas::SetAllStates(TileState state) {
    for (Tile& tile : m_tiles) SetTileState(tile, state);
}

// Recorded tiles are never touched. For example, a live tile whose last frame came at 10000 turns
// to no frames at a check at 13000.
void VideoCanvas::CheckStale(int64_t nowMs) {
    for (Tile& tile : m_tiles)
        if (tile.state == TileState::kLive && nowMs - tile.lastFrameMs >= kStaleAfterMs)
            SetTileState(tile, TileState::kNoFrames);
}

// A new state drops the cached label and any early drawing, so the render draws the whole tile
// afresh.
void VideoCanvas::SetTileState(Tile& tile, TileState state) {
    if (tile.state == state) return;
    tile.state = state;
    tile.labelValid = false;
    tile.drawnEarly = false;  // its label is to be drawn again, over a fresh tile
    tile.dirty = true;
}

TileState VideoCanvas::StateOf(int32_t cameraId) const {
    const Tile* tile = Find(cameraId);
    return tile ? tile->state : TileState::kNoFrames;
}

bool VideoCanvas::NeedsRender() const {
    if (m_cleared) return true;
    for (const Tile& tile : m_tiles)
        if (tile.dirty) return true;
    return false;
}

// Picture sizes are read before the grid is chosen, since the grid depends on the first known
// size. A grid change sets m_cleared, so the whole picture is redrawn in this same render.
bool VideoCanvas::Render() {
    if (m_picture.Empty() || !NeedsRender()) return false;
    ReadPictureSizes();
    ArrangeTiles();
    m_changed.clear();
    // A whole redraw reports one rectangle covering the picture instead of one per tile.
    const bool whole = m_cleared;
    if (whole) {
        const Rect all{0, 0, m_picture.width, m_picture.height};
        FillRect(m_picture, all, kBackground);
        m_changed.push_back(all);
    }
    m_cleared = false;
    for (size_t i = 0; i < m_tiles.size(); ++i) {
        Tile& tile = m_tiles[i];
        if (!tile.dirty) continue;
        const Rect rect = TileRect(int(i), m_grid, ShownWidth(), ShownHeight());
        // A tile drawn early already has its picture in place, so only its label is drawn over it.
        if (tile.drawnEarly && !whole)
            DrawLabel(tile, rect);
        else
            DrawTile(tile, rect);
        tile.drawnEarly = false;
        if (!whole) m_changed.push_back(rect);
        tile.dirty = false;
        tile.shownDrawn = true;
        ShowWaitingFrame(tile);
    }
    return true;
}

void VideoCanvas::ReadPictureSizes() {
    for (Tile& tile : m_tiles)
        if (tile.dirty) tile.picture = PictureSizeOf(tile);
}

// Sizes come from the frame itself; a JPEG only has its header read here. An unreadable one gives
// 0 x 0.
JpegInfo VideoCanvas::PictureSizeOf(const Tile& tile) {
    const Content& shown = tile.shown;
    if (shown.video) return {shown.video->width, shown.video->height};
    if (shown.decoded) return {shown.decoded->width, shown.decoded->height};
    JpegInfo size;
    const bool known = shown.jpeg && m_decoder.ReadHeader(shown.jpeg->data(), shown.jpeg->size(),
                                                          size) == DecodeError::kNone;
    return known ? size : JpegInfo{};
}

// The first tile in tile order with a known picture size, else 4:3.
JpegInfo VideoCanvas::LayoutPicture() const {
    for (const Tile& tile : m_tiles)
        if (tile.picture.width > 0) return tile.picture;
    return kUsualPicture;
}

void VideoCanvas::ArrangeTiles() {
    const JpegInfo shape = LayoutPicture();
    const Grid grid =
        ChooseGrid(TileCount(), ShownWidth(), ShownHeight(), shape.width, shape.height);
    // An unchanged grid keeps the tiles as they are; a new one redraws every tile.
    if (grid == m_grid) return;
    m_grid = grid;
    MarkAllDirty();
}

void VideoCanvas::DrawTile(Tile& tile, const Rect& rect) {
    FillRect(m_picture, rect, kBackground);
    const Rect fit = FitRect(tile.picture.width, tile.picture.height, rect);
    if (fit.width > 0) DrawPicture(tile, fit);
    DrawLabel(tile, rect);
}

// Video pictures go through the camera's scaler. A picture decoded elsewhere is copied when
// already at the fit size and scaled otherwise. A JPEG is decoded toward the fit size into
// m_decoded, then scaled. The counter rises only when a picture was drawn.
void VideoCanvas::DrawPicture(const Tile& tile, const Rect& fit) {
    const Content& shown = tile.shown;
    if (shown.video) {
        const auto camera = m_videoCameras.find(tile.camera.id);
        if (camera == m_videoCameras.end() ||
            !camera->second->scaler.Draw(*shown.video, m_picture, fit))
            return;
    } else if (shown.decoded) {
        if (shown.decoded->width == fit.width && shown.decoded->height == fit.height)
            CopyInto(*shown.decoded, m_picture, fit.x, fit.y);
        else
            ScaleInto(*shown.decoded, m_picture, fit);
    } else if (m_decoder.Decode(shown.jpeg->data(), shown.jpeg->size(), fit.width, fit.height,
                                m_decoded) == DecodeError::kNone) {
        ScaleInto(m_decoded, m_picture, fit);
    } else {
        return;
    }
    ++m_picturesDrawn;
}

void VideoCanvas::DrawLabel(Tile& tile, const Rect& rect) {
    // The label picture is rendered once and reused until a state or camera change invalidates it.
    if (!tile.labelValid && m_labels) {
        tile.label = m_labels(tile.camera.name + " - " + TileStateText(tile.state));
        tile.labelValid = true;
    }
    // A label that does not fit its tile would spill onto a neighbour.
    if (tile.label.Empty() || tile.label.width + 2 * kLabelMargin > rect.width ||
        tile.label.height + 2 * kLabelMargin > rect.height)
        return;
    // Top right: cameras tend to print their own name and time at the left and bottom.
    CopyInto(tile.label, m_picture, rect.x + rect.width - tile.label.width - kLabelMargin,
             rect.y + kLabelMargin);
}

const VideoCanvas::Tile* VideoCanvas::Find(int32_t cameraId) const {
    const int index = TileIndexOf(cameraId);
    return index < 0 ? nullptr : &m_tiles[size_t(index)];
}

// The first tile of the camera in tile order, or -1 when it has none.
int VideoCanvas::TileIndexOf(int32_t cameraId) const {
    for (size_t i = 0; i < m_tiles.size(); ++i)
        if (m_tiles[i].camera.id == cameraId) return int(i);
    return -1;
}

// m_cleared makes the next render fill the whole picture before drawing each tile.
void VideoCanvas::MarkAllDirty() {
    m_cleared = true;
    for (Tile& tile : m_tiles) tile.dirty = true;
}

}  // namespace qsapi
