/*
 * Implements both sides of a SCRAM-SHA-256 login as strings. The client sends ClientFirst, turns
 * the server's challenge into its final message with ClientFinal, and checks the server's last
 * answer with VerifyServerFinal. The server answers with ServerFirst, which one object accepts
 * only once, and then ServerFinal. Both sides rebuild the same AuthMessage from client-first-bare,
 * server-first and the final message without its proof, so any byte that differs between them
 * makes the proof fail. Several derived secrets are wiped as soon as they have been used, and
 * unknown users get decoy credentials so the server's steps run the same way for them.
 */
#include "proto/scram.h"

#include <utility>

#include "proto/crypto.h"

namespace qs::proto {
namespace {

// The GS2 header of a client that does not use channel binding and names no authorization
// identity. ClientFirst starts with it, ServerFirst insists on it, and WithoutProof encodes it in
// the c= attribute.
const std::string kGs2Header = "n,,";

// "k=v,k=v" into keys and values; nullopt on an empty, duplicate or bad attribute.
std::optional<std::vector<std::pair<char, std::string>>> SplitAttributes(const std::string& s) {
    std::vector<std::pair<char, std::string>> out;
    size_t pos = 0;
    // Each pass takes the text up to the next comma. pos may reach s.size(), so a trailing comma
    // yields an empty last part, which is rejected, and an empty string is rejected the same way.
    // For example, "r=abc,s=xy" gives ('r',"abc") and ('s',"xy"). The order of the parts is kept,
    // and callers rely on it to check each attribute's position.
    while (pos <= s.size()) {
        size_t comma = s.find(',', pos);
        if (comma == std::string::npos) comma = s.size();
        const std::string part = s.substr(pos, comma - pos);
        if (part.size() < 2 || part[1] != '=') return std::nullopt;
        out.emplace_back(part[0], part.substr(2));
        pos = comma + 1;
    }
    return out;
}

bool ValidNonce(const std::string& nonce) {
    if (nonce.empty()) return false;
    // Accepts only printable ASCII from '!' to '~', without the comma that separates attributes.
    // Bytes above 0x7e fail whether char is signed or not.
    for (char c : nonce) {
        if (c < 0x21 || c > 0x7e || c == ',') return false;
    }
    return true;
}

// Escapes the saslname so a user name cannot add attributes: "a,b=c" becomes "a=2Cb=3Dc".
std::string EscapeName(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == ',')
            out += "=2C";
        else if (c == '=')
            out += "=3D";
        else
            out += c;
    }
    return out;
}

std::optional<std::string> UnescapeName(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '=') {
            out += text[i];
            continue;
        }
        // Any '=' must start one of the two escapes. Near the end of the text, substr returns
        // fewer than two characters, which match neither escape, so a trailing "=" or "=2" is
        // rejected.
        const std::string code = text.substr(i + 1, 2);
        if (code == "2C")
            out += ',';
        else if (code == "3D")
            out += '=';
        else
            return std::nullopt;
        i += 2;
    }
    // An empty name is refused, just as a bad escape is.
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<uint32_t> ParseCount(const std::string& text) {
    // At most ten digits keep v below 10^10, so the uint64_t cannot overflow and only the
    // UINT32_MAX check is needed. "4294967296" is rejected and "0004096" reads as 4096. Signs,
    // spaces and an empty count are rejected.
    if (text.empty() || text.size() > 10) return std::nullopt;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(v);
}

// An empty message with the error, so ScramStep::Ok reports false.
ScramStep Fail(ScramError e) {
    return ScramStep{{}, e};
}

Bytes ClientSignature(const Bytes& stored_key, const std::string& auth_message) {
    return HmacSha256(stored_key, auth_message);
}

// The client's final message before the proof: the base64 GS2 header and the combined nonce. Both
// sides build it, and ServerFinal compares the received text with it byte for byte.
std::string WithoutProof(const std::string& nonce) {
    return "c=" + Base64Encode(Bytes(kGs2Header.begin(), kGs2Header.end())) + ",r=" + nonce;
}

ScramClientKeys DeriveClientKeys(const std::string& password, const Bytes& salt,
                                 uint32_t iterations) {
    // The SaltedPassword from PBKDF2 feeds two HMACs with the fixed SCRAM labels. It is wiped once
    // both keys exist, because it alone would yield both.
    Bytes salted = Pbkdf2Sha256(password, salt, iterations);
    ScramClientKeys keys;
    keys.salt = salt;
    keys.iterations = iterations;
    keys.client_key = HmacSha256(salted, "Client Key");
    keys.server_key = HmacSha256(salted, "Server Key");
    Wipe(salted);
    return keys;
}

