#pragma once

#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/SpeakerID.h"
#include "CorvanelCore/Model/SpeakerInfo.h"
#include "CorvanelCore/Model/Utterance.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

// The transcript of one meeting, stored as its transcript.json. A plain value: copies are independent.
struct TranscriptDocument {
    std::vector<Utterance> utterances;
    // Display information by SpeakerID::rawValue. A line's speaker need not have an entry (it is then shown
    // by its default name), and an entry may outlive its speaker's last line.
    std::map<std::string, SpeakerInfo> speakers;
    // Names this version of the lines; absent when the document was built without one.
    std::optional<UUID> generation;
    // The lines whose speaker the user set by hand: line UUID text to the speaker given. Absent until the
    // first correction, which is not the same as empty.
    std::optional<std::map<std::string, SpeakerID>> correctedLines;

    TranscriptDocument() = default;
    TranscriptDocument(std::vector<Utterance> utterances, std::map<std::string, SpeakerInfo> speakers,
                       std::optional<UUID> generation)
        : utterances(std::move(utterances)), speakers(std::move(speakers)), generation(generation) {}

    // The lines by start, then end, then microphone before system, then their place in the document.
    std::vector<Utterance> sortedUtterances() const;

    std::optional<SpeakerInfo> speakerInfo(const SpeakerID& id) const;
    void setSpeaker(const SpeakerInfo& info, const SpeakerID& id);
    // One above the largest colour index in use, 1 when there are no speakers.
    std::int64_t nextColorIndex() const;

    // Gives one line to `speaker` and records that the user did so. A speaker without an entry gets `info`,
    // or else its default name and the next colour; an existing entry is kept as it is. False, with nothing
    // changed, when no line has the id.
    bool correct(const UUID& lineID, const SpeakerID& speaker, const std::optional<SpeakerInfo>& info);

    // The time shown before a line: "mm:ss" under an hour, "h:mm:ss" from an hour on.
    static std::string timestamp(double seconds);

    // The exports and find of the document's presentation with the default options (no script conversion,
    // the English default names, not a room, no pauses).
    std::string markdown(const std::string& title) const;
    std::string plainText(const std::string& title) const;
    std::string subRip() const;
    std::string webVTT() const;
    std::vector<UUID> utteranceIDs(std::string_view matching) const;

    JsonValue json() const;
    static TranscriptDocument fromJson(const JsonValue& value, const std::string& where = {});
    // Parses and decodes transcript.json as a whole. Throws DecodingError.
    static TranscriptDocument decoded(std::string_view bytes);
    // The bytes of transcript.json: pretty, keys sorted. Throws EncodingError for a time that is not finite.
    std::string encoded() const;

    bool isEqual(const TranscriptDocument& other) const { return *this == other; }
    bool operator==(const TranscriptDocument&) const = default;
};

// The same text as TranscriptDocument::timestamp, for callers that have no document at hand.
std::string timestampText(double seconds);

} // namespace corvanel
