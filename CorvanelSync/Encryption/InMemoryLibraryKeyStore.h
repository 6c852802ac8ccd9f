#pragma once

#include "CorvanelSync/Encryption/LibraryKeyStore.h"

#include <mutex>
#include <unordered_map>

namespace corvanel {

// Keys in memory, for tests and previews. Thread-safe; nothing here fails.
class InMemoryLibraryKeyStore : public LibraryKeyStore {
public:
    std::optional<LibraryKey> key(const UUID& id) const override;
    // The flag has no effect: there is nowhere else to keep the key.
    void save(const LibraryKey& key, bool synchronized) override;
    void deleteKey(const UUID& id) override;

private:
    mutable std::mutex mutex_;
    std::unordered_map<UUID, LibraryKey> keys_;
};

} // namespace corvanel
