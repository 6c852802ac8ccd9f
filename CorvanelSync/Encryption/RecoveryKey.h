#pragma once

#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelSync/Encryption/LibraryKey.h"
#include "Platform/Crypto/SecureBytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace corvanel {

// The user's way back into the library when no device holds the library key any more: 20 random bytes,
// shown once as 32 Crockford Base32 symbols in eight groups of four. A key derived from it wraps the
// library key in the library's key record. Its bytes are wiped when it is destroyed.
class RecoveryKey {
public:
    static constexpr std::size_t byteCount = 20;
    // Digits and capitals without I, L, O and U, which are easy to misread.
    static constexpr std::string_view alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    // The HKDF salt of the wrapping key; shared by every device and fixed for good once a key record exists.
    static constexpr std::string_view wrappingSalt = "Corvanel recovery key v1";
    static_assert(alphabet.size() == 32 && wrappingSalt.size() == 24);

    explicit RecoveryKey(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}

    static RecoveryKey generate();

    // What the user typed: any case, any hyphens and whitespace between symbols, "O" for zero and "I"
    // or "L" for one. None unless it holds exactly 32 symbols.
    static std::optional<RecoveryKey> parse(std::string_view text);

    const platform::SecureBytes& bytes() const noexcept { return bytes_; }

    // "XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX" for 20 bytes.
    platform::SecureString formatted() const;

    // HKDF-SHA256 of the bytes, salted with the fixed label, with the key identifier's 16 bytes as info,
    // so that a recovery key opens only the key record of the key it was made for.
    platform::SecureBytes wrappingKey(const UUID& libraryKeyID) const;

    // The library key wrapped (AES key wrap) under the wrapping key of its own identifier: 40 bytes.
    std::vector<std::uint8_t> wrap(const LibraryKey& key) const;

    // Throws SyncCryptoError::wrongRecoveryKey when the bytes do not unwrap under this recovery key and `id`.
    LibraryKey unwrap(std::span<const std::uint8_t> wrapped, const UUID& id) const;

    bool operator==(const RecoveryKey& other) const noexcept { return bytes_ == other.bytes_; }

private:
    platform::SecureBytes bytes_;
};

} // namespace corvanel
