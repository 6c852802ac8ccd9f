#include "Platform/Crypto/Sha256.h"

#include "Platform/Crypto/CryptoLibrary.h"

namespace corvanel::platform {

Sha256::Sha256() : engine_(CryptoLibrary::shared().sha256()) {}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
    engine_->update(bytes);
}

Sha256::Digest Sha256::finish() {
    return engine_->finish();
}

Sha256::Digest Sha256::of(std::span<const std::uint8_t> bytes) {
    Sha256 hasher;
    hasher.update(bytes);
    return hasher.finish();
}

} // namespace corvanel::platform
