/*
 * Reads the server's TOML text into a ServerConfig and throws ConfigError at the first invalid
 * value. ParseConfig parses the text, fills the [server] and [recording] tables when they are
 * present, then reads each [[camera]] through ReadCamera, which reads its sources, size, rate, PTZ
 * home and presets. Every value goes through Get or GetInt, so a missing key takes its fallback
 * and a present one must have the right type and lie in range. Messages name the table, or the
 * camera and preset by their position counted from 1. LoadConfig also reads the file and refuses
 * credentials in a file that others may read.
 */
#include "server/config.h"

#include <toml++/toml.h>

#include <set>
#include <sstream>

#include "proto/messages.h"
#include "server/media/source_url.h"
#include "server/private_file.h"

namespace qs::server {
namespace {

// Every check ends here and nothing returns on failure, so a reader may use a value as soon as the
// check before it has passed.
[[noreturn]] void Fail(const std::string& what) {
    throw ConfigError(what);
}

// A missing key gives the fallback unchanged; a present key that toml++ cannot give as T fails
// instead of falling back.
template <typename T>
T Get(const toml::table& t, const char* key, T fallback, const std::string& where) {
    const toml::node* node = t.get(key);
    if (!node) return fallback;
    const auto value = node->value<T>();
    if (!value) Fail(where + ": '" + key + "' has the wrong type");
    return *value;
}

// The fallback goes through the same range check, so a fallback outside [lo, hi] makes the key
// required: with fallback -1 and lo 0, a missing 'id' or 'number' fails as out of range.
int64_t GetInt(const toml::table& t, const char* key, int64_t fallback, int64_t lo, int64_t hi,
               const std::string& where) {
    const int64_t v = Get<int64_t>(t, key, fallback, where);
    if (v < lo || v > hi) {
        Fail(where + ": '" + key + "' must be in [" + std::to_string(lo) + ", " +
             std::to_string(hi) + "]");
    }
    return v;
}

// Milliseconds are read as an integer, and the fallback's count is range-checked like a given
// value.
std::chrono::milliseconds GetMs(const toml::table& t, const char* key,
                                std::chrono::milliseconds fallback, int64_t lo, int64_t hi,
                                const std::string& where) {
    return std::chrono::milliseconds(GetInt(t, key, fallback.count(), lo, hi, where));
}

// A missing name reads as empty and fails the same test as an empty one.
std::string GetName(const toml::table& t, const std::string& where) {
    const std::string name = Get<std::string>(t, "name", "", where);
    if (name.empty() || name.size() > proto::kMaxNameLength) {
        Fail(where + ": 'name' must have 1 to 31 bytes");
    }
    return name;
}

// Each field falls back on its own, so a table with only 'zoom' keeps the fallback's pan and tilt;
// the range check covers the fallback values too.
Viewport ReadViewport(const toml::table& t, Viewport fallback, const std::string& where) {
    Viewport v{Get<double>(t, "pan", fallback.pan, where),
               Get<double>(t, "tilt", fallback.tilt, where),
               Get<double>(t, "zoom", fallback.zoom, where)};
    if (v.pan < 0 || v.pan > 1 || v.tilt < 0 || v.tilt > 1 || v.zoom < kMinZoom ||
        v.zoom > kMaxZoom) {
        Fail(where + ": pan and tilt must be in [0, 1], zoom in [1, 8]");
    }
    return v;
}

// Presets are an optional array of tables. Ids must differ within one camera, but names may
// repeat.
std::vector<PresetConfig> ReadPresets(const toml::table& cam, const std::string& where) {
    std::vector<PresetConfig> presets;
    const toml::array* list = cam["preset"].as_array();
    if (!list) return presets;
    if (list->size() > proto::kMaxPresetsPerCamera) Fail(where + ": more than 64 presets");
    std::set<int32_t> ids;
    for (const toml::node& node : *list) {
        const toml::table* t = node.as_table();
        const std::string pw = where + " preset " + std::to_string(presets.size() + 1);
        if (!t) Fail(pw + ": not a table");
        PresetConfig p;
        p.id = static_cast<int32_t>(GetInt(*t, "id", -1, 0, INT32_MAX, pw));
        p.name = GetName(*t, pw);
        p.view = ReadViewport(*t, Viewport{}, pw);
        if (!ids.insert(p.id).second) Fail(pw + ": duplicate preset id");
        presets.push_back(p);
    }
    return presets;
}

void ReadSources(const toml::table& t, CameraConfig& c, const std::string& where) {
    // When 'source' is absent, c.source keeps its default, so a camera without one is synthetic.
    c.source = Get<std::string>(t, "source", c.source, where);
    c.sub_source = Get<std::string>(t, "sub_source", "", where);
    // Only the scheme may be quoted: the rest of a URL may hold a password.
    if (KindOfSource(c.source) == SourceKind::kUnknown) {
        Fail(where + ": 'source' must be \"synthetic\", rtsp://, http://, https:// or a file");
    }
    // Both sub_source checks run whenever the key is present, even when its value is empty.
    if (t.contains("sub_source") && !IsRealSource(KindOfSource(c.source))) {
        Fail(where + ": 'sub_source' needs a real 'source'");
    }
    if (t.contains("sub_source") && !IsRealSource(KindOfSource(c.sub_source))) {
        Fail(where + ": 'sub_source' must be rtsp://, http://, https:// or a file");
    }
}

CameraConfig ReadCamera(const toml::table& t, const std::string& where) {
    CameraConfig c;
    c.number = static_cast<int32_t>(GetInt(t, "number", -1, 0, INT32_MAX, where));
    c.id = static_cast<int32_t>(GetInt(t, "id", -1, 0, INT32_MAX, where));
    c.name = GetName(t, where);
    ReadSources(t, c, where);
    // A real camera's stream says its size and rate; 0 stands for "as it comes".
    const bool real = IsRealSource(KindOfSource(c.source));
    const auto read = [&](const char* key, int fallback, int lo, int hi) {
        if (real && !t.contains(key)) return 0;
        return static_cast<int>(GetInt(t, key, fallback, lo, hi, where));
    };
    c.width = read("width", c.width, 16, kMaxWidth);
    c.height = read("height", c.height, 16, kMaxHeight);
    c.fps = read("fps", c.fps, 1, 60);
    c.ptz = Get<bool>(t, "ptz", false, where);
    // The home table's missing fields keep the defaults: centre 0.5, 0.5 and zoom 1.
    if (const toml::table* home = t["home"].as_table()) {
        c.home = ReadViewport(*home, c.home, where + " home");
    } else if (c.ptz) {
        c.home.zoom = 2.0;  // a PTZ camera needs room to pan from the start
    }
    c.presets = ReadPresets(t, where);
    // Checked after the presets are read, so their own errors are reported first.
    if (!c.ptz && !c.presets.empty()) Fail(where + ": presets need ptz = true");
    return c;
}

void ReadServer(const toml::table& t, ServerConfig& config) {
    const std::string where = "[server]";
    // 'listen' goes through SetListenAddress, which throws on a bad HOST:PORT; keys that are not
    // given keep the ServerConfig defaults.
    if (const auto listen = t["listen"].value<std::string>()) SetListenAddress(config, *listen);
    config.max_clients = static_cast<size_t>(GetInt(t, "max_clients", 32, 1, 1024, where));
    config.max_unauthenticated = static_cast<size_t>(
        GetInt(t, "max_unauthenticated", config.max_unauthenticated, 1, 4096, where));
    config.max_unauthenticated_per_address =
        static_cast<size_t>(GetInt(t, "max_unauthenticated_per_address",
                                   config.max_unauthenticated_per_address, 1, 4096, where));
    config.first_message_timeout =
        GetMs(t, "first_message_timeout_ms", config.first_message_timeout, 10, 600000, where);
    config.login_timeout = GetMs(t, "login_timeout_ms", config.login_timeout, 10, 600000, where);
    // The fallbacks are the ThrottleConfig defaults, so a file without these keys keeps 3 free
    // failures, 250 ms and 4000 ms.
    ThrottleConfig& throttle = config.login_throttle;
    throttle.free_failures = static_cast<uint32_t>(
        GetInt(t, "login_free_failures", throttle.free_failures, 0, 1000, where));
    throttle.first_delay =
        GetMs(t, "login_failure_delay_ms", throttle.first_delay, 1, 60000, where);
    throttle.max_delay =
        GetMs(t, "login_failure_delay_max_ms", throttle.max_delay, 1, 60000, where);
    config.live_queue_frames =
        static_cast<size_t>(GetInt(t, "live_queue_frames", 4, 1, 256, where));
}

// Runs only when [recording] is present, and then 'folder' is required; without the table the
// folder stays empty. max_bytes must be at least 1 MiB.
RecordingConfig ReadRecording(const toml::table& t) {
    const std::string where = "[recording]";
    RecordingConfig r;
    r.folder = Get<std::string>(t, "folder", "", where);
    if (r.folder.empty()) Fail(where + ": 'folder' must be given");
    r.max_age_hours = GetInt(t, "max_age_hours", r.max_age_hours, 1, 24 * 365 * 10, where);
    r.max_bytes = GetInt(t, "max_bytes", r.max_bytes, int64_t{1} << 20, INT64_MAX, where);
    return r;
}

}  // namespace

ServerConfig ParseConfig(const std::string& toml_text, const std::string& source_name) {
    toml::table root;
    try {
        root = toml::parse(toml_text, source_name);
    } catch (const toml::parse_error& e) {
        std::ostringstream msg;
        // The message reads as source:line: reason, with the line where parsing stopped.
        msg << source_name << ":" << e.source().begin.line << ": " << e.description();
        Fail(msg.str());
    }
    ServerConfig config;
    if (const toml::table* server = root["server"].as_table()) ReadServer(*server, config);
    if (const toml::table* recording = root["recording"].as_table()) {
        config.recording = ReadRecording(*recording);
    }
    const toml::array* cameras = root["camera"].as_array();
    // At least one [[camera]] table is required, and an empty array counts as none.
    if (!cameras || cameras->empty()) Fail(source_name + ": no [[camera]]");
    if (cameras->size() > kMaxCameras) Fail(source_name + ": more than 256 cameras");
    // Ids and numbers are checked in separate sets, so one camera's number may equal another
    // camera's id.
    std::set<int32_t> ids, numbers;
    for (const toml::node& node : *cameras) {
        const std::string where =
            source_name + " camera " + std::to_string(config.cameras.size() + 1);
        const toml::table* t = node.as_table();
        if (!t) Fail(where + ": not a table");
        CameraConfig c = ReadCamera(*t, where);
        if (!ids.insert(c.id).second) Fail(where + ": duplicate id");
        if (!numbers.insert(c.number).second) Fail(where + ": duplicate number");
        config.cameras.push_back(std::move(c));
    }
    return config;
}

ServerConfig LoadConfig(const std::string& path) {
    std::string error;
    // On failure ReadFileText leaves the reason in error.
    const std::optional<FileText> file = ReadFileText(path, error);
    if (!file) Fail("cannot read " + path + ": " + error);
    ServerConfig config = ParseConfig(file->text, path);
    // Checked after parsing, so a malformed file reports its syntax error first; a file without
    // credentials may be readable by anyone.
    if (HoldsCredentials(config) && file->othersMayRead) {
        Fail(path + ": holds credentials in a source URL but others may read it (chmod 600)");
    }
    return config;
}

bool HoldsCredentials(const ServerConfig& config) {
    for (const CameraConfig& c : config.cameras) {
        if (HasCredentials(c.source) || HasCredentials(c.sub_source)) return true;
    }
    return false;
}

void SetListenAddress(ServerConfig& config, const std::string& host_port) {
    // Splits at the last colon, so the host may itself hold colons: "::1:8080" gives host "::1"
    // and port 8080. A colon at position 0 would leave an empty host and fails.
    const size_t colon = host_port.rfind(':');
    if (colon == std::string::npos || colon == 0) Fail("listen address must be HOST:PORT");
    const std::string port = host_port.substr(colon + 1);
    // The length and digit checks run before std::stoul, so it only ever sees up to five digits;
    // "65536" passes them and fails the bound.
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos || std::stoul(port) > 65535) {
        Fail("bad port in " + host_port);
    }
    config.host = host_port.substr(0, colon);
    config.port = static_cast<uint16_t>(std::stoul(port));
}

}  // namespace qs::server
