#pragma once

#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/SpeakerID.h"
#include "CorvanelCore/Model/SpeakerInfo.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

struct TranscriptDocument;

// A transcript without its lines: what the speakers, the generation or the corrections of a meeting are
// read from without decoding every line. Read from transcript.json or taken from a document; never written.
struct TranscriptHeader {
    std::optional<UUID> generation;
    std::map<std::string, SpeakerInfo> speakers;                 // keyed by SpeakerID::rawValue
    std::optional<std::map<std::string, SpeakerID>> correctedLines; // keyed by the line's UUID text

    TranscriptHeader() = default;
    TranscriptHeader(std::optional<UUID> generation, std::map<std::string, SpeakerInfo> speakers,
                     std::optional<std::map<std::string, SpeakerID>> correctedLines)
        : generation(generation), speakers(std::move(speakers)), correctedLines(std::move(correctedLines)) {}
    explicit TranscriptHeader(const TranscriptDocument& document);

    std::optional<SpeakerInfo> speakerInfo(const SpeakerID& id) const;

    // Reads the members "generation", "speakers" and "correctedLines" of a transcript object; the lines
    // are never looked at, so a file whose lines are damaged still has a header. Throws DecodingError.
    static TranscriptHeader fromJson(const JsonValue& value, const std::string& where = {});
    // Parses transcript.json without keeping its lines. Throws DecodingError.
    static TranscriptHeader decoded(std::string_view bytes);

    bool operator==(const TranscriptHeader&) const = default;
};

} // namespace corvanel
