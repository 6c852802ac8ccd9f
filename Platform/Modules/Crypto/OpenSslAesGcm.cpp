/*
 * Encrypts and decrypts with AES-256-GCM through OpenSSL's EVP interface, behind the
 * AesGcm::Engine interface. An engine keeps its own copy of the key and up to two cipher contexts,
 * one per direction, which it reuses from message to message. Both directions take the same path:
 * check the sizes, get the keyed context, set the nonce and additional data, run the text through,
 * then finish with the tag. Wrong sizes and failed setup throw, while a message that does not
 * authenticate makes open return false.
 */
#include "Platform/Crypto/Crypto.h"
#include "Platform/Crypto/SecureBytes.h"
#include "Platform/Modules/Crypto/OpenSslEngines.h"
#include "Platform/Modules/Crypto/OpenSslSupport.h"

#include <algorithm>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace corvanel::platform {
namespace {

using openssl::fail;
using CipherPtr = std::unique_ptr<EVP_CIPHER, openssl::Deleter<EVP_CIPHER_free>>;
using CipherContextPtr = std::unique_ptr<EVP_CIPHER_CTX, openssl::Deleter<EVP_CIPHER_CTX_free>>;

// OpenSSL counts lengths in int; longer inputs go through in pieces of this size.
constexpr std::size_t pieceSize = std::size_t{1} << 30;

// Sets only the key and direction; start supplies the nonce for each message. EVP reads 32 bytes
// from the key pointer and is not told the span's length, so the key must hold that many.
CipherContextPtr keyedContext(std::span<const std::uint8_t> key, bool encrypt) {
    CipherPtr cipher(EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr));
    if (!cipher)
        fail("AES-256-GCM is unavailable");
    CipherContextPtr context(EVP_CIPHER_CTX_new());
    if (!context)
        fail("cannot make a cipher context");
    if (EVP_CipherInit_ex2(context.get(), cipher.get(), key.data(), nullptr, encrypt ? 1 : 0, nullptr) != 1)
        fail("cannot start AES-256-GCM");
    // The context holds its own reference to the fetched cipher, so cipher may be released here.
    return context;
}

// These checks run before OpenSSL sees raw pointers without their lengths: it reads 12 nonce
// bytes, GCM's default, and writes as many text bytes as it reads.
void checkSizes(std::span<const std::uint8_t> nonce, std::size_t inputSize, std::size_t outputSize,
                std::size_t tagSize) {
    if (nonce.size() != AesGcm::nonceSize)
        throw CryptoError("crypto: an AES-GCM nonce must be 12 bytes");
    if (inputSize != outputSize)
        throw CryptoError("crypto: AES-GCM output must be as long as its input");
    if (tagSize != AesGcm::tagSize)
        throw CryptoError("crypto: an AES-GCM tag must be 16 bytes");
}

// Sets the nonce on a keyed context and feeds the additional data; the key schedule stays.
void start(EVP_CIPHER_CTX* context, std::span<const std::uint8_t> nonce,
           std::span<const std::uint8_t> additionalData) {
    // Null cipher and key keep those already set, and -1 keeps the direction.
    if (EVP_CipherInit_ex2(context, nullptr, nullptr, nonce.data(), -1, nullptr) != 1)
        fail("cannot set the AES-GCM nonce");
    for (std::size_t done = 0; done < additionalData.size();) {
        std::size_t piece = std::min(pieceSize, additionalData.size() - done);
        int ignored = 0;
        // A null output buffer marks the bytes as additional data: authenticated but not
        // encrypted. GCM needs all of it before the first byte of text.
        if (EVP_CipherUpdate(context, nullptr, &ignored, additionalData.data() + done,
                             static_cast<int>(piece)) != 1)
            fail("AES-GCM failed on the additional data");
        done += piece;
    }
}

