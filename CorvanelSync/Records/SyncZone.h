#pragma once

#include "CorvanelCore/Foundation/Json.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

// The zones of the cloud database; the raw value is the zone's name there.
enum class SyncZone { library, transcripts, media };

std::string_view rawValue(SyncZone zone);
// Only an exact, case-sensitive raw value names a zone.
std::optional<SyncZone> syncZone(std::string_view rawValue);
// In the order library, transcripts, media.
const std::array<SyncZone, 3>& allSyncZones();

JsonValue json(SyncZone zone);
// Fails for any text that is no raw value.
SyncZone syncZoneFromJson(const JsonValue& value, const std::string& where);

} // namespace corvanel
