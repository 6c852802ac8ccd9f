#include "Platform/Crypto/CryptoLibrary.h"

#include "Platform/System/SharedModule.h"

#include <string>

namespace corvanel::platform {

CryptoLibrary& CryptoLibrary::shared() {
    return sharedModule<CryptoLibrary>(
        CORVANEL_CRYPTO_MODULE, "corvanel_crypto_library", [](const char* reason) {
            return CryptoError(std::string("crypto: OpenSSL’s libcrypto couldn’t be loaded (") + reason +
                               ")");
        });
}

} // namespace corvanel::platform
