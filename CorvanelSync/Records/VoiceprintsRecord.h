#pragma once

#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Speakers/Voiceprint.h"
#include "CorvanelSync/Records/RecordBody.h"

#include <cstdint>
#include <map>
#include <string>

namespace corvanel {

// The payload of "voiceprints.<generation>": the voiceprints of the speakers of one transcript generation.
struct VoiceprintsRecord {
    std::int64_t schema = RecordBody::schemaVersion;
    UUID meetingID;
    UUID generation;
    std::map<std::string, Voiceprint> voiceprints; // keyed by speaker identifier text

    VoiceprintsRecord() = default;
    VoiceprintsRecord(UUID meetingID, UUID generation, std::map<std::string, Voiceprint> voiceprints);

    // Every key is written and required.
    JsonValue json() const;
    static VoiceprintsRecord fromJson(const JsonValue& value, const std::string& where);

    bool operator==(const VoiceprintsRecord&) const = default;
};

} // namespace corvanel
