#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace corvanel::platform {

// A SHA-256 digest computed over data that arrives in pieces (OpenSSL), for files too long to hold.
class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    // The hasher of the crypto module (CryptoLibrary).
    class Engine {
    public:
        virtual ~Engine() = default;
        virtual void update(std::span<const std::uint8_t> bytes) = 0;
        virtual Digest finish() = 0;
    };

    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    // The digest of everything given so far; the hasher then starts again from empty.
    Digest finish();

    static Digest of(std::span<const std::uint8_t> bytes);

private:
    std::unique_ptr<Engine> engine_;
};

} // namespace corvanel::platform
