#include "Platform/Crypto/OpenSslLibrary.h"

#include "Platform/Crypto/Crypto.h"

#include <string>

namespace corvanel::platform {

namespace {

OpenSslLibrary load() {
    try {
        const SharedLibraries libraries({CORVANEL_LIBCRYPTO_SONAME});
        OpenSslLibrary library;
#define CORVANEL_OPENSSL_RESOLVE(name) libraries.resolve(library.name, #name);
        CORVANEL_OPENSSL_FUNCTIONS(CORVANEL_OPENSSL_RESOLVE)
#undef CORVANEL_OPENSSL_RESOLVE
        return library;
    } catch (const SharedLibraryUnavailable& error) {
        throw CryptoError(
            std::string("crypto: nothing can be encrypted, decrypted or hashed because OpenSSL’s "
                        "libcrypto couldn’t be loaded. (") +
            error.what() + ")");
    }
}

} // namespace

const OpenSslLibrary& OpenSslLibrary::shared() {
    static const OpenSslLibrary library = load();
    return library;
}

} // namespace corvanel::platform
