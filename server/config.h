#pragma once
// The server's configuration: where it listens, its limits and its cameras.
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/login_throttle.h"

namespace qs::server {

constexpr double kMinZoom = 1.0;
constexpr double kMaxZoom = 8.0;
// Pictures up to full HD keep every JPEG frame far below the protocol's message limit.
constexpr int kMaxWidth = 1920;
constexpr int kMaxHeight = 1080;
// Keeps the camera list one modest message.
constexpr size_t kMaxCameras = 256;

// A window onto a camera's scene: the centre (pan, tilt) in [0, 1] scene
// units and zoom, where zoom z shows 1/z of the scene across.
struct Viewport {
    double pan = 0.5;
    double tilt = 0.5;
    double zoom = 1.0;
    bool operator==(const Viewport& o) const {
        return pan == o.pan && tilt == o.tilt && zoom == o.zoom;
    }
};

struct PresetConfig {
    int32_t id = 0;
    std::string name;
    Viewport view;
};

struct CameraConfig {
    int32_t number = 0;
    int32_t id = 0;
    std::string name;
    // "synthetic" (drawn by the server) or a real source: rtsp://, http:// or
    // a video file's path (server/media/source_url.h). May hold credentials.
    std::string source = "synthetic";
    std::string sub_source;  // a smaller stream of the same real camera; optional
    // A real camera's stream gives its size and rate: these are 0 unless set.
    int width = 320;
    int height = 240;
    int fps = 10;
    bool ptz = false;
    Viewport home;  // where a PTZ camera starts; what searches of it show
    std::vector<PresetConfig> presets;
};

// Where and how long real cameras' streams are kept; nothing is recorded
// while the folder is empty.
struct RecordingConfig {
    std::string folder;
    int64_t max_age_hours = 24 * 30;
    int64_t max_bytes = int64_t{100} << 30;  // segment data on disk
};

struct ServerConfig {
    std::string host = "127.0.0.1";
    uint16_t port = 22609;
    size_t max_clients = 32;  // logged-in clients
    // Connections that have not logged in have a budget of their own, so that
    // they cannot keep logged-in clients and new logins out.
    size_t max_unauthenticated = 64;
    size_t max_unauthenticated_per_address = 8;
    std::chrono::milliseconds first_message_timeout{3000};  // from connecting to Hello
    std::chrono::milliseconds login_timeout{8000};          // from connecting to AuthOk
    ThrottleConfig login_throttle;
    size_t live_queue_frames = 4;  // per camera a client watches; older ones are dropped past it
    std::vector<CameraConfig> cameras;
    RecordingConfig recording;
};

struct ConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throw ConfigError with the file, line and reason when the text is invalid.
ServerConfig ParseConfig(const std::string& toml_text, const std::string& source_name);
// Also refuses a file that holds credentials in a source URL unless only its
// owner can read it.
ServerConfig LoadConfig(const std::string& path);

// True when a camera's source or sub source URL holds a user name or password.
bool HoldsCredentials(const ServerConfig& config);

// "HOST:PORT" into the config; throws ConfigError on a bad address.
void SetListenAddress(ServerConfig& config, const std::string& host_port);

}  // namespace qs::server
