#pragma once

#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelSync/Records/SyncZone.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

// The name of a cloud record: what it holds and the identifiers it belongs to. Its text is the record's
// name in the cloud, the stem of the sync state's file names and the form used in diagnostics, and it
// alone decides the record's zone and cloud record type.
class RecordName {
public:
    enum class Kind { meeting, transcript, voiceprints, activity, voice, word, device, playback, track, key };

    static RecordName meeting(const UUID& id) { return RecordName(Kind::meeting, id); }
    static RecordName transcript(const UUID& generation) { return RecordName(Kind::transcript, generation); }
    static RecordName voiceprints(const UUID& generation) { return RecordName(Kind::voiceprints, generation); }
    static RecordName activity(const UUID& meeting) { return RecordName(Kind::activity, meeting); }
    static RecordName voice(const UUID& id) { return RecordName(Kind::voice, id); }
    static RecordName word(const UUID& id) { return RecordName(Kind::word, id); }
    static RecordName device(const UUID& id) { return RecordName(Kind::device, id); }
    // One part of a meeting's playback file.
    static RecordName playback(const UUID& generation, std::int64_t revision, std::int64_t index);
    // One part of one recorded track of a meeting; the source is "microphone" or "system".
    static RecordName track(const UUID& meeting, std::string source, std::int64_t revision, std::int64_t index);
    static RecordName key() { return RecordName(Kind::key, UUID()); }

    Kind kind() const noexcept { return kind_; }
    // The one identifier of the kind: the meeting, generation, voice, word or device; the generation of a
    // playback part and the meeting of a track part. The zero UUID for `key`.
    const UUID& id() const noexcept { return id_; }
    const std::string& source() const noexcept { return source_; } // track parts only
    std::int64_t revision() const noexcept { return revision_; }   // playback and track parts
    std::int64_t index() const noexcept { return index_; }         // playback and track parts

    std::string text() const;
    // No name for a text that is not one. A track source must not be empty and must hold no "/" or NUL,
    // since names become file names and a fetched name must not reach into another folder.
    static std::optional<RecordName> parse(std::string_view text);

    SyncZone zone() const noexcept;
    std::string_view recordType() const noexcept;

    JsonValue json() const { return text(); }
    // Fails with "Not a record name: " and the text for a string that does not parse.
    static RecordName fromJson(const JsonValue& value, const std::string& where);

    bool operator==(const RecordName&) const = default;

private:
    RecordName(Kind kind, const UUID& id) : kind_(kind), id_(id) {}

    Kind kind_;
    UUID id_;
    std::string source_;
    std::int64_t revision_ = 0;
    std::int64_t index_ = 0;
};

} // namespace corvanel

template <> struct std::hash<corvanel::RecordName> {
    std::size_t operator()(const corvanel::RecordName& name) const noexcept;
};
