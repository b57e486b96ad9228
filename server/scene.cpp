/*
 * Draws the synthetic cameras' pictures. Tiles with hashed colours fill the scene, a vertical bar
 * sweeps across it and a ball circles it, all seen through a viewport, with the camera's name and
 * the UTC frame time as captions. The movers' positions depend only on the time and a per-camera
 * phase. SceneRenderer keeps the tile layer for one camera, size and viewport. Each Render copies
 * that layer, then draws the ball, the bar and the captions over the copy.
 */
#include "server/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>

#include "server/font.h"

namespace qs::server {
namespace {

constexpr int kTiles = 8;  // tiles across the scene, so that panning shows
constexpr double kBarPeriodMs = 4000;
constexpr double kBallPeriodMs = 6000;
constexpr double kBallRadius = 0.06;
constexpr double kPi = 3.14159265358979323846;

// Mixes the bits by alternating xor-shifts and multiplies, so nearby inputs give unrelated
// outputs; it seeds both the tile colours and each camera's phase.
uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352d;
    x ^= x >> 15;
    x *= 0x846ca68b;
    x ^= x >> 16;
    return x;
}

Rgb TileColour(int ti, int tj, int32_t camera_id) {
    // Both the tile's position and the camera's hashed id go into the hash, so each camera has its
    // own pattern. Each channel is 40 plus seven bits, so it lies in 40..167.
    const uint32_t h = Hash(static_cast<uint32_t>(ti * 131 + tj * 7919) ^ Hash(camera_id));
    return Rgb{static_cast<uint8_t>(40 + (h & 0x7f)), static_cast<uint8_t>(40 + ((h >> 8) & 0x7f)),
               static_cast<uint8_t>(40 + ((h >> 16) & 0x7f))};
}

// Where the moving things are at one moment, in scene units.
struct Movers {
    double bar_u;
    double ball_u;
    double ball_v;
};

Movers MoversAt(int64_t time_ms, double phase) {
    const double t = static_cast<double>(time_ms);
    // The ball turns once every 6000 ms and the bar crosses once every 4000 ms, both offset by
    // phase in turns. At t=1000 with phase 0: bar_u is 0.25, the angle is a sixth of a turn,
    // ball_u is 0.65 and ball_v is about 0.76.
    const double angle = 2 * kPi * (t / kBallPeriodMs + phase);
    return {std::fmod(t / kBarPeriodMs + phase, 1.0), 0.5 + 0.3 * std::cos(angle),
            0.5 + 0.3 * std::sin(angle)};
}

constexpr double kBarHalfWidth = 0.015;
constexpr Rgb kBarColour{240, 240, 240};
constexpr Rgb kBallColour{250, 210, 30};

// Where pixel column x and row y look in the scene, in [0, 1] at home.
double SceneU(int x, int width, const Viewport& view) {
    // The pixel centre's fraction of the width is recentred on 0 and scaled by 1/zoom around pan.
    // With width 640, zoom 2 and pan 0.5, column 0 looks at about 0.2504.
    return view.pan + ((x + 0.5) / width - 0.5) / view.zoom;
}

double SceneV(int y, int height, const Viewport& view) {
    return view.tilt + ((y + 0.5) / height - 0.5) / view.zoom;
}

// The pixels from..to (exclusive) that may show scene coordinates in
// [low, high], with a pixel to spare either side; clipped to 0..size.
std::pair<int, int> PixelSpan(double low, double high, double centre, double zoom, int size) {
    // This is the inverse of SceneU, giving a fractional pixel index. The span widens by one pixel
    // before floor and by two after ceil, because to is exclusive.
    const auto pixel = [&](double scene) { return ((scene - centre) * zoom + 0.5) * size - 0.5; };
    const int from = static_cast<int>(std::floor(pixel(low))) - 1;
    const int to = static_cast<int>(std::ceil(pixel(high))) + 2;
    return {std::max(from, 0), std::min(to, size)};
}

// The ball goes over the tiles and under the bar.
void DrawBall(Image& image, const Viewport& view, const Movers& m) {
    const auto [x0, x1] =
        PixelSpan(m.ball_u - kBallRadius, m.ball_u + kBallRadius, view.pan, view.zoom, image.width);
    const auto [y0, y1] = PixelSpan(m.ball_v - kBallRadius, m.ball_v + kBallRadius, view.tilt,
                                    view.zoom, image.height);
    for (int y = y0; y < y1; ++y) {
        const double dv = SceneV(y, image.height, view) - m.ball_v;
        for (int x = x0; x < x1; ++x) {
            const double du = SceneU(x, image.width, view) - m.ball_u;
            // Each pixel centre is tested strictly inside the radius in scene units, so the circle
            // stays round at any zoom.
            if (du * du + dv * dv < kBallRadius * kBallRadius) image.Set(x, y, kBallColour);
        }
    }
}

void DrawBar(Image& image, const Viewport& view, const Movers& m) {
    // Columns are tested one at a time, and each hit is filled to full height, so the bar spans
    // the picture whatever the tilt.
    for (int x = 0; x < image.width; ++x) {
        if (std::fabs(SceneU(x, image.width, view) - m.bar_u) < kBarHalfWidth)
            image.FillRect(x, 0, 1, image.height, kBarColour);
    }
}

void DrawCaption(Image& image, int x, int y, int scale, const std::string& text) {
    // The box fits the glyph advances plus one scale of margin on each side and two scales of
    // height, with the text inset by one scale.
    const int w = static_cast<int>(text.size()) * kGlyphAdvance * scale + 2 * scale;
    image.FillRect(x, y, w, (kGlyphHeight + 2) * scale, Rgb{0, 0, 0});
    DrawText(image, x + scale, y + scale, scale, text, Rgb{255, 255, 255});
}

}  // namespace

