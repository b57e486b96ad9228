// Prints what a synthetic camera's live picture costs the server: drawing
// with the kept still tiles, and drawn whole, each with the JPEG encoding,
// next to the encoding alone, in interleaved rounds at 640x480 (the demo's
// size). Usage: scene_bench [FRAMES] [ROUNDS]. Run it with bench/run.sh.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "server/jpeg_encoder.h"
#include "server/scene.h"
#include "stats.h"

namespace {

using qs::server::CameraConfig;
using qs::server::Image;
using qs::server::JpegEncoder;
using qs::server::SceneRenderer;
using qs::server::Viewport;

constexpr int64_t kStartMs = 1700000000000;
constexpr int kFrameMs = 40;

// Milliseconds per frame of `frame(i)` over `frames` frames.
double MsPerFrame(int frames, const std::function<void(int)>& frame) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) frame(i);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    return took.count() / frames;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 250;
    const int rounds = std::max(3, argc > 2 ? std::atoi(argv[2]) : 3);
    CameraConfig camera;
    camera.id = 1;
    camera.name = "Bench";
    camera.width = 640;
    camera.height = 480;
    const Viewport home;
    JpegEncoder encoder;
    SceneRenderer kept;
    // The encoding alone takes pictures drawn beforehand, so it sees the same content.
    std::vector<Image> pictures;
    for (int i = 0; i < frames; ++i)
        pictures.push_back(kept.Render(camera, home, kStartMs + i * kFrameMs));

    std::vector<double> encode, cached, whole;
    size_t bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        encode.push_back(MsPerFrame(
            frames, [&](int i) { bytes += encoder.Encode(pictures[size_t(i)]).size(); }));
        cached.push_back(MsPerFrame(frames, [&](int i) {
            bytes += encoder.Encode(kept.Render(camera, home, kStartMs + i * kFrameMs)).size();
        }));
        whole.push_back(MsPerFrame(frames, [&](int i) {
            bytes +=
                encoder.Encode(qs::server::RenderPicture(camera, home, kStartMs + i * kFrameMs))
                    .size();
        }));
    }
    std::printf(
        "Synthetic camera pictures, 640x480, %d frames a round, %d rounds interleaved (ms per "
        "frame):\n",
        frames, rounds);
    std::printf("  round  encoding alone  kept tiles + encoding  drawn whole + encoding\n");
    for (int r = 0; r < rounds; ++r)
        std::printf("  %5d  %14.3f  %21.3f  %22.3f\n", r + 1, encode[size_t(r)], cached[size_t(r)],
                    whole[size_t(r)]);
    const double e = bench::Median(encode), c = bench::Median(cached), w = bench::Median(whole);
    std::printf("  median %13.3f  %21.3f  %22.3f\n", e, c, w);
    std::printf(
        "  kept tiles + encoding / encoding alone: %.2f (goal <= 1.30); drawn whole: %.2f\n", c / e,
        w / e);
    std::printf(
        "  one core so draws and encodes %.0f frames a second (16 cameras at 25 fps need 400)\n",
        1000 / c);
    return bytes == 0;
}
