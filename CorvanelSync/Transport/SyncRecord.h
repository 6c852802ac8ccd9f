#pragma once

#include "CorvanelSync/Records/RecordName.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace corvanel {

// A cloud record as the transports carry it.
struct SyncRecord {
    RecordName name;
    std::vector<std::uint8_t> body;                         // the payload, sealed, as sent or fetched
    std::optional<std::filesystem::path> asset;             // a file that travels with the record
    std::optional<std::vector<std::uint8_t>> systemFields;  // the cloud record's archived system fields

    bool operator==(const SyncRecord&) const = default;
};

} // namespace corvanel
