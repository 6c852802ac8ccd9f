/*
 * Makes library keys and computes their verifier. Generated bytes and bytes supplied by a caller
 * go through the same constructor, so both meet one length check.
 */
#include "CorvanelSync/Encryption/LibraryKey.h"

#include "CorvanelSync/Encryption/SyncCryptoError.h"
#include "Platform/Crypto/Crypto.h"

#include <algorithm>

namespace corvanel {

LibraryKey LibraryKey::generate() {
    auto bytes = platform::Crypto::randomBytes(byteCount);
    return LibraryKey(UUID::random(), bytes);
}

LibraryKey::LibraryKey(const UUID& id, std::span<const std::uint8_t> rawRepresentation)
    : id_(id), key_(rawRepresentation.begin(), rawRepresentation.end()) {
    if (key_.size() != byteCount)
        throw SyncCryptoError::malformed();
}

std::array<std::uint8_t, 32> LibraryKey::verifier() const {
    // The length comes from the view, so the HMAC covers the label's 32 characters and no
    // terminating zero.
    auto label = std::span(reinterpret_cast<const std::uint8_t*>(verifierLabel.data()), verifierLabel.size());
    return platform::Crypto::hmacSha256(key_, label);
}

std::optional<UUID> LibraryKey::identifierFromBytes(std::span<const std::uint8_t> bytes) {
    UUID::Bytes raw;
    // Must precede the copy, which writes as many bytes as it is given: 17 would overrun the
    // 16-byte array.
    if (bytes.size() != raw.size())
        return std::nullopt;
    std::copy(bytes.begin(), bytes.end(), raw.begin());
    return UUID(raw);
}

} // namespace corvanel
