/*
 * Reads, writes and removes a library key as keyring items, one service at a time. The three
 * methods name an item through the same attribute builder, so a lookup or removal asks for exactly
 * what a save stored. Their keyring calls run inside a wrapper that turns the platform's error
 * into KeychainError, and that exception ends the loop over the services.
 */
#include "CorvanelSync/Encryption/KeychainLibraryKeyStore.h"

#include "CorvanelSync/Encryption/KeychainError.h"
#include "CorvanelSync/Encryption/SyncCryptoError.h"
#include "Platform/Keychain/Keyring.h"

namespace corvanel {
namespace {

using platform::Keyring;

Keyring::Attributes itemAttributes(std::string_view service, const UUID& id,
                                         const std::optional<std::string>& accessGroup) {
    Keyring::Attributes attributes{{"service", std::string(service)}, {"account", id.uuidString()}};
    // With no group the attribute is absent, not empty.
    if (accessGroup)
        attributes.emplace("access-group", *accessGroup);
    return attributes;
}

// Keyring calls are not retried: the engine decides what a failed call means.
template <class Operation> auto keychainCall(Operation&& operation) {
    try {
        return operation();
    } catch (const platform::KeyringError& error) {
        // Only KeyringError is translated; any other exception passes through unchanged.
        throw KeychainError(error.code(), error.domain(), error.message());
    }
}

} // namespace

std::optional<LibraryKey> KeychainLibraryKeyStore::key(const UUID& id) const {
    for (auto service : {localService, synchronizedService}) {
        auto secret = keychainCall([&] { return Keyring::lookup(itemAttributes(service, id, accessGroup_)); });
        // Only an absent item leads on to the next service; a failed call has already thrown.
        if (!secret)
            continue;
        if (secret->size() != LibraryKey::byteCount)
            throw SyncCryptoError::malformed();
        return LibraryKey(id, *secret);
    }
    return std::nullopt;
}

void KeychainLibraryKeyStore::save(const LibraryKey& key, bool synchronized) {
    for (auto service : {localService, synchronizedService}) {
        // Stopping here does not remove a synchronized item that an earlier save wrote.
        if (service == synchronizedService && !synchronized)
            break;
        keychainCall([&] {
            Keyring::store(itemAttributes(service, key.id(), accessGroup_), label, key.rawRepresentation());
        });
    }
}

void KeychainLibraryKeyStore::deleteKey(const UUID& id) {
    for (auto service : {localService, synchronizedService})
        keychainCall([&] { Keyring::remove(itemAttributes(service, id, accessGroup_)); });
}

} // namespace corvanel
