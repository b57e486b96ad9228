#pragma once
// Files that may hold secrets (the cameras file with source credentials,
// the users file), read and written in the operating system's own terms.
#include <optional>
#include <string>

namespace qs::server {

struct FileText {
    std::string text;
    bool othersMayRead = false;  // anyone but the owner, by group or by all
};

// The whole file; nullopt with `error` set when it cannot be read.
std::optional<FileText> ReadFileText(const std::string& path, std::string& error);

// Replaces path with text that only the owner may read: written to a
// temporary file beside it, flushed to disk, then renamed over it, so that a
// crash leaves the old file or the new one, never a part. False on failure.
bool WriteOwnerOnlyFile(const std::string& path, const std::string& text);

}  // namespace qs::server
