#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelSync/Records/RecordBody.h"

#include <cstdint>
#include <vector>

namespace corvanel {

// The payload of "key": the library key's identity, the value that proves a key to be it, and the key
// wrapped under the recovery key. Its body travels unsealed: a device reads it before it holds the key.
struct KeyRecord {
    std::int64_t schema = RecordBody::schemaVersion;
    UUID keyID;
    std::vector<std::uint8_t> verifier;        // 32 bytes
    std::vector<std::uint8_t> recoveryWrapped; // 40 bytes (RFC 3394)
    Date created;

    KeyRecord() = default;
    KeyRecord(UUID keyID, std::vector<std::uint8_t> verifier, std::vector<std::uint8_t> recoveryWrapped,
              Date created);

    // Every key is written and required.
    JsonValue json() const;
    static KeyRecord fromJson(const JsonValue& value, const std::string& where);

    bool operator==(const KeyRecord&) const = default;
};

} // namespace corvanel
