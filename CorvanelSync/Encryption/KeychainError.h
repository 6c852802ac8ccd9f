#pragma once

#include "CorvanelCore/Foundation/Error.h"

#include <cstdint>
#include <string>

namespace corvanel {

// A failed call to the desktop keyring (the Secret Service), as GLib reported it: `status` is the
// GError code, `domain` tells which family of codes it belongs to (the keyring's own, D-Bus, I/O),
// and the description is GLib's message for it.
class KeychainError : public Error {
public:
    KeychainError(std::int32_t status, std::string domain, const std::string& message);

    std::int32_t status() const noexcept { return status_; }
    const std::string& domain() const noexcept { return domain_; }
    // GLib's message, or "Keychain error " and the code when it gave none.
    const std::string& description() const noexcept { return message(); }

    bool operator==(const KeychainError& other) const noexcept {
        return status_ == other.status_ && domain_ == other.domain_;
    }

private:
    std::int32_t status_;
    std::string domain_;
};

} // namespace corvanel
