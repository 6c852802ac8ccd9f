#pragma once

#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelSync/Encryption/LibraryKey.h"

#include <optional>

namespace corvanel {

// Where the library key lives outside the library folder. The operations are synchronous; the sync
// engine calls them from its own thread.
class LibraryKeyStore {
public:
    virtual ~LibraryKeyStore() = default;

    // The key stored under `id`, or none.
    virtual std::optional<LibraryKey> key(const UUID& id) const = 0;
    // `synchronized` also keeps the key where the user's other devices can find it, where the store has
    // such a place.
    virtual void save(const LibraryKey& key, bool synchronized) = 0;
    virtual void deleteKey(const UUID& id) = 0;
};

} // namespace corvanel
