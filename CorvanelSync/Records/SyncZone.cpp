/*
 * Maps the sync zones to their cloud names and back, also as JSON strings. rawValue is the one
 * place that spells the names, and syncZone searches by calling it, so both directions agree.
 */
#include "CorvanelSync/Records/SyncZone.h"

namespace corvanel {

std::string_view rawValue(SyncZone zone) {
    switch (zone) {
    case SyncZone::library:
        return "Library";
    case SyncZone::transcripts:
        return "Transcripts";
    case SyncZone::media:
        return "Media";
    }
    return {};
}

std::optional<SyncZone> syncZone(std::string_view text) {
    for (SyncZone zone : allSyncZones()) {
        if (rawValue(zone) == text)
            return zone;
    }
    return std::nullopt;
}

// syncZone finds only what is listed here, so a zone left out of the array could be written but
// not read back.
const std::array<SyncZone, 3>& allSyncZones() {
    static constexpr std::array<SyncZone, 3> zones{SyncZone::library, SyncZone::transcripts, SyncZone::media};
    return zones;
}

JsonValue json(SyncZone zone) { return std::string(rawValue(zone)); }

SyncZone syncZoneFromJson(const JsonValue& value, const std::string& where) {
    std::string text = JsonObject::stringValue(value, where);
    auto zone = syncZone(text);
    if (!zone) {
        throw DecodingError(DecodingError::Code::dataCorrupted,
                            "Cannot initialize SyncZone from invalid String value " + text);
    }
    return *zone;
}

} // namespace corvanel
