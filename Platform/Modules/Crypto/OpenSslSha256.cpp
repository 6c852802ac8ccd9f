/*
 * Computes SHA-256 incrementally over one OpenSSL digest context that the engine owns for its
 * whole life. The context is always left started, by the constructor and again by `finish`, so
 * `update` can be called at any time and one engine can hash many messages in turn.
 */
#include "Platform/Crypto/Crypto.h"
#include "Platform/Modules/Crypto/OpenSslEngines.h"

#include <openssl/evp.h>

namespace corvanel::platform {
namespace {

void start(EVP_MD_CTX* context) {
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1)
        throw CryptoError("SHA-256 could not be started");
}

class OpenSslSha256 final : public Sha256::Engine {
public:
    OpenSslSha256() : context_(EVP_MD_CTX_new()) {
        if (!context_)
            throw CryptoError("SHA-256 could not be started");
        start(context_);
    }
    ~OpenSslSha256() override { EVP_MD_CTX_free(context_); }
    // The context is a raw owning pointer; a copy would free it a second time.
    OpenSslSha256(const OpenSslSha256&) = delete;
    OpenSslSha256& operator=(const OpenSslSha256&) = delete;

    void update(std::span<const std::uint8_t> bytes) override {
        if (!bytes.empty() && EVP_DigestUpdate(context_, bytes.data(), bytes.size()) != 1)
            throw CryptoError("SHA-256 failed");
    }

    Sha256::Digest finish() override {
        Sha256::Digest digest{};
        unsigned int size = 0;
        if (EVP_DigestFinal_ex(context_, digest.data(), &size) != 1 || size != digest.size())
            throw CryptoError("SHA-256 failed");
        // `EVP_DigestFinal_ex` ends the computation, and the context takes no more data until it
        // is initialised again. The digest is already copied out, so this doesn't touch it.
        start(context_);
        return digest;
    }

private:
    EVP_MD_CTX* context_;
};

} // namespace

std::unique_ptr<Sha256::Engine> openSslSha256() {
    return std::make_unique<OpenSslSha256>();
}

} // namespace corvanel::platform
