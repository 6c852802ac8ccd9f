#include "Platform/Crypto/Sha256.h"

#include "Platform/Crypto/Crypto.h"

#include <openssl/evp.h>

namespace corvanel::platform {
namespace {

EVP_MD_CTX* handle(void* context) {
    return static_cast<EVP_MD_CTX*>(context);
}

void start(EVP_MD_CTX* context) {
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1)
        throw CryptoError("SHA-256 could not be started");
}

} // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_)
        throw CryptoError("SHA-256 could not be started");
    start(handle(context_));
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(handle(context_));
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
    if (!bytes.empty() && EVP_DigestUpdate(handle(context_), bytes.data(), bytes.size()) != 1)
        throw CryptoError("SHA-256 failed");
}

Sha256::Digest Sha256::finish() {
    Digest digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(handle(context_), digest.data(), &size) != 1 || size != digest.size())
        throw CryptoError("SHA-256 failed");
    start(handle(context_));
    return digest;
}

Sha256::Digest Sha256::of(std::span<const std::uint8_t> bytes) {
    Sha256 hasher;
    hasher.update(bytes);
    return hasher.finish();
}

} // namespace corvanel::platform
