#pragma once

#include "Platform/Crypto/SecureBytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvanel::platform {

// A failure inside the crypto library itself (no random source, an algorithm that cannot be loaded,
// arguments the algorithm refuses). Failed integrity checks are not errors here: they are answered
// as an empty result, so that callers decide what a wrong key means to them.
class CryptoError : public std::runtime_error {
public:
    explicit CryptoError(const std::string& message) : std::runtime_error(message) {}
};

// The primitives the library's encryption is built from, over OpenSSL 3. Every function is
// thread-safe and keeps no state between calls.
class Crypto {
public:
    static constexpr std::size_t sha256Size = 32;
    static constexpr std::size_t aes256KeySize = 32;

    // Bytes from the cryptographically secure random generator.
    static SecureBytes randomBytes(std::size_t count);

    // HMAC-SHA256 (RFC 2104 / 4231).
    static std::array<std::uint8_t, sha256Size> hmacSha256(std::span<const std::uint8_t> key,
                                                           std::span<const std::uint8_t> data);

    // HKDF with SHA-256 (RFC 5869), extract then expand to `outputLength` bytes.
    static SecureBytes hkdfSha256(std::span<const std::uint8_t> inputKeyMaterial,
                                  std::span<const std::uint8_t> salt, std::span<const std::uint8_t> info,
                                  std::size_t outputLength);

    // AES-256 key wrap with the default initial value (RFC 3394, not the padded variant). The key data
    // must be a multiple of 8 bytes and at least 16; the result is 8 bytes longer.
    static std::vector<std::uint8_t> aesKeyWrap(std::span<const std::uint8_t> keyEncryptionKey,
                                                std::span<const std::uint8_t> keyData);

    // The key data, or none when the integrity check fails or the input cannot be a wrapped key.
    static std::optional<SecureBytes> aesKeyUnwrap(std::span<const std::uint8_t> keyEncryptionKey,
                                                   std::span<const std::uint8_t> wrapped);
};

} // namespace corvanel::platform
