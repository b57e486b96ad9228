#pragma once
// The few primitives SCRAM-SHA-256 needs, on OpenSSL's libcrypto.
#include <optional>
#include <string>

#include "proto/bytes.h"

namespace qs::proto {

constexpr size_t kSha256Size = 32;

Bytes Sha256(const Bytes& data);
Bytes HmacSha256(const Bytes& key, const std::string& data);
// How many HMACs this process has computed: lets tests check that two paths
// do the same work without timing them.
uint64_t HmacSha256Count();
Bytes Pbkdf2Sha256(const std::string& password, const Bytes& salt, uint32_t iterations);
// Cryptographically random bytes; throws std::runtime_error if the generator fails.
Bytes RandomBytes(size_t size);
// Equal sizes and contents, in time independent of the contents.
bool ConstantTimeEqual(const Bytes& a, const Bytes& b);
Bytes Xor(const Bytes& a, const Bytes& b);
// Overwrites secrets in a way the compiler may not leave out, then empties them.
void Wipe(Bytes& secret);
void Wipe(std::string& secret);

std::string Base64Encode(const Bytes& data);
// Strict: padded, no white space; nullopt on anything else.
std::optional<Bytes> Base64Decode(const std::string& text);

}  // namespace qs::proto
