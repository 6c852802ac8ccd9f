#include "Platform/Crypto/CryptoLibrary.h"

#include "Platform/System/SharedModule.h"

#include <string>

namespace corvanel::platform {

namespace {

CryptoLibrary& load() {
    try {
        return sharedModule<CryptoLibrary>(CORVANEL_CRYPTO_MODULE, "corvanel_crypto_library");
    } catch (const SharedModuleUnavailable& error) {
        throw CryptoError(std::string("crypto: OpenSSL’s libcrypto couldn’t be loaded (") + error.what() +
                          ")");
    }
}

} // namespace

CryptoLibrary& CryptoLibrary::shared() {
    static CryptoLibrary& library = load();
    return library;
}

} // namespace corvanel::platform
