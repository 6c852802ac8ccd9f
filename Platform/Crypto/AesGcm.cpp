#include "Platform/Crypto/AesGcm.h"

#include "Platform/Crypto/Crypto.h"
#include "Platform/Crypto/CryptoLibrary.h"

namespace corvanel::platform {

AesGcm::AesGcm(std::span<const std::uint8_t> key) {
    if (key.size() != keySize)
        throw CryptoError("crypto: an AES-256-GCM key must be 32 bytes");
    engine_ = CryptoLibrary::shared().aesGcm(key);
}

AesGcm::~AesGcm() = default;
AesGcm::AesGcm(AesGcm&&) noexcept = default;
AesGcm& AesGcm::operator=(AesGcm&&) noexcept = default;

void AesGcm::seal(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> additionalData,
                  std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> ciphertext,
                  std::span<std::uint8_t> tag) {
    engine_->seal(nonce, additionalData, plaintext, ciphertext, tag);
}

bool AesGcm::open(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> additionalData,
                  std::span<const std::uint8_t> ciphertext, std::span<const std::uint8_t> tag,
                  std::span<std::uint8_t> plaintext) {
    return engine_->open(nonce, additionalData, ciphertext, tag, plaintext);
}

} // namespace corvanel::platform
