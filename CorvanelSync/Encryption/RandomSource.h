#pragma once

#include "Platform/Crypto/Crypto.h"
#include "Platform/Crypto/SecureBytes.h"

#include <cstddef>
#include <functional>

namespace corvanel {

// Where the encrypted formats draw their fresh keys and nonces, in the order they need them. Everything
// but tests uses the system's secure generator; a test passes fixed bytes to rebuild a known file.
using RandomSource = std::function<platform::SecureBytes(std::size_t count)>;

inline platform::SecureBytes systemRandom(std::size_t count) {
    return platform::Crypto::randomBytes(count);
}

} // namespace corvanel
