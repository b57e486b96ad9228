#pragma once
// What the SCRAM targets and the seed generator share: one known user, fixed
// nonces, and the input's split into the two messages a side receives.
#include <string>
#include <utility>

#include "proto/scram.h"

namespace qs::fuzz {

inline const std::string kUser = "user";
inline const std::string kPassword = "pencil";
inline const std::string kClientNonce = "fyko+d2lbbFgONRv9qkxdawL";
inline const std::string kServerNonce = "3rfcNHYJY1ZVvWVs7j";

inline const proto::ScramCredentials& KnownCredentials() {
    static const proto::ScramCredentials credentials = proto::MakeScramCredentials(
        kPassword, proto::Bytes(proto::kScramSaltSize, 0x5a), proto::kScramDefaultIterations);
    return credentials;
}

inline proto::ScramServer MakeServer() {
    return proto::ScramServer(
        [](const std::string& user) -> std::optional<proto::ScramCredentials> {
            if (user == kUser) return KnownCredentials();
            return std::nullopt;
        },
        proto::Bytes(32, 0xa5), kServerNonce);
}

// The first and second message, split at the first newline.
inline std::pair<std::string, std::string> SplitInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t newline = text.find('\n');
    if (newline == std::string::npos) return {text, {}};
    return {text.substr(0, newline), text.substr(newline + 1)};
}

}  // namespace qs::fuzz
