/*
 * Thin wrappers over libcrypto for hashing, HMAC, PBKDF2, random bytes, constant-time comparison
 * and wiping, plus strict Base64. Failed library calls are raised as std::runtime_error, while bad
 * Base64 text is reported as nullopt. Each HmacSha256 call adds one to a process-wide counter that
 * HmacSha256Count reads.
 */
#include "proto/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <atomic>
#include <stdexcept>

namespace qs::proto {
namespace {

// The standard Base64 alphabet; Base64Decode uses it to reject characters that EVP_DecodeBlock
// would otherwise let through.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Relaxed ordering is enough: the count is read only as a total and orders no other memory.
std::atomic<uint64_t> g_hmacCount{0};

}  // namespace

uint64_t HmacSha256Count() {
    return g_hmacCount.load(std::memory_order_relaxed);
}

Bytes Sha256(const Bytes& data) {
    Bytes out(kSha256Size);
    SHA256(data.data(), data.size(), out.data());
    return out;
}

Bytes HmacSha256(const Bytes& key, const std::string& data) {
    g_hmacCount.fetch_add(1, std::memory_order_relaxed);
    Bytes out(kSha256Size);
    unsigned int size = 0;
    // Checking the returned size makes sure all 32 bytes of out were written.
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(),
              &size) ||
        size != kSha256Size) {
        throw std::runtime_error("HMAC-SHA256 failed");
    }
    return out;
}

Bytes Pbkdf2Sha256(const std::string& password, const Bytes& salt, uint32_t iterations) {
    Bytes out(kSha256Size);
    // The derived key is as long as out: 32 bytes.
    if (!PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                           static_cast<int>(salt.size()), static_cast<int>(iterations),
                           EVP_sha256(), static_cast<int>(out.size()), out.data())) {
        throw std::runtime_error("PBKDF2 failed");
    }
    return out;
}

Bytes RandomBytes(size_t size) {
    Bytes out(size);
    // RAND_bytes returns 1 only when every requested byte was filled.
    if (RAND_bytes(out.data(), static_cast<int>(size)) != 1) {
        throw std::runtime_error("random generator failed");
    }
    return out;
}

bool ConstantTimeEqual(const Bytes& a, const Bytes& b) {
    // The sizes are compared openly; only the contents are compared in constant time.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Bytes Xor(const Bytes& a, const Bytes& b) {
    Bytes out(a.size());
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) out[i] = a[i] ^ b[i];
    return out;
}

void Wipe(Bytes& secret) {
    OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

void Wipe(std::string& secret) {
    // Wipes the string's characters in place before clear sets the length to zero.
    OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

std::string Base64Encode(const Bytes& data) {
    // EVP_EncodeBlock writes a terminating NUL after the padded text.
    std::string out((data.size() + 2) / 3 * 4 + 1, '\0');
    const int size = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                                     static_cast<int>(data.size()));
    out.resize(static_cast<size_t>(size));
    return out;
}

std::optional<Bytes> Base64Decode(const std::string& text) {
    // Padded Base64 always comes in groups of four characters.
    if (text.size() % 4 != 0) return std::nullopt;
    size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
    // EVP_DecodeBlock trims white space around the text and reads '=' anywhere as zero bits, so
    // everything before the padding must be alphabet characters.
    const size_t body = text.size() - pad;
    // '=' is not in the alphabet, so one before the padding, as in "QQ=A", is rejected here.
    if (text.find_first_not_of(kAlphabet) < body) return std::nullopt;
    Bytes out(text.size() / 4 * 3);
    const int size =
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size()));
    // EVP_DecodeBlock counts padding as zero bytes, giving exactly three bytes per four
    // characters; then the padding bytes are dropped, so "QQ==" yields 3 bytes cut down to 1.
    if (size < 0 || static_cast<size_t>(size) != out.size()) return std::nullopt;
    out.resize(out.size() - pad);
    return out;
}

}  // namespace qs::proto
