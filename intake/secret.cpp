/*
 * Wipes secrets with OPENSSL_cleanse, and digests them with SHA-256 over their bytes up to the
 * terminating zero.
 */
#include "intake/secret.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <cstring>

void WipeSecret(char* secret, std::size_t size) { OPENSSL_cleanse(secret, size); }

SecretDigest DigestOf(const char* secret) {
    SecretDigest digest{};
    SHA256(reinterpret_cast<const unsigned char*>(secret), std::strlen(secret), digest.data());
    return digest;
}
