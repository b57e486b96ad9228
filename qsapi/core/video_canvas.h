#pragma once
// The picture of the video window, composed without any GUI: one tile per
// entry of the camera list (a camera listed twice has two tiles showing the
// same frames) in the grid that shows the pictures largest, each camera's
// latest JPEG decoded at the scale it is shown and fitted into its tile with
// its aspect kept, with a small label of the camera's name and state. Only
// tiles that changed are drawn again; the window blits the whole picture at
// once.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qsapi/core/grid_layout.h"
#include "qsapi/core/image.h"
#include "qsapi/core/jpeg_decoder.h"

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
    // Sets the state of each of the camera's tiles.
    void SetState(int32_t cameraId, TileState state);
    // Sets every tile's state.
    void SetAllStates(TileState state);
    // Live tiles that have had no frame for kStaleAfterMs go to kNoFrames.
    void CheckStale(int64_t nowMs);

    // Draws the tiles that changed; true when the picture changed.
    bool Render();
    bool NeedsRender() const;
    const Image& Picture() const { return m_picture; }
    int TileCount() const { return int(m_tiles.size()); }
    TileState StateOf(int32_t cameraId) const;

private:
    struct Tile {
        CameraTitle camera;
        TileState state = TileState::kNoFrames;
        Jpeg jpeg;
        JpegInfo picture;  // the jpeg's size; 0 x 0 for none or a broken one
        int64_t lastFrameMs = 0;
        Image label;
        bool labelValid = false;
        bool dirty = true;
    };
    // The first tile of the camera; a camera given twice has a tile for each time.
    const Tile* Find(int32_t cameraId) const;
    void SetTileState(Tile& tile, TileState state);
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
    bool m_cleared = true;
};

}  // namespace qsapi
