#pragma once

#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/SpeakerInfo.h"
#include "CorvanelCore/Model/Utterance.h"
#include "CorvanelSync/Records/RecordBody.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvanel {

// The payload of "transcript.<generation>": the lines and speakers of one transcript generation of a
// meeting. The document's corrected lines do not travel; its generation is the record's.
struct TranscriptRecord {
    std::int64_t schema = RecordBody::schemaVersion;
    UUID meetingID;
    UUID generation;
    std::vector<Utterance> utterances;
    std::map<std::string, SpeakerInfo> speakers; // keyed by speaker identifier text

    TranscriptRecord() = default;
    TranscriptRecord(UUID meetingID, UUID generation, std::vector<Utterance> utterances,
                     std::map<std::string, SpeakerInfo> speakers);

    // The bytes of RecordBody::encode of the record, with the lines written straight from their values.
    // Throws EncodingError for a time that is not finite.
    std::vector<std::uint8_t> encoded() const;

    // Every key is written and required.
    JsonValue json() const;
    static TranscriptRecord fromJson(const JsonValue& value, const std::string& where);
    // What `RecordBody::decode<TranscriptRecord>` gives for the body, the lines read by the fast road where
    // it takes them. Throws DecodingError.
    static TranscriptRecord decoded(std::span<const std::uint8_t> body);
    // The fast road alone: none for a body it leaves to the full decoder.
    static std::optional<TranscriptRecord> decodedFast(std::span<const std::uint8_t> body);

    bool operator==(const TranscriptRecord&) const = default;
};

} // namespace corvanel
