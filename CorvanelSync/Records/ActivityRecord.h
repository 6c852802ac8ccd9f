#pragma once

#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Speakers/SpeakerActivity.h"
#include "CorvanelSync/Records/RecordBody.h"

#include <cstdint>

namespace corvanel {

// The payload of "activity.<meeting>": the speaking activity the meeting application showed.
struct ActivityRecord {
    std::int64_t schema = RecordBody::schemaVersion;
    UUID meetingID;
    SpeakerActivity activity;

    ActivityRecord() = default;
    ActivityRecord(UUID meetingID, SpeakerActivity activity);

    // Every key is written and required.
    JsonValue json() const;
    static ActivityRecord fromJson(const JsonValue& value, const std::string& where);

    bool operator==(const ActivityRecord&) const = default;
};

} // namespace corvanel