// What an unknown user gets: a salt that stays the same from one try to the
// next and keys that no password matches.
ScramCredentials DecoyCredentials(const Bytes& fake_key, const std::string& user) {
    ScramCredentials c;
    // Each value comes from its own label plus the user name, so the same user always gets the
    // same decoy and different users get different ones. The 32-byte HMAC is cut to kScramSaltSize
    // bytes for the salt.
    const Bytes salt = HmacSha256(fake_key, "salt:" + user);
    c.salt.assign(salt.begin(), salt.begin() + kScramSaltSize);
    c.iterations = kScramDefaultIterations;
    c.stored_key = HmacSha256(fake_key, "stored:" + user);
    c.server_key = HmacSha256(fake_key, "server:" + user);
    return c;
}

}  // namespace

ScramCredentials MakeScramCredentials(const std::string& password, const Bytes& salt,
                                      uint32_t iterations) {
    const ScramClientKeys keys = DeriveClientKeys(password, salt, iterations);
    ScramCredentials c;
    c.salt = salt;
    c.iterations = iterations;
    // Only H(ClientKey) is stored, so the record alone cannot produce a proof. ServerFinal
    // recovers ClientKey from the proof and hashes it to compare.
    c.stored_key = Sha256(keys.client_key);
    c.server_key = keys.server_key;
    return c;
}

std::string NewScramNonce() {
    // 18 bytes encode to 24 base64 characters with no padding, all printable and free of commas,
    // so ValidNonce accepts them.
    return Base64Encode(RandomBytes(18));
}

// Copy-and-swap: copies and moves both arrive through the by-value parameter, and the swaps cannot
// throw, hence noexcept.
ScramClientKeys& ScramClientKeys::operator=(ScramClientKeys other) noexcept {
    std::swap(salt, other.salt);
    std::swap(iterations, other.iterations);
    std::swap(client_key, other.client_key);
    std::swap(server_key, other.server_key);
    return *this;
}

// Only the two keys are wiped. The salt and count are what the server sends in plain text.
ScramClientKeys::~ScramClientKeys() {
    Wipe(client_key);
    Wipe(server_key);
}

// No keys yet: ClientFinal derives them from this copy of the password.
ScramClient::ScramClient(std::string user, std::string_view password, std::string nonce)
    : m_user(std::move(user)), m_password(password), m_nonce(std::move(nonce)) {}

// m_password stays empty. ClientFinal uses only the kept keys, after checking them against the
// challenge.
ScramClient::ScramClient(std::string user, ScramClientKeys keys, std::string nonce)
    : m_user(std::move(user)), m_keys(std::move(keys)), m_nonce(std::move(nonce)) {}

// m_password may already have been wiped by ClientFinal. m_keys wipes itself in its own
// destructor.
ScramClient::~ScramClient() {
    Wipe(m_password);
}

std::string ScramClient::ClientFirst() const {
    // For example, user "a,b" with nonce "xyz" gives "n,,n=a=2Cb,r=xyz".
    return kGs2Header + "n=" + EscapeName(m_user) + ",r=" + m_nonce;
}

ScramStep ScramClient::ClientFinal(const std::string& server_first) {
    const auto attrs = SplitAttributes(server_first);
    // Extensions and reordered attributes are refused: the challenge must be exactly r, s and i,
    // in that order.
    if (!attrs || attrs->size() != 3 || (*attrs)[0].first != 'r' || (*attrs)[1].first != 's' ||
        (*attrs)[2].first != 'i') {
        return Fail(ScramError::kMalformed);
    }
    const std::string& nonce = (*attrs)[0].second;
    const auto salt = Base64Decode((*attrs)[1].second);
    const auto iterations = ParseCount((*attrs)[2].second);
    if (!salt || salt->empty() || !iterations) return Fail(ScramError::kMalformed);
    // The combined nonce must strictly extend ours. A server that echoes only the client's nonce,
    // or alters it, is refused.
    if (nonce.size() <= m_nonce.size() || nonce.compare(0, m_nonce.size(), m_nonce) != 0 ||
        !ValidNonce(nonce)) {
        return Fail(ScramError::kBadNonce);
    }
    if (*iterations < kScramMinIterations || *iterations > kScramMaxIterations) {
        return Fail(ScramError::kBadIterations);
    }

    // An empty client_key means the password constructor was used. A repeated call finds the keys
    // already set and only checks that they fit.
    if (m_keys.client_key.empty()) {
        m_keys = DeriveClientKeys(m_password, *salt, *iterations);
        Wipe(m_password);
    } else if (m_keys.salt != *salt || m_keys.iterations != *iterations) {
        return Fail(ScramError::kKeysDoNotFit);
    }

    const std::string without_proof = WithoutProof(nonce);
    // AuthMessage joins three parts with commas: client-first-bare (ClientFirst without "n,,"),
    // the server's first message as received, and the final message without its proof. These are
    // the same three parts that ServerFinal joins.
    const std::string auth_message =
        ClientFirst().substr(kGs2Header.size()) + "," + server_first + "," + without_proof;
    // With the proof, which is sent, the signature would give the ClientKey away.
    Bytes signature = ClientSignature(Sha256(m_keys.client_key), auth_message);
    // ClientProof is ClientKey XOR HMAC(StoredKey, AuthMessage). The server undoes the XOR with
    // its stored key.
    const Bytes proof = Xor(m_keys.client_key, signature);
    Wipe(signature);
    // Kept for VerifyServerFinal, which compares it with the server's v= value.
    m_expected_server_signature = HmacSha256(m_keys.server_key, auth_message);
    return ScramStep{without_proof + ",p=" + Base64Encode(proof)};
}

