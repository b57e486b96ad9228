#include "server/scene.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "server/font.h"

namespace qs::server {
namespace {

constexpr int kTiles = 8;  // tiles across the scene, so that panning shows
constexpr double kBarPeriodMs = 4000;
constexpr double kBallPeriodMs = 6000;
constexpr double kBallRadius = 0.06;
constexpr double kPi = 3.14159265358979323846;

uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352d;
    x ^= x >> 15;
    x *= 0x846ca68b;
    x ^= x >> 16;
    return x;
}

Rgb TileColour(int ti, int tj, int32_t camera_id) {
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
    const double angle = 2 * kPi * (t / kBallPeriodMs + phase);
    return {std::fmod(t / kBarPeriodMs + phase, 1.0), 0.5 + 0.3 * std::cos(angle),
            0.5 + 0.3 * std::sin(angle)};
}

// The colour of scene point (u, v) in [0, 1]^2.
Rgb SceneColour(double u, double v, const Movers& m, int32_t camera_id) {
    if (std::fabs(u - m.bar_u) < 0.015) return Rgb{240, 240, 240};
    const double du = u - m.ball_u;
    const double dv = v - m.ball_v;
    if (du * du + dv * dv < kBallRadius * kBallRadius) return Rgb{250, 210, 30};
    return TileColour(static_cast<int>(std::floor(u * kTiles)),
                      static_cast<int>(std::floor(v * kTiles)), camera_id);
}

void DrawCaption(Image& image, int x, int y, int scale, const std::string& text) {
    const int w = static_cast<int>(text.size()) * kGlyphAdvance * scale + 2 * scale;
    image.FillRect(x, y, w, (kGlyphHeight + 2) * scale, Rgb{0, 0, 0});
    DrawText(image, x + scale, y + scale, scale, text, Rgb{255, 255, 255});
}

}  // namespace

std::string FormatFrameTime(int64_t time_ms) {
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

Image RenderPicture(const CameraConfig& camera, const Viewport& view, int64_t time_ms) {
    Image image(camera.width, camera.height);
    const double phase = (Hash(static_cast<uint32_t>(camera.id)) % 1000) / 1000.0;
    const Movers movers = MoversAt(time_ms, phase);
    for (int y = 0; y < camera.height; ++y) {
        const double v = view.tilt + ((y + 0.5) / camera.height - 0.5) / view.zoom;
        for (int x = 0; x < camera.width; ++x) {
            const double u = view.pan + ((x + 0.5) / camera.width - 0.5) / view.zoom;
            image.Set(x, y, SceneColour(u, v, movers, camera.id));
        }
    }
    const int scale = camera.width >= 480 ? 2 : 1;
    const int line = (kGlyphHeight + 2) * scale;
    DrawCaption(image, 0, 0, scale, camera.name);
    DrawCaption(image, 0, camera.height - line, scale, FormatFrameTime(time_ms));
    return image;
}

}  // namespace qs::server
