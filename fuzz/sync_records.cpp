// The payloads of records fetched from the sync server, each input read as every kind: what decodes is
// encoded again and reads back to the same bytes; a meeting record's dates are ones the library can write
// into meeting.json and read back; a transcript record the fast road takes reads exactly as the full decoder
// reads it.

#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelSync/Records/ActivityRecord.h"
#include "CorvanelSync/Records/DeviceRecord.h"
#include "CorvanelSync/Records/KeyRecord.h"
#include "CorvanelSync/Records/MediaManifest.h"
#include "CorvanelSync/Records/MeetingRecord.h"
#include "CorvanelSync/Records/RecordBody.h"
#include "CorvanelSync/Records/TranscriptRecord.h"
#include "CorvanelSync/Records/VoiceRecord.h"
#include "CorvanelSync/Records/VoiceprintsRecord.h"
#include "CorvanelSync/Records/WordRecord.h"
#include "CorvanelCore/Tests/Transcript/ExactTranscriptText.h"
#include "fuzz/FuzzSupport.h"

#include <optional>

using namespace corvanel;

namespace {

template <typename T> std::optional<T> roundTrip(std::span<const std::uint8_t> body, const char* kind) {
    T payload;
    std::vector<std::uint8_t> written;
    try {
        payload = RecordBody::decode<T>(body);
        written = RecordBody::encode(payload);
    } catch (const Error&) {
        return std::nullopt;
    }
    try {
        fuzz::require(RecordBody::encode(RecordBody::decode<T>(written)) == written, kind);
    } catch (const Error&) {
        fuzz::require(false, kind);
    }
    return payload;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto body = fuzz::bytes(data, size);
    if (auto record = roundTrip<MeetingRecord>(body, "meeting record")) {
        Meeting meeting;
        meeting.createdAt = record->facts.value.createdAt;
        meeting.deletedAt = record->deleted.value;
        try {
            Meeting::decoded(meeting.encoded());
        } catch (const Error&) {
            fuzz::require(false, "a fetched meeting's dates make a meeting.json that does not read back");
        }
    }
    roundTrip<TranscriptRecord>(body, "transcript record");
    if (auto fast = TranscriptRecord::decodedFast(body)) {
        auto exact = [](const TranscriptRecord& record) {
            return std::to_string(record.schema) + record.meetingID.uuidString() + record.generation.uuidString() +
                   exact::exactText(record.speakers) + exact::exactText(record.utterances);
        };
        try {
            fuzz::require(exact(*fast) == exact(RecordBody::decode<TranscriptRecord>(body)),
                          "the fast road reads a transcript record otherwise than the full decoder");
        } catch (const DecodingError&) {
            fuzz::require(false, "the fast road takes a transcript record that the full decoder refuses");
        }
    }
    roundTrip<VoiceprintsRecord>(body, "voiceprints record");
    roundTrip<ActivityRecord>(body, "activity record");
    roundTrip<VoiceRecord>(body, "voice record");
    roundTrip<WordRecord>(body, "word record");
    roundTrip<DeviceRecord>(body, "device record");
    roundTrip<KeyRecord>(body, "key record");
    roundTrip<MediaManifest>(body, "media manifest");
    return 0;
}
