#pragma once

#include "CorvanelSync/Encryption/LibraryKeyStore.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

// The library key in the desktop keyring (the Secret Service) as two items of 32 bytes, both with the
// key identifier as "account": a device-only item under `localService`, always written, and an item
// under `synchronizedService` for the user's other devices. Nothing copies that second item between
// computers on Linux; it is kept so that a keyring which does can carry it, and another computer opens
// the library with the recovery key.
//
// Lookups never unlock a keyring or prompt: a locked match, a missing service or a D-Bus failure is a
// KeychainError, never "no key". Holds no state but the access group, so any thread may use it.
class KeychainLibraryKeyStore : public LibraryKeyStore {
public:
    static constexpr std::string_view localService = "app.corvanel.Corvanel.library-key.local";
    static constexpr std::string_view synchronizedService = "app.corvanel.Corvanel.library-key";
    static constexpr std::string_view label = "Corvanel library key";
    // The group the application's own items share; the Secret Service has no signing teams.
    static constexpr std::string_view sharedAccessGroup = "app.corvanel.Corvanel.shared";

    // With an access group, both items carry it as the "access-group" attribute and only items that
    // carry it are found.
    explicit KeychainLibraryKeyStore(std::optional<std::string> accessGroup = std::nullopt)
        : accessGroup_(std::move(accessGroup)) {}

    const std::optional<std::string>& accessGroup() const noexcept { return accessGroup_; }

    // The device-only item, then the synchronized one. An item that does not hold exactly 32 bytes is
    // SyncCryptoError::malformed, and the other item is not tried.
    std::optional<LibraryKey> key(const UUID& id) const override;
    // The device-only item; then, when `synchronized`, the synchronized item. A failed first write
    // leaves the second untouched.
    void save(const LibraryKey& key, bool synchronized) override;
    // Both items, device-only first; a failure on the first leaves the second.
    void deleteKey(const UUID& id) override;

private:
    std::optional<std::string> accessGroup_;
};

} // namespace corvanel
