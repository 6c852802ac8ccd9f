#pragma once

// Helpers of the OpenSSL-backed sources in this folder. Nothing else includes this header, so OpenSSL
// stays behind the layer.

#include "Platform/Crypto/Crypto.h"

#include <climits>
#include <cstddef>
#include <memory>
#include <openssl/err.h>
#include <string>

namespace corvanel::platform::openssl {

template <auto Free> struct Deleter {
    template <class T> void operator()(T* pointer) const noexcept { Free(pointer); }
};

// Takes the library's queued error text so that the next caller does not see a stale error.
[[noreturn]] inline void fail(const std::string& what) {
    std::string message = "crypto: " + what;
    unsigned long code = ERR_get_error();
    if (code != 0) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        message += " (" + std::string(text) + ")";
    }
    ERR_clear_error();
    throw CryptoError(message);
}

inline int intLength(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX))
        throw CryptoError("crypto: input too long");
    return static_cast<int>(size);
}

} // namespace corvanel::platform::openssl
