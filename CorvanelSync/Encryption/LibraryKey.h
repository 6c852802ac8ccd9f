#pragma once

#include "CorvanelCore/Foundation/UUID.h"
#include "Platform/Crypto/SecureBytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace corvanel {

// The one key that encrypts a library's cloud data, named by its identifier. It has no equality: two
// keys are told apart by their identifiers, and their bytes are compared only through the verifier.
// The bytes are wiped when the key is destroyed.
class LibraryKey {
public:
    static constexpr std::size_t byteCount = 32;
    // HMAC'd under the key to give the verifier. Every device reads the same library with it, so it
    // never changes once a key record exists.
    static constexpr std::string_view verifierLabel = "Corvanel library key verifier v1";
    static_assert(verifierLabel.size() == 32);

    // A random identifier and 32 random bytes.
    static LibraryKey generate();

    // Throws SyncCryptoError::malformed unless `rawRepresentation` holds exactly 32 bytes.
    LibraryKey(const UUID& id, std::span<const std::uint8_t> rawRepresentation);

    const UUID& id() const noexcept { return id_; }
    const platform::SecureBytes& rawRepresentation() const noexcept { return key_; }

    // HMAC-SHA256 of the label under the key: lets a device check that a key it holds is the library's
    // without revealing it. Independent of the identifier.
    std::array<std::uint8_t, 32> verifier() const;

    // The identifier from its 16 bytes in RFC 4122 order; none for any other length.
    static std::optional<UUID> identifierFromBytes(std::span<const std::uint8_t> bytes);

private:
    UUID id_;
    platform::SecureBytes key_;
};

} // namespace corvanel
