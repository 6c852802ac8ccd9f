#include "CorvanelSync/Encryption/SyncCryptoError.h"

namespace corvanel {

SyncCryptoError::SyncCryptoError(Code code, std::optional<UUID> keyID, std::string message)
    : Error(std::move(message)), code_(code), keyID_(keyID) {}

SyncCryptoError SyncCryptoError::unknownKey(const UUID& keyID) {
    return {Code::unknownKey, keyID, "sync: the data is encrypted with library key " + keyID.uuidString()};
}

SyncCryptoError SyncCryptoError::malformed() {
    return {Code::malformed, std::nullopt, "sync: the encrypted data is malformed"};
}

SyncCryptoError SyncCryptoError::authenticationFailed() {
    return {Code::authenticationFailed, std::nullopt, "sync: the encrypted data failed authentication"};
}

SyncCryptoError SyncCryptoError::wrongRecoveryKey() {
    return {Code::wrongRecoveryKey, std::nullopt, "sync: the recovery key does not open the library key"};
}

} // namespace corvanel
