#include "CorvanelSync/Engine/LibrarySync.h"

#include "CorvanelSync/Encryption/SealedPayload.h"
#include "CorvanelSync/Encryption/SyncCryptoError.h"

namespace corvanel {

// Every body leaves sealed with the library key and bound to its record's name, so the cloud never reads
// it and a body moved to another record does not open. Bodies are stored plain in the shadows and sealed
// only on their way to the transport.

std::vector<std::uint8_t> LibrarySync::seal(std::span<const std::uint8_t> body, const RecordName& name) {
    std::optional<LibraryKey> key = currentKey();
    if (!key)
        throw SyncError(SyncError::Code::noLibraryKey);
    return SealedPayload::seal(body, *key, name.text());
}

std::vector<std::uint8_t> LibrarySync::open(const SyncRecord& record) {
    return openWith(record, currentKey());
}

std::vector<std::uint8_t> LibrarySync::openWith(const SyncRecord& record, const std::optional<LibraryKey>& key) {
    const UUID keyID = SealedPayload::keyID(record.body);
    if (!key || key->id() != keyID)
        throw SyncCryptoError::unknownKey(keyID);
    return SealedPayload::open(record.body, *key, record.name.text());
}

std::filesystem::path LibrarySync::outgoingFileURL(const RecordName& name) {
    const std::filesystem::path folder = state_.directory() / "outgoing";
    SyncStateStore::createDirectory(folder);
    return folder / (name.text() + "-" + UUID::random().uuidString());
}

} // namespace corvanel
