#pragma once

#include "Platform/Crypto/AesGcm.h"
#include "Platform/Crypto/Sha256.h"

#include <cstdint>
#include <memory>
#include <span>

namespace corvanel::platform {

// The crypto module's hasher and cipher, made by its library object (OpenSslCrypto.cpp).
std::unique_ptr<Sha256::Engine> openSslSha256();
// `key` holds 32 bytes.
std::unique_ptr<AesGcm::Engine> openSslAesGcm(std::span<const std::uint8_t> key);

} // namespace corvanel::platform
