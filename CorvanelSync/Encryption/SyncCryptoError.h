#pragma once

#include "CorvanelCore/Foundation/Error.h"
#include "CorvanelCore/Foundation/UUID.h"

#include <cstdint>
#include <optional>

namespace corvanel {

// The error of every cryptographic operation on the library's cloud data. It carries no sentence for
// the user: the views that show these failures word them for their own context.
class SyncCryptoError : public Error {
public:
    enum class Code {
        unknownKey,           // the data names another library key than the one at hand
        malformed,            // bytes that cannot be what they claim (length, magic, key size)
        authenticationFailed, // an authenticated decryption failed
        wrongRecoveryKey,     // a recovery key does not open the library key
    };

    static SyncCryptoError unknownKey(const UUID& keyID);
    static SyncCryptoError malformed();
    // Also `malformed`: more bytes than anything of this app's making holds, refused before they are read.
    static SyncCryptoError tooLarge(std::uint64_t bytes, std::uint64_t largest);
    static SyncCryptoError authenticationFailed();
    static SyncCryptoError wrongRecoveryKey();

    Code code() const noexcept { return code_; }
    // Set for `unknownKey` only: the identifier the data names.
    const std::optional<UUID>& keyID() const noexcept { return keyID_; }

    bool operator==(const SyncCryptoError& other) const noexcept {
        return code_ == other.code_ && keyID_ == other.keyID_;
    }

private:
    SyncCryptoError(Code code, std::optional<UUID> keyID, std::string message);

    Code code_;
    std::optional<UUID> keyID_;
};

} // namespace corvanel
