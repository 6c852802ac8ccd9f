/*
 * Carries out the module's random, HMAC, HKDF and AES key-wrap operations through OpenSSL's
 * fetch-based EVP interface, and hands SHA-256 and AES-GCM over to the engines made elsewhere in
 * the module. Each HMAC, HKDF or key-wrap call fetches its algorithm, makes a fresh context and
 * lets smart pointers free both on every way out. Failures surface as a `CryptoError`, mostly
 * through `fail`, which also empties OpenSSL's error queue. Unwrapping differs: input that does
 * not unwrap is an ordinary result and comes back as an empty optional.
 */
#include "Platform/Crypto/CryptoLibrary.h"
#include "Platform/Modules/Crypto/OpenSslEngines.h"
#include "Platform/Modules/Crypto/OpenSslSupport.h"

#include <climits>
#include <memory>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

namespace corvanel::platform {
namespace {

using openssl::Deleter;
using openssl::fail;
using openssl::intLength;
using MacPtr = std::unique_ptr<EVP_MAC, Deleter<EVP_MAC_free>>;
using MacContextPtr = std::unique_ptr<EVP_MAC_CTX, Deleter<EVP_MAC_CTX_free>>;
using KdfPtr = std::unique_ptr<EVP_KDF, Deleter<EVP_KDF_free>>;
using KdfContextPtr = std::unique_ptr<EVP_KDF_CTX, Deleter<EVP_KDF_CTX_free>>;
using CipherPtr = std::unique_ptr<EVP_CIPHER, Deleter<EVP_CIPHER_free>>;
using CipherContextPtr = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX_free>>;

// OpenSSL's parameter interface takes mutable pointers even for inputs it only reads.
void* mutableBytes(std::span<const std::uint8_t> bytes) {
    return const_cast<std::uint8_t*>(bytes.data());
}

// Shared first half of wrap and unwrap; `encrypt` picks the direction. A key of the wrong length
// is the caller's mistake and throws, in the unwrap direction too.
CipherContextPtr keyWrapContext(std::span<const std::uint8_t> keyEncryptionKey, bool encrypt) {
    if (keyEncryptionKey.size() != Crypto::aes256KeySize)
        throw CryptoError("crypto: a key-wrap key must be 32 bytes");
    CipherPtr cipher(EVP_CIPHER_fetch(nullptr, "AES-256-WRAP", nullptr));
    if (!cipher)
        fail("AES-256-WRAP is unavailable");
    CipherContextPtr context(EVP_CIPHER_CTX_new());
    if (!context)
        fail("cannot make a cipher context");
    // Wrap-mode ciphers are opt-in in OpenSSL's EVP interface, so the flag has to be set before
    // the init call below.
    EVP_CIPHER_CTX_set_flags(context.get(), EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    // No IV given: the algorithm's default initial value A6A6A6A6A6A6A6A6.
    if (EVP_CipherInit_ex2(context.get(), cipher.get(), keyEncryptionKey.data(), nullptr, encrypt ? 1 : 0,
                           nullptr) != 1)
        fail("cannot start AES key wrap");
    // The local `cipher` may be freed here, since the context holds its own reference to it after
    // the init.
    return context;
}

// Has no fields: one object serves every caller, and whatever state an operation needs lives in
// that call or in the engine it returns.
class OpenSslCrypto final : public CryptoLibrary {
public:
    SecureBytes randomBytes(std::size_t count) override;
    std::array<std::uint8_t, Crypto::sha256Size> hmacSha256(std::span<const std::uint8_t> key,
                                                            std::span<const std::uint8_t> data) override;
    SecureBytes hkdfSha256(std::span<const std::uint8_t> inputKeyMaterial, std::span<const std::uint8_t> salt,
                           std::span<const std::uint8_t> info, std::size_t outputLength) override;
    std::vector<std::uint8_t> aesKeyWrap(std::span<const std::uint8_t> keyEncryptionKey,
                                         std::span<const std::uint8_t> keyData) override;
    std::optional<SecureBytes> aesKeyUnwrap(std::span<const std::uint8_t> keyEncryptionKey,
                                            std::span<const std::uint8_t> wrapped) override;
    std::unique_ptr<Sha256::Engine> sha256() override { return openSslSha256(); }
    std::unique_ptr<AesGcm::Engine> aesGcm(std::span<const std::uint8_t> key) override {
        return openSslAesGcm(key);
    }
};

} // namespace

// `intLength` throws for a count above INT_MAX, where a plain cast could turn it into a small or
// negative number. A count of 0 gives an empty result without asking the generator.
SecureBytes OpenSslCrypto::randomBytes(std::size_t count) {
    SecureBytes bytes(count);
    if (count != 0 && RAND_bytes(bytes.data(), intLength(count)) != 1)
        fail("the random generator failed");
    return bytes;
}

std::array<std::uint8_t, Crypto::sha256Size> OpenSslCrypto::hmacSha256(std::span<const std::uint8_t> key,
                                                                       std::span<const std::uint8_t> data) {
    MacPtr mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!mac)
        fail("HMAC is unavailable");
    MacContextPtr context(EVP_MAC_CTX_new(mac.get()));
    if (!context)
        fail("cannot make an HMAC context");
    // A writable array, because the parameter constructor takes a `char*`. The 0 passed with it
    // tells OpenSSL to measure the string itself. The parameter only points at the array, so the
    // array must live until the init call has read it.
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_END};
    // A zero-length key is valid HMAC; hand OpenSSL a readable pointer for it.
    static const std::uint8_t emptyKey = 0;
    const std::uint8_t* keyData = key.empty() ? &emptyKey : key.data();
    if (EVP_MAC_init(context.get(), keyData, key.size(), params) != 1)
        fail("cannot start HMAC-SHA256");
    if (!data.empty() && EVP_MAC_update(context.get(), data.data(), data.size()) != 1)
        fail("HMAC-SHA256 failed");
    std::array<std::uint8_t, Crypto::sha256Size> out{};
    std::size_t written = 0;
    // The length is checked as well as the status, so a digest of another size can't leave part of
    // `out` as zeros unnoticed.
    if (EVP_MAC_final(context.get(), out.data(), &written, out.size()) != 1 || written != out.size())
        fail("HMAC-SHA256 failed");
    return out;
}

