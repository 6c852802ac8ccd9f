#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelSync/Records/MediaManifest.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvanel {

// Everything a meeting record says about its meeting apart from the title, the speaker names and the
// deletion, carried as one clocked value: a change to any fact replaces them all under one stamp. Besides
// the meeting's own fields it names the transcript generation that belongs to the meeting, the device
// that owns its transcript and audio, and what of its audio lies in the cloud.
struct MeetingFacts {
    Date createdAt;
    double duration = 0;
    std::string localeIdentifier;
    // Any text is kept; only one of the four state names changes a meeting's state.
    std::string state;
    std::optional<std::map<std::string, double>> trackStartOffsets;
    std::optional<Meeting::Origin> origin;
    std::optional<std::vector<Meeting::Origin>> laterOrigins;
    std::optional<std::string> automaticTitle;
    std::optional<UUID> generation;
    std::optional<UUID> playbackGeneration;
    std::optional<std::int64_t> playbackRevision;
    std::optional<UUID> owner;
    MediaManifest media;
    std::optional<std::string> capture;
    std::optional<Meeting::Event> event;
    std::optional<std::vector<Meeting::Pause>> pauses;

    // The meeting's own fields; `generation`, `owner` and `media` are left for the caller.
    static MeetingFacts of(const Meeting& meeting);

    // Body form: absent fields left out. "createdAt", "duration", "localeIdentifier", "state" and "media"
    // are required.
    JsonValue json() const;
    static MeetingFacts fromJson(const JsonValue& value, const std::string& where);

    bool operator==(const MeetingFacts&) const = default;
};

} // namespace corvanel
