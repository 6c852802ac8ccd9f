#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace corvanel::platform {

// AES-256-GCM with a 96-bit nonce and a 128-bit tag (NIST SP 800-38D), over OpenSSL 3. The key
// schedule is set up once, so one object seals or opens any number of messages under its key, such
// as every chunk of a file. An object is used by one thread at a time; the key is wiped with it.
class AesGcm {
public:
    static constexpr std::size_t keySize = 32;
    static constexpr std::size_t nonceSize = 12;
    static constexpr std::size_t tagSize = 16;

    // The cipher of the crypto module (CryptoLibrary), keyed once; seal and open as below.
    class Engine {
    public:
        virtual ~Engine() = default;
        virtual void seal(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> additionalData,
                          std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> ciphertext,
                          std::span<std::uint8_t> tag) = 0;
        virtual bool open(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> additionalData,
                          std::span<const std::uint8_t> ciphertext, std::span<const std::uint8_t> tag,
                          std::span<std::uint8_t> plaintext) = 0;
    };

    // Throws CryptoError unless the key holds exactly 32 bytes.
    explicit AesGcm(std::span<const std::uint8_t> key);
    ~AesGcm();
    AesGcm(AesGcm&&) noexcept;
    AesGcm& operator=(AesGcm&&) noexcept;

    // Encrypts `plaintext` into `ciphertext`, which has the same length and may be the same memory, and
    // writes the 16-byte tag. The nonce must be 12 bytes and never repeat under one key. Throws CryptoError.
    void seal(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> additionalData,
              std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> ciphertext,
              std::span<std::uint8_t> tag);

    // Decrypts `ciphertext` into `plaintext` (same length, may be the same memory) and verifies the tag.
    // False when the tag does not verify; the plaintext is then wiped, as it is unauthenticated. Throws
    // CryptoError only for arguments of the wrong size or a failure of the library itself.
    [[nodiscard]] bool open(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> additionalData,
                            std::span<const std::uint8_t> ciphertext, std::span<const std::uint8_t> tag,
                            std::span<std::uint8_t> plaintext);

private:
    std::unique_ptr<Engine> engine_;
};

} // namespace corvanel::platform