SecureBytes OpenSslCrypto::hkdfSha256(std::span<const std::uint8_t> inputKeyMaterial,
                                      std::span<const std::uint8_t> salt, std::span<const std::uint8_t> info,
                                      std::size_t outputLength) {
    // HKDF numbers its output blocks with a single byte starting at 1, so it can give at most 255
    // blocks of 32 bytes, which is 8160.
    if (outputLength == 0 || outputLength > 255 * Crypto::sha256Size)
        throw CryptoError("crypto: HKDF-SHA256 output must be 1 to 8160 bytes");
    KdfPtr kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!kdf)
        fail("HKDF is unavailable");
    KdfContextPtr context(EVP_KDF_CTX_new(kdf.get()));
    if (!context)
        fail("cannot make an HKDF context");
    char digest[] = "SHA256";
    // Room for digest, key, salt, info and the end marker. `count` keeps the used entries
    // adjacent: with salt and info both empty the marker lands at index 2, and OpenSSL stops
    // reading there. The entries point into the caller's spans, which must stay valid until the
    // derive call returns.
    OSSL_PARAM params[5];
    std::size_t count = 0;
    params[count++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[count++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, mutableBytes(inputKeyMaterial),
                                                        inputKeyMaterial.size());
    // An absent salt and an empty one mean the same to HKDF (a block of zeros), but OpenSSL refuses a
    // zero-length parameter, so an empty salt or info is left out.
    if (!salt.empty())
        params[count++] =
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, mutableBytes(salt), salt.size());
    if (!info.empty())
        params[count++] =
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, mutableBytes(info), info.size());
    params[count] = OSSL_PARAM_END;
    SecureBytes out(outputLength);
    if (EVP_KDF_derive(context.get(), out.data(), out.size(), params) != 1)
        fail("HKDF-SHA256 failed");
    return out;
}

// The result is 8 bytes longer than the input, because the integrity value is wrapped along with
// the key: a 32-byte key becomes 40 bytes.
std::vector<std::uint8_t> OpenSslCrypto::aesKeyWrap(std::span<const std::uint8_t> keyEncryptionKey,
                                                    std::span<const std::uint8_t> keyData) {
    // The algorithm works on 8-byte halves of an AES block and needs at least two of them.
    if (keyData.size() < 16 || keyData.size() % 8 != 0)
        throw CryptoError("crypto: key data to wrap must be a multiple of 8 bytes and at least 16");
    auto context = keyWrapContext(keyEncryptionKey, true);
    std::vector<std::uint8_t> out(keyData.size() + 8);
    int written = 0;
    // Key wrap is no streaming mode: the whole input has to go in with one update call, which
    // gives the whole output.
    if (EVP_CipherUpdate(context.get(), out.data(), &written, keyData.data(), intLength(keyData.size())) !=
            1 ||
        static_cast<std::size_t>(written) != out.size())
        fail("AES key wrap failed");
    int tail = 0;
    if (EVP_CipherFinal_ex(context.get(), out.data() + written, &tail) != 1 || tail != 0)
        fail("AES key wrap failed");
    return out;
}

// Returns nothing when the length can't be that of a wrapped key or the integrity check fails, so
// a wrong key and altered data look the same to the caller. The length is tested first, so for a
// malformed length the size of `keyEncryptionKey` is not looked at.
std::optional<SecureBytes> OpenSslCrypto::aesKeyUnwrap(std::span<const std::uint8_t> keyEncryptionKey,
                                                       std::span<const std::uint8_t> wrapped) {
    // 24 is the smallest wrap output: 16 bytes of key data and the 8-byte integrity value.
    if (wrapped.size() < 24 || wrapped.size() % 8 != 0)
        return std::nullopt;
    auto context = keyWrapContext(keyEncryptionKey, false);
    // Room for the whole input: OpenSSL writes the unwrapped block before it checks the integrity value.
    SecureBytes out(wrapped.size());
    int written = 0;
    if (EVP_CipherUpdate(context.get(), out.data(), &written, wrapped.data(), intLength(wrapped.size())) !=
            1 ||
        static_cast<std::size_t>(written) != wrapped.size() - 8) {
        // `fail` is not used on this path, so the queued error is dropped by hand; otherwise a
        // later `fail` would report it as its own cause.
        ERR_clear_error();
        return std::nullopt;
    }
    int tail = 0;
    if (EVP_CipherFinal_ex(context.get(), out.data() + written, &tail) != 1 || tail != 0) {
        ERR_clear_error();
        return std::nullopt;
    }
    // Cuts off the 8 spare bytes: 40 wrapped bytes leave a 32-byte key.
    out.resize(static_cast<std::size_t>(written));
    return out;
}

} // namespace corvanel::platform

// The module's one entry: CryptoLibrary opens the module and calls it once.
extern "C" __attribute__((visibility("default"))) corvanel::platform::CryptoLibrary*
corvanel_crypto_library() {
    // Built on the first call and kept by the module, so the caller gets a borrowed pointer and
    // must not delete it.
    static corvanel::platform::OpenSslCrypto library;
    return &library;
}
