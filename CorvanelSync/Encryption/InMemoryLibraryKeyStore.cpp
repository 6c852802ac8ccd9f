/*
 * Keeps keys in a map by identifier; each method holds the one mutex throughout, and a lookup
 * builds its result before the lock is released.
 */
#include "CorvanelSync/Encryption/InMemoryLibraryKeyStore.h"

namespace corvanel {

std::optional<LibraryKey> InMemoryLibraryKeyStore::key(const UUID& id) const {
    std::lock_guard lock(mutex_);
    auto found = keys_.find(id);
    if (found == keys_.end())
        return std::nullopt;
    return found->second;
}

void InMemoryLibraryKeyStore::save(const LibraryKey& key, bool) {
    std::lock_guard lock(mutex_);
    // Saving under an identifier already present replaces that key.
    keys_.insert_or_assign(key.id(), key);
}

void InMemoryLibraryKeyStore::deleteKey(const UUID& id) {
    std::lock_guard lock(mutex_);
    keys_.erase(id);
}

} // namespace corvanel
