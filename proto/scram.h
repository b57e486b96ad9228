#pragma once
// SCRAM-SHA-256 (RFC 5802, RFC 7677), both halves, without channel binding.
// Passwords are used as given (UTF-8 bytes); no SASLprep normalisation.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "proto/bytes.h"

namespace qs::proto {

constexpr uint32_t kScramDefaultIterations = 4096;
constexpr uint32_t kScramMinIterations = 4096;
constexpr uint32_t kScramMaxIterations = 1000000;
constexpr size_t kScramSaltSize = 16;

enum class ScramError {
    kNone,
    kMalformed,      // a message that does not follow the grammar
    kBadNonce,       // the server's nonce does not extend the client's
    kBadIterations,  // an iteration count outside [kScramMinIterations, kScramMaxIterations]
    kAuthFailed,     // wrong proof: wrong password or unknown user
    kBadServer,      // the server's signature is wrong: it does not know the password
    kKeysDoNotFit,   // kept keys, but the server now gives another salt or iteration count
};

struct ScramStep {
    std::string message;  // the next message to send, when error is kNone
    ScramError error = ScramError::kNone;
    bool Ok() const { return error == ScramError::kNone; }
};

// What the server stores for a user instead of the password.
struct ScramCredentials {
    Bytes salt;
    uint32_t iterations = kScramDefaultIterations;
    Bytes stored_key;
    Bytes server_key;
};

ScramCredentials MakeScramCredentials(const std::string& password, const Bytes& salt,
                                      uint32_t iterations);
// A fresh printable nonce from the system's random generator.
std::string NewScramNonce();

// What a client may keep to log in again without the password: the keys
// derived from it for one salt and iteration count. They log in only as
// this user, only where the salt and count are unchanged; the password
// stays unknown. Wiped when destroyed.
struct ScramClientKeys {
    Bytes salt;
    uint32_t iterations = 0;
    Bytes client_key;
    Bytes server_key;

    ScramClientKeys() = default;
    ScramClientKeys(const ScramClientKeys&) = default;
    ScramClientKeys(ScramClientKeys&&) = default;
    // The old keys leave with `other`, which wipes them.
    ScramClientKeys& operator=(ScramClientKeys other) noexcept;
    ~ScramClientKeys();
};

class ScramClient {
public:
    // Keeps its own copy of the password only until ClientFinal has derived the keys.
    ScramClient(std::string user, std::string_view password, std::string nonce = NewScramNonce());
    // A later login with kept keys: ClientFinal fails with kKeysDoNotFit when
    // the server's salt or iteration count differ from the keys'.
    ScramClient(std::string user, ScramClientKeys keys, std::string nonce = NewScramNonce());
    ~ScramClient();
    ScramClient(const ScramClient&) = delete;
    ScramClient& operator=(const ScramClient&) = delete;

    std::string ClientFirst() const;
    ScramStep ClientFinal(const std::string& server_first);
    // True only when the server proved it holds the user's ServerKey.
    bool VerifyServerFinal(const std::string& server_final) const;
    // The keys for the server's salt and iteration count, once ClientFinal succeeded.
    const ScramClientKeys& Keys() const { return m_keys; }

private:
    std::string m_user;
    std::string m_password;
    ScramClientKeys m_keys;
    std::string m_nonce;
    Bytes m_expected_server_signature;
};

class ScramServer {
public:
    using Lookup = std::function<std::optional<ScramCredentials>(const std::string& user)>;
    // fake_key makes the salt of an unknown user stable, so that asking twice
    // cannot tell an unknown user from a known one.
    ScramServer(Lookup lookup, Bytes fake_key, std::string nonce = NewScramNonce());
    ScramStep ServerFirst(const std::string& client_first);
    ScramStep ServerFinal(const std::string& client_final);
    const std::string& User() const { return m_user; }

private:
    Lookup m_lookup;
    Bytes m_fake_key;
    std::string m_server_nonce;
    std::string m_user;
    std::string m_client_first_bare;
    std::string m_server_first;
    std::string m_nonce;  // client's and server's together
    ScramCredentials m_credentials;
    bool m_started = false;
};

}  // namespace qs::proto