// Returns false only when the cipher refuses the input; callers decide what that means.
bool transform(EVP_CIPHER_CTX* context, std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
    // An input of 2.5 GiB goes through as pieces of 1, 1 and 0.5 GiB under one running state.
    // Empty input skips the loop and counts as success.
    for (std::size_t done = 0; done < input.size();) {
        std::size_t piece = std::min(pieceSize, input.size() - done);
        int written = 0;
        if (EVP_CipherUpdate(context, output.data() + done, &written, input.data() + done,
                             static_cast<int>(piece)) != 1 ||
            static_cast<std::size_t>(written) != piece)
            return false;
        done += piece;
    }
    return true;
}

// One context per direction, each keyed once when first needed.
class Contexts {
public:
    explicit Contexts(std::span<const std::uint8_t> key) : key_(key.begin(), key.end()) {}

    // If keyedContext throws, seal_ stays null and the next call tries again. The context carries
    // the state of the current message, so two seals on one engine must not overlap.
    EVP_CIPHER_CTX* sealing() {
        if (!seal_)
            seal_ = keyedContext(key_, true);
        return seal_.get();
    }
    EVP_CIPHER_CTX* opening() {
        if (!open_)
            open_ = keyedContext(key_, false);
        return open_.get();
    }

private:
    // Kept because a context may be keyed long after the constructor's span has gone.
    SecureBytes key_;
    CipherContextPtr seal_, open_;
};

class OpenSslAesGcm final : public AesGcm::Engine {
public:
    explicit OpenSslAesGcm(std::span<const std::uint8_t> key) : contexts_(key) {}

    void seal(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> additionalData,
              std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> ciphertext,
              std::span<std::uint8_t> tag) override;
    bool open(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> additionalData,
              std::span<const std::uint8_t> ciphertext, std::span<const std::uint8_t> tag,
              std::span<std::uint8_t> plaintext) override;

private:
    Contexts contexts_;
};

void OpenSslAesGcm::seal(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> additionalData,
                         std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> ciphertext,
                         std::span<std::uint8_t> tag) {
    checkSizes(nonce, plaintext.size(), ciphertext.size(), tag.size());
    EVP_CIPHER_CTX* context = contexts_.sealing();
    start(context, nonce, additionalData);
    if (!transform(context, plaintext, ciphertext))
        fail("AES-256-GCM encryption failed");
    int tail = 0;
    // GCM has no padding, so the final step yields no text, only the tag, which can be read only
    // after it.
    if (EVP_CipherFinal_ex(context, ciphertext.data() + ciphertext.size(), &tail) != 1 || tail != 0)
        fail("AES-256-GCM encryption failed");
    if (EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(AesGcm::tagSize), tag.data()) !=
        1)
        fail("cannot read the AES-GCM tag");
}

bool OpenSslAesGcm::open(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> additionalData,
                         std::span<const std::uint8_t> ciphertext, std::span<const std::uint8_t> tag,
                         std::span<std::uint8_t> plaintext) {
    checkSizes(nonce, ciphertext.size(), plaintext.size(), tag.size());
    EVP_CIPHER_CTX* context = contexts_.opening();
    start(context, nonce, additionalData);
    // Plaintext is written here before the tag has been checked, so the caller must not use it
    // unless open returns true.
    bool authentic = transform(context, ciphertext, plaintext);
    if (authentic) {
        std::uint8_t expected[AesGcm::tagSize];
        // The control call takes a non-const pointer, hence the copy of the tag.
        std::copy(tag.begin(), tag.end(), expected);
        int tail = 0;
        // The tag must be set before the final step, which compares it with the computed one and
        // fails on a mismatch.
        authentic = EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(AesGcm::tagSize),
                                        expected) == 1 &&
                    EVP_CipherFinal_ex(context, plaintext.data() + plaintext.size(), &tail) == 1 && tail == 0;
    }
    if (!authentic) {
        // Rejection is reported by the return value, so its errors are removed from the thread's
        // queue, and the unverified plaintext is wiped.
        ERR_clear_error();
        cleanse(plaintext.data(), plaintext.size());
    }
    return authentic;
}

} // namespace

std::unique_ptr<AesGcm::Engine> openSslAesGcm(std::span<const std::uint8_t> key) {
    return std::make_unique<OpenSslAesGcm>(key);
}

} // namespace corvanel::platform
