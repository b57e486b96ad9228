#pragma once
// The picture of the video window, composed without any GUI: one tile per
// entry of the camera list (a camera listed twice has two tiles showing the
// same frames) in the grid that shows the pictures largest, each camera's
// latest picture fitted into its tile with its aspect kept, with a small
// label of the camera's name and state. A camera's latest JPEG is decoded
// only when drawn, at the scale it is shown; an H.264 or H.265 camera has a
// decoder that takes every frame as it arrives. A frame that comes before
// the tile's last one was drawn waits for the next render, so that frames
// arriving together are each shown; a newer one replaces it, so a tile is
// never more than one render behind. Only tiles that changed are drawn
// again; the window blits what they cover.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qsapi/core/grid_layout.h"
#include "qsapi/core/image.h"
#include "qsapi/core/jpeg_decoder.h"
#include "qsapi/core/picture_scaler.h"
#include "qsapi/core/video_decoder.h"

namespace qsapi {

// kRecorded: showing a search's frames, which never go stale.
enum class TileState { kNoFrames, kLive, kRecorded, kLost, kReconnecting };

const char* TileStateText(TileState state);

// Live tiles without a frame for this long show "no frames".
constexpr int64_t kStaleAfterMs = 3000;

using Jpeg = std::shared_ptr<const std::vector<uint8_t>>;

struct CameraTitle {
    int32_t id = 0;
    std::string name;
};

class VideoCanvas {
public:
    // Draws a label's text into a small picture; the canvas caches it.
    using LabelRenderer = std::function<Image(const std::string& text)>;

    explicit VideoCanvas(LabelRenderer labels);

    void SetSize(int width, int height);
    // The part of the picture from its top left that the user sees, where
    // the tiles go; the rest stays black. All of it unless told otherwise.
    void SetShownSize(int width, int height);
    // The cameras shown, in tile order; tiles of cameras still shown keep their picture.
    void SetCameras(const std::vector<CameraTitle>& cameras);
    // Takes the camera's next frame, live or recorded, into each of its
    // tiles; false when the camera has no tile.
    bool SetFrame(int32_t cameraId, Jpeg jpeg, int64_t nowMs, TileState shownAs = TileState::kLive);
    // The camera's H.264 or H.265 stream from its next frame on: its codec
    // and parameter sets in Annex B. False when the camera has no tile or
    // the stream cannot be decoded.
    bool SetStream(int32_t cameraId, qs::proto::Codec codec, const uint8_t* config, size_t size);
    // Decodes the camera's next frame of its stream now; a picture that
    // comes out goes to each of its tiles. False when none came out.
    bool SetVideoFrame(int32_t cameraId, const uint8_t* data, size_t size, bool keyframe,
                       int64_t nowMs, TileState shownAs = TileState::kLive);
    // Takes a picture decoded elsewhere (a search's frame) into each of the
    // camera's tiles; best at the size DrawnSize gives for its source.
    bool SetPicture(int32_t cameraId, std::shared_ptr<const Image> picture, int64_t nowMs,
                    TileState shownAs);
    // The size a picture of width x height is drawn at in the camera's first
    // tile as the tiles stand at the last render; 0 x 0 for none.
    JpegInfo DrawnSize(int32_t cameraId, int width, int height) const;
    // Sets the state of each of the camera's tiles.
    void SetState(int32_t cameraId, TileState state);
    // Sets every tile's state.
    void SetAllStates(TileState state);
    // Live tiles that have had no frame for kStaleAfterMs go to kNoFrames.
    void CheckStale(int64_t nowMs);

    // Draws the tiles that changed; true when the picture changed.
    bool Render();
    bool NeedsRender() const;
    // The parts of the picture that the last Render changed.
    const std::vector<Rect>& ChangedAreas() const { return m_changed; }
    // Camera pictures drawn into tiles so far: the frames shown.
    int PicturesDrawn() const { return m_picturesDrawn; }
    const Image& Picture() const { return m_picture; }
    int TileCount() const { return int(m_tiles.size()); }
    TileState StateOf(int32_t cameraId) const;

private:
    // A frame of a tile: at most one of a JPEG, a decoded video picture, or
    // a picture decoded elsewhere.
    struct Content {
        Jpeg jpeg;
        VideoPicture video;
        std::shared_ptr<const Image> decoded;
        bool Empty() const { return !jpeg && !video && !decoded; }
    };
    struct Tile {
        CameraTitle camera;
        TileState state = TileState::kNoFrames;
        Content shown;
        bool shownDrawn = true;
        // `shown` is in the picture already, drawn as it was decoded while
        // still in the cache; the render only shows it.
        bool drawnEarly = false;
        Content next;      // came while `shown` waited to be drawn
        JpegInfo picture;  // the size of `shown`; 0 x 0 for none or a broken one
        int64_t lastFrameMs = 0;
        Image label;
        bool labelValid = false;
        bool dirty = true;
    };
    struct VideoCamera {
        VideoDecoder decoder;
        PictureScaler scaler;
    };
    // The first tile of the camera; a camera given twice has a tile for each time.
    const Tile* Find(int32_t cameraId) const;
    void SetTileState(Tile& tile, TileState state);
    // Each of the camera's tiles takes its next frame; false when it has no tile.
    bool TakeFrame(int32_t cameraId, const Content& content, int64_t nowMs, TileState shownAs);
    // A tile whose frame was drawn takes the one that waited, if any.
    void ShowWaitingFrame(Tile& tile);
    // Draws a new video picture at once where the tile's last one was; a
    // tile whose place or label may have changed waits for the render.
    void DrawEarly(Tile& tile, int index);
    int TileIndexOf(int32_t cameraId) const;
    JpegInfo PictureSizeOf(const Tile& tile);
    void DrawPicture(const Tile& tile, const Rect& fit);
    // The sizes of the pictures about to be drawn, which the grid depends on.
    void ReadPictureSizes();
    // The picture size the grid is chosen for: the first known one.
    JpegInfo LayoutPicture() const;
    // Chooses the grid again; a new one redraws every tile.
    void ArrangeTiles();
    // The picture's shown part: the tiles' room.
    int ShownWidth() const { return std::min(m_picture.width, m_shownWidth); }
    int ShownHeight() const { return std::min(m_picture.height, m_shownHeight); }
    void DrawTile(Tile& tile, const Rect& rect);
    void DrawLabel(Tile& tile, const Rect& rect);
    void MarkAllDirty();

    LabelRenderer m_labels;
    std::vector<Tile> m_tiles;
    Grid m_grid;
    int m_shownWidth = INT_MAX;
    int m_shownHeight = INT_MAX;
    Image m_picture;
    Image m_decoded;
    JpegDecoder m_decoder;
    int m_picturesDrawn = 0;
    // The H.264 and H.265 cameras' decoders: for cameras with tiles only.
    std::map<int32_t, std::unique_ptr<VideoCamera>> m_videoCameras;
    std::vector<Rect> m_changed;
    bool m_cleared = true;
};

}  // namespace qsapi
