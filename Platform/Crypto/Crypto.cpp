#include "Platform/Crypto/Crypto.h"

#include "Platform/Crypto/CryptoLibrary.h"

namespace corvanel::platform {

SecureBytes Crypto::randomBytes(std::size_t count) {
    return CryptoLibrary::shared().randomBytes(count);
}

std::array<std::uint8_t, Crypto::sha256Size> Crypto::hmacSha256(std::span<const std::uint8_t> key,
                                                                std::span<const std::uint8_t> data) {
    return CryptoLibrary::shared().hmacSha256(key, data);
}

SecureBytes Crypto::hkdfSha256(std::span<const std::uint8_t> inputKeyMaterial,
                               std::span<const std::uint8_t> salt, std::span<const std::uint8_t> info,
                               std::size_t outputLength) {
    return CryptoLibrary::shared().hkdfSha256(inputKeyMaterial, salt, info, outputLength);
}

std::vector<std::uint8_t> Crypto::aesKeyWrap(std::span<const std::uint8_t> keyEncryptionKey,
                                             std::span<const std::uint8_t> keyData) {
    return CryptoLibrary::shared().aesKeyWrap(keyEncryptionKey, keyData);
}

std::optional<SecureBytes> Crypto::aesKeyUnwrap(std::span<const std::uint8_t> keyEncryptionKey,
                                                std::span<const std::uint8_t> wrapped) {
    return CryptoLibrary::shared().aesKeyUnwrap(keyEncryptionKey, wrapped);
}

} // namespace corvanel::platform
