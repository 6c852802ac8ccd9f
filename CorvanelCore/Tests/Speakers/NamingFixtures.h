#pragma once

#include "CorvanelCore/Speakers/SpeakerNaming.h"

#include <string>
#include <vector>

namespace corvanel::test {

// Small hand-made transcripts and 4-dimensional voices for the naming steps: a remembered voice whose
// samples all lie on one basis vector has that vector as its mean.
inline std::vector<float> axis(int i) {
    std::vector<float> v(4, 0.0f);
    v[static_cast<std::size_t>(i)] = 1;
    return v;
}

inline Voiceprint print(std::vector<float> v, double speech = 10) {
    return Voiceprint{std::string(Voiceprint::currentModel), std::move(v), speech};
}

inline RememberedVoice::Sample sample(std::vector<float> v, UUID meeting = UUID::random(),
                                      SpeakerID speaker = SpeakerID::cluster(1), Date added = Date{100},
                                      std::optional<std::string> app = {}, double speech = 15) {
    return RememberedVoice::Sample{meeting, std::move(speaker), print(std::move(v), speech), added, std::move(app)};
}

inline RememberedVoice person(std::string name, std::vector<float> v, std::vector<std::string> aliases = {},
                              std::optional<std::string> app = {}) {
    RememberedVoice made{UUID::random(), std::move(name), std::move(aliases), {}, std::nullopt};
    made.samples.push_back(sample(std::move(v), UUID::random(), SpeakerID::cluster(1), Date{100}, std::move(app)));
    return made;
}

inline Utterance line(const char* speaker, double start, double end, AudioSource source = AudioSource::system,
                      bool isFinal = true) {
    Utterance made{UUID::random(), source, std::nullopt, "words", start, end, isFinal};
    if (speaker)
        made.speaker = SpeakerID{speaker};
    return made;
}

inline SpeakerInfo named(std::string name, std::int64_t color = 1) {
    return SpeakerInfo{std::move(name), color};
}

inline TranscriptDocument document(std::vector<Utterance> lines, std::map<std::string, SpeakerInfo> speakers) {
    return TranscriptDocument(std::move(lines), std::move(speakers), std::nullopt);
}

inline Meeting meetingOf(bool room = false) {
    Meeting made{.id = UUID::random(), .title = "Call", .createdAt = Date{1000}, .localeIdentifier = "en_US"};
    if (room)
        made.capture = "room";
    return made;
}

inline SpeakerNaming::Pass passOver(TranscriptDocument doc, Meeting meeting = meetingOf(),
                                    VoiceprintMap voiceprints = {}, std::vector<RememberedVoice> voices = {},
                                    bool learns = true) {
    return SpeakerNaming::Pass{std::move(doc), voices, voices, learns, std::move(meeting), std::move(voiceprints)};
}

inline std::string nameOf(const TranscriptDocument& doc, const std::string& id) {
    auto info = doc.speakers.find(id);
    return info == doc.speakers.end() ? "<none>" : info->second.name;
}

} // namespace corvanel::test
