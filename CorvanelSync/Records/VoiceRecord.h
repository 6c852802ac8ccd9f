#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Speakers/RememberedVoice.h"
#include "CorvanelSync/Records/Clocked.h"
#include "CorvanelSync/Records/RecordBody.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvanel {

// The payload of "voice.<UUID>": one remembered person, each field clocked on its own so that edits on
// two devices meet field by field. A removed sample stays as a null entry and a forgotten voice as
// `forgotten` true, so that no removal is ever taken back by a device that had not seen it.
struct VoiceRecord {
    std::int64_t schema = RecordBody::schemaVersion;
    Clocked<std::string> name;
    Clocked<std::vector<std::string>> aliases;
    Clocked<std::optional<Date>> renamed;
    // By sample key: the meeting's upper-case UUID, "/", the speaker's identifier.
    std::map<std::string, Clocked<std::optional<RememberedVoice::Sample>>> samples;
    Clocked<bool> forgotten;

    static std::string sampleKey(const RememberedVoice::Sample& sample);

    static VoiceRecord merge(const std::optional<VoiceRecord>& agreed, const VoiceRecord& local,
                             const VoiceRecord& remote);

    // The voice the record describes under `id`, samples by `added`; none when it is forgotten or not
    // worth keeping.
    std::optional<RememberedVoice> rememberedVoice(const UUID& id) const;

    // Every key is written and required.
    JsonValue json() const;
    static VoiceRecord fromJson(const JsonValue& value, const std::string& where);

    bool operator==(const VoiceRecord&) const = default;
};

} // namespace corvanel
