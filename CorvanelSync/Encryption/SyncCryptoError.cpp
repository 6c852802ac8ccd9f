/*
 * Builds the errors of the encryption code. The constructor is private, so code outside the class
 * gets an error from one of the factories, which pair a code with its message.
 */
#include "CorvanelSync/Encryption/SyncCryptoError.h"

#include <string>

namespace corvanel {

SyncCryptoError::SyncCryptoError(Code code, std::optional<UUID> keyID, std::string message)
    : Error(std::move(message)), code_(code), keyID_(keyID) {}

SyncCryptoError SyncCryptoError::unknownKey(const UUID& keyID) {
    return {Code::unknownKey, keyID, "sync: the data is encrypted with library key " + keyID.uuidString()};
}

SyncCryptoError SyncCryptoError::malformed() {
    return {Code::malformed, std::nullopt, "sync: the encrypted data is malformed"};
}

// Shares its code with malformed() and carries no identifier, so the two compare equal and code
// that tests code() treats them alike; just the message, which names both sizes, tells them apart.
SyncCryptoError SyncCryptoError::tooLarge(std::uint64_t bytes, std::uint64_t largest) {
    return {Code::malformed, std::nullopt,
            "sync: the encrypted data is " + std::to_string(bytes) + " bytes, more than the " +
                std::to_string(largest) + " this app ever writes; refused as damaged"};
}

SyncCryptoError SyncCryptoError::authenticationFailed() {
    return {Code::authenticationFailed, std::nullopt, "sync: the encrypted data failed authentication"};
}

SyncCryptoError SyncCryptoError::wrongRecoveryKey() {
    return {Code::wrongRecoveryKey, std::nullopt, "sync: the recovery key does not open the library key"};
}

} // namespace corvanel