std::string FormatFrameTime(int64_t time_ms) {
    // The remainder is normalised to 0..999 even for negative times, so the division below is
    // exact. For -1 the remainder is 999 and the second is -1, which gives 23:59:59.999 of the day
    // before the epoch.
    const int64_t ms = ((time_ms % 1000) + 1000) % 1000;
    const std::time_t seconds = static_cast<std::time_t>((time_ms - ms) / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms));
    return text;
}

void SceneRenderer::DrawTiles(const CameraConfig& camera, const Viewport& view) {
    m_tiles = Image(camera.width, camera.height);
    m_camera_id = camera.id;
    m_view = view;
    const auto tile = [](double scene) { return static_cast<int>(std::floor(scene * kTiles)); };
    for (int y = 0; y < camera.height; ++y) {
        const int tj = tile(SceneV(y, camera.height, view));
        for (int x = 0; x < camera.width; ++x)
            m_tiles.Set(x, y, TileColour(tile(SceneU(x, camera.width, view)), tj, camera.id));
    }
}

const Image& SceneRenderer::Render(const CameraConfig& camera, const Viewport& view,
                                   int64_t time_ms) {
    // A fresh renderer's 0x0 tiles force the first draw. A moving viewport differs every frame and
    // redraws the tiles every frame.
    if (camera.id != m_camera_id || camera.width != m_tiles.width ||
        camera.height != m_tiles.height || !(view == m_view))
        DrawTiles(camera, view);
    m_picture = m_tiles;  // into the memory it has
    // The phase is a thousandth-step fraction in [0, 1) taken from the camera's id, so cameras'
    // movers do not move in step.
    const double phase = (Hash(static_cast<uint32_t>(camera.id)) % 1000) / 1000.0;
    const Movers movers = MoversAt(time_ms, phase);
    DrawBall(m_picture, view, movers);
    // The bar is drawn after the ball so it covers it; swapping these two calls would change every
    // picture where they cross.
    DrawBar(m_picture, view, movers);
    // Cameras 480 or more pixels wide get double-size captions; the time caption sits one caption
    // height above the bottom.
    const int scale = camera.width >= 480 ? 2 : 1;
    const int line = (kGlyphHeight + 2) * scale;
    DrawCaption(m_picture, 0, 0, scale, camera.name);
    DrawCaption(m_picture, 0, camera.height - line, scale, FormatFrameTime(time_ms));
    return m_picture;
}

Image RenderPicture(const CameraConfig& camera, const Viewport& view, int64_t time_ms) {
    // The result is copied out of the temporary renderer's picture before that renderer is
    // destroyed.
    return SceneRenderer().Render(camera, view, time_ms);
}

}  // namespace qs::server
