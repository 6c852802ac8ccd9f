#pragma once

// Helpers of the OpenSSL-backed sources in this folder. Nothing else includes this header, so OpenSSL
// stays behind the layer.

#include "Platform/Crypto/Crypto.h"
#include "Platform/Crypto/OpenSslLibrary.h"

#include <climits>
#include <cstddef>
#include <memory>
#include <string>

namespace corvanel::platform::openssl {

// Frees through one of the library's functions, such as `&OpenSslLibrary::EVP_CIPHER_free`. Whatever is
// freed came from the library, so it is open by then.
template <auto Free> struct Deleter {
    template <class T> void operator()(T* pointer) const noexcept {
        (OpenSslLibrary::shared().*Free)(pointer);
    }
};

// Takes the library's queued error text so that the next caller does not see a stale error.
[[noreturn]] inline void fail(const std::string& what) {
    const OpenSslLibrary& ssl = OpenSslLibrary::shared();
    std::string message = "crypto: " + what;
    unsigned long code = ssl.ERR_get_error();
    if (code != 0) {
        char text[256];
        ssl.ERR_error_string_n(code, text, sizeof text);
        message += " (" + std::string(text) + ")";
    }
    ssl.ERR_clear_error();
    throw CryptoError(message);
}

inline int intLength(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX))
        throw CryptoError("crypto: input too long");
    return static_cast<int>(size);
}

} // namespace corvanel::platform::openssl