bool ScramClient::VerifyServerFinal(const std::string& server_final) const {
    // An empty expected signature means ClientFinal never succeeded, so nothing verifies. On a
    // shorter string, compare simply fails the prefix check.
    if (m_expected_server_signature.empty() || server_final.compare(0, 2, "v=") != 0) return false;
    const auto signature = Base64Decode(server_final.substr(2));
    return signature && ConstantTimeEqual(*signature, m_expected_server_signature);
}

ScramServer::ScramServer(Lookup lookup, Bytes fake_key, std::string nonce)
    : m_lookup(std::move(lookup)),
      m_fake_key(std::move(fake_key)),
      m_server_nonce(std::move(nonce)) {}

ScramStep ScramServer::ServerFirst(const std::string& client_first) {
    // A second ServerFirst on the same object is refused. So is any GS2 header other than "n,,",
    // such as one asking for channel binding.
    if (m_started || client_first.compare(0, kGs2Header.size(), kGs2Header) != 0) {
        return Fail(ScramError::kMalformed);
    }
    // Kept without the header, because the AuthMessage uses the bare form.
    m_client_first_bare = client_first.substr(kGs2Header.size());
    const auto attrs = SplitAttributes(m_client_first_bare);
    if (!attrs || attrs->size() != 2 || (*attrs)[0].first != 'n' || (*attrs)[1].first != 'r' ||
        !ValidNonce((*attrs)[1].second)) {
        return Fail(ScramError::kMalformed);
    }
    const auto user = UnescapeName((*attrs)[0].second);
    if (!user) return Fail(ScramError::kMalformed);
    m_user = *user;
    m_started = true;

    // The decoy is made for known users too, so that the challenge takes as
    // long whether the name exists or not.
    ScramCredentials decoy = DecoyCredentials(m_fake_key, m_user);
    auto found = m_lookup(m_user);
    m_credentials = found ? std::move(*found) : std::move(decoy);
    // The client's nonce followed by ours. ServerFinal requires the client to echo exactly this.
    m_nonce = (*attrs)[1].second + m_server_nonce;
    m_server_first = "r=" + m_nonce + ",s=" + Base64Encode(m_credentials.salt) +
                     ",i=" + std::to_string(m_credentials.iterations);
    return ScramStep{m_server_first};
}

ScramStep ScramServer::ServerFinal(const std::string& client_final) {
    if (!m_started) return Fail(ScramError::kMalformed);
    // rfind takes the last ",p=". Everything before it must equal WithoutProof(m_nonce) exactly,
    // so a different nonce or extra attributes fail as kAuthFailed rather than kMalformed.
    const size_t proof_at = client_final.rfind(",p=");
    if (proof_at == std::string::npos) return Fail(ScramError::kMalformed);
    const std::string without_proof = client_final.substr(0, proof_at);
    const auto proof = Base64Decode(client_final.substr(proof_at + 3));
    // A proof has the size of a SHA-256 output, the same as the HMAC it is XORed with.
    if (!proof || proof->size() != kSha256Size) return Fail(ScramError::kMalformed);
    if (without_proof != WithoutProof(m_nonce)) return Fail(ScramError::kAuthFailed);

    const std::string auth_message =
        m_client_first_bare + "," + m_server_first + "," + without_proof;
    // The ClientKey recovered here would let anyone log in as the user: wiped.
    Bytes client_key = Xor(*proof, ClientSignature(m_credentials.stored_key, auth_message));
    // The whole check is to hash the recovered key and compare it with stored_key in constant
    // time.
    const bool proven = ConstantTimeEqual(Sha256(client_key), m_credentials.stored_key);
    Wipe(client_key);
    if (!proven) return Fail(ScramError::kAuthFailed);
    // This signature lets the client confirm that the server holds server_key.
    return ScramStep{"v=" + Base64Encode(HmacSha256(m_credentials.server_key, auth_message))};
}

}  // namespace qs::proto
