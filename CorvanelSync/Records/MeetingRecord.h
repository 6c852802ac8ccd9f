#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelSync/Records/Clocked.h"
#include "CorvanelSync/Records/MeetingFacts.h"
#include "CorvanelSync/Records/RecordBody.h"
#include "CorvanelSync/Records/SpeakerName.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace corvanel {

// The payload of "meeting.<UUID>": the meeting's facts under one stamp, its title, the names of the
// speakers and corrected lines of every transcript generation it carried (keyed by SpeakerKey), its
// deletion, and whether it is the tombstone of a meeting whose cloud data is purged.
struct MeetingRecord {
    std::int64_t schema = RecordBody::schemaVersion;
    Clocked<MeetingFacts> facts;
    Clocked<std::string> title;
    std::map<std::string, Clocked<SpeakerName>> speakerNames;
    // Absent while the meeting is in the library; the tombstone date once deleted for good.
    Clocked<std::optional<Date>> deleted;
    bool isTombstone = false;

    MeetingRecord() = default;
    MeetingRecord(Clocked<MeetingFacts> facts, Clocked<std::string> title,
                  std::map<std::string, Clocked<SpeakerName>> speakerNames,
                  Clocked<std::optional<Date>> deleted, bool isTombstone);

    // Three ways, against the copy both sides last agreed on. Never fails; no entry of `speakerNames` is
    // ever dropped, and a tombstone stays one.
    static MeetingRecord merge(const std::optional<MeetingRecord>& agreed, const MeetingRecord& local,
                               const MeetingRecord& remote);
    // When both sides made a transcript generation of their own since the agreed copy, the fetched facts
    // win whole, so the meeting follows one generation with its owner and media.
    static Clocked<MeetingFacts> mergeFacts(const std::optional<Clocked<MeetingFacts>>& agreed,
                                            const Clocked<MeetingFacts>& local,
                                            const Clocked<MeetingFacts>& remote);

    // All six keys are written and required.
    JsonValue json() const;
    static MeetingRecord fromJson(const JsonValue& value, const std::string& where);

    bool operator==(const MeetingRecord&) const = default;
};

} // namespace corvanel
