#pragma once
// What a camera's source string names, and how it may appear in a log line:
// user names and passwords inside a URL never reach a log.
#include <string>

namespace qs::server {

enum class SourceKind {
    kSynthetic,  // "synthetic": drawn by the server
    kRtsp,       // rtsp://...
    kHttp,       // http:// or https://, MJPEG as multipart/x-mixed-replace
    kFile,       // a path to a video file, played in a loop
    kUnknown,    // another scheme ("xyz://"), or empty
};

SourceKind KindOfSource(const std::string& source);

// True for the kinds read with FFmpeg.
bool IsRealSource(SourceKind kind);

// True when the URL has a user name or password ("rtsp://user:pass@host/").
bool HasCredentials(const std::string& source);

// The source without its user name and password: "rtsp://user:pass@host/x"
// becomes "rtsp://host/x". Anything that is not a URL comes back as it is.
std::string RedactedSource(const std::string& source);

// Every URL inside free text redacted the same way, for lines from libraries
// that may quote a URL.
std::string RedactUrlsIn(const std::string& text);

}  // namespace qs::server
