#pragma once
// Passwords from command files: wiped from memory after use, and remembered
// only as a digest, good for telling whether the next one differs.
#include <array>
#include <cstddef>
#include <cstdint>

void WipeSecret(char* secret, std::size_t size);

using SecretDigest = std::array<uint8_t, 32>;

// A SHA-256 digest of the text.
SecretDigest DigestOf(const char* secret);
