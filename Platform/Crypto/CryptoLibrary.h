#pragma once

#include "Platform/Crypto/AesGcm.h"
#include "Platform/Crypto/Crypto.h"
#include "Platform/Crypto/Sha256.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace corvanel::platform {

// What the crypto module (Platform/Modules/Crypto) does for Crypto, Sha256 and AesGcm: OpenSSL's libcrypto
// is mapped and relocated in several milliseconds, at every start of a program that links it, though only
// encryption, sync and the compaction of recordings use it; so the code that calls it is a module of ours,
// opened at the first call. Each function is the one of the same name in Crypto.
class CryptoLibrary {
public:
    // Throws CryptoError naming the loader's reason when the module or libcrypto cannot be loaded; a later
    // call tries again.
    static CryptoLibrary& shared();

    virtual SecureBytes randomBytes(std::size_t count) = 0;
    virtual std::array<std::uint8_t, Crypto::sha256Size> hmacSha256(std::span<const std::uint8_t> key,
                                                                    std::span<const std::uint8_t> data) = 0;
    virtual SecureBytes hkdfSha256(std::span<const std::uint8_t> inputKeyMaterial,
                                   std::span<const std::uint8_t> salt, std::span<const std::uint8_t> info,
                                   std::size_t outputLength) = 0;
    virtual std::vector<std::uint8_t> aesKeyWrap(std::span<const std::uint8_t> keyEncryptionKey,
                                                 std::span<const std::uint8_t> keyData) = 0;
    virtual std::optional<SecureBytes> aesKeyUnwrap(std::span<const std::uint8_t> keyEncryptionKey,
                                                    std::span<const std::uint8_t> wrapped) = 0;
    virtual std::unique_ptr<Sha256::Engine> sha256() = 0;
    // `key` holds 32 bytes.
    virtual std::unique_ptr<AesGcm::Engine> aesGcm(std::span<const std::uint8_t> key) = 0;

protected:
    ~CryptoLibrary() = default;
};

} // namespace corvanel::platform
