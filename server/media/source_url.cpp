#include "server/media/source_url.h"

#include <algorithm>
#include <cctype>

namespace qs::server {
namespace {

constexpr const char kSchemeEnd[] = "://";

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), s.begin(), [](char lower, char c) {
               return std::tolower(static_cast<unsigned char>(c)) == lower;
           });
}

// Where the authority ("user:pass@host:port") of the URL at `scheme_end`
// ends: at the path, query, fragment or any white space.
size_t AuthorityEnd(const std::string& s, size_t authority_begin) {
    size_t i = authority_begin;
    while (i < s.size() && s[i] != '/' && s[i] != '?' && s[i] != '#' &&
           !std::isspace(static_cast<unsigned char>(s[i])) && s[i] != '"' && s[i] != '\'') {
        ++i;
    }
    return i;
}

// The user information of the URL whose authority starts at `begin`: from
// `begin` to the last '@' of the authority (passwords may hold '@'), or
// npos when there is none.
size_t UserInfoEnd(const std::string& s, size_t begin) {
    const size_t end = AuthorityEnd(s, begin);
    const size_t at = s.rfind('@', end == 0 ? 0 : end - 1);
    return at != std::string::npos && at >= begin && at < end ? at : std::string::npos;
}

}  // namespace

SourceKind KindOfSource(const std::string& source) {
    if (source == "synthetic") return SourceKind::kSynthetic;
    if (StartsWithNoCase(source, "rtsp://")) return SourceKind::kRtsp;
    if (StartsWithNoCase(source, "http://") || StartsWithNoCase(source, "https://")) {
        return SourceKind::kHttp;
    }
    if (source.empty() || source.find(kSchemeEnd) != std::string::npos) {
        return SourceKind::kUnknown;
    }
    return SourceKind::kFile;
}

bool IsRealSource(SourceKind kind) {
    return kind == SourceKind::kRtsp || kind == SourceKind::kHttp || kind == SourceKind::kFile;
}

bool HasCredentials(const std::string& source) {
    const size_t scheme_end = source.find(kSchemeEnd);
    return scheme_end != std::string::npos &&
           UserInfoEnd(source, scheme_end + 3) != std::string::npos;
}

std::string RedactedSource(const std::string& source) {
    return RedactUrlsIn(source);
}

std::string RedactUrlsIn(const std::string& text) {
    std::string out = text;
    size_t pos = 0;
    while ((pos = out.find(kSchemeEnd, pos)) != std::string::npos) {
        const size_t begin = pos + 3;
        const size_t at = UserInfoEnd(out, begin);
        if (at != std::string::npos) out.erase(begin, at + 1 - begin);
        pos = begin;
    }
    return out;
}

}  // namespace qs::server
