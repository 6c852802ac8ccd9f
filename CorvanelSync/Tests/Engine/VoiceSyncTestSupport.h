#pragma once

#include "CorvanelSync/Tests/Engine/EngineTestSupport.h"

#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelSync/Encryption/SealedPayload.h"
#include "CorvanelSync/Records/HybridClock.h"
#include "CorvanelSync/Records/VoiceRecord.h"
#include "CorvanelSync/Records/WordRecord.h"

#include <algorithm>
#include <string>
#include <vector>

// What the tests of remembered voices and vocabulary in sync share.
namespace corvanel::test {

inline const UUID otherComputer = *UUID::parse("E0000000-0000-4000-8000-0000000000E1");
inline const std::vector<std::uint8_t> listCloudFields = {7, 7};

// A stamp of the other computer, a while after this one's clock.
inline HybridTimestamp stampThere(const EngineHarness& h, std::uint32_t counter = 0) {
    return {HybridClock::wallMilliseconds(h.now()) + 60'000, counter, otherComputer};
}

template <typename Payload>
SyncRecord sealedListRecord(const LibraryKey& key, const RecordName& name, const Payload& record) {
    return SyncRecord{name, SealedPayload::seal(RecordBody::encode(record), key, name.text()), std::nullopt,
                      listCloudFields};
}

// The cloud's acknowledgement of what a scan staged: the pending body becomes the agreed one.
template <typename Payload> Payload acknowledgeStaged(EngineHarness& h, const RecordName& name) {
    const std::vector<std::uint8_t> body = *h.state.shadow(name)->pending;
    h.state.saveShadow(SyncStateStore::Shadow{listCloudFields, body, std::nullopt}, name);
    return RecordBody::decode<Payload>(body);
}

template <typename Payload> std::optional<Payload> pendingRecord(EngineHarness& h, const RecordName& name) {
    std::optional<SyncStateStore::Shadow> shadow = h.state.shadow(name);
    if (!shadow || !shadow->pending)
        return std::nullopt;
    return RecordBody::decode<Payload>(*shadow->pending);
}

// Scans and answers the names of `kind` it queued.
inline std::vector<RecordName> scanFor(EngineHarness& h, RecordName::Kind kind) {
    h.engine->scan();
    std::vector<RecordName> names;
    for (const RecordName& name : h.takeQueued()) {
        if (name.kind() == kind)
            names.push_back(name);
    }
    return names;
}

inline bool isQueuedNow(EngineHarness& h, const RecordName& name) {
    const std::vector<RecordName> names = h.transport->state().pendingSaves;
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Dates in whole seconds: voices.json and vocabulary.json keep no fractions.
inline RememberedVoice::Sample voiceSample(const UUID& meeting, const std::string& speaker, double added) {
    return RememberedVoice::Sample{.meetingID = meeting,
                                   .speaker = SpeakerID{speaker},
                                   .voiceprint = Voiceprint{.model = "m", .vector = {1, 0.5f}, .speech = 2},
                                   .added = Date{added}};
}

inline std::vector<UUID> idsOf(const std::vector<RememberedVoice>& voices) {
    std::vector<UUID> ids;
    for (const RememberedVoice& voice : voices)
        ids.push_back(voice.id);
    return ids;
}

inline std::vector<UUID> idsOf(const std::vector<Vocabulary::Word>& words) {
    std::vector<UUID> ids;
    for (const Vocabulary::Word& word : words)
        ids.push_back(word.id);
    return ids;
}

inline std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

} // namespace corvanel::test
