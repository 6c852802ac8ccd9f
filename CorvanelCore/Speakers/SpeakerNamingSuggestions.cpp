/*
 * Gathers and ranks the names to offer when someone names a voice. For one remembered person, a
 * Suggestions object is fed meeting by meeting through addMeeting and addRecognized, which count
 * names in two tables: what the person was called, and who else was present. rankSuggestions then
 * turns both tables into one list and is meant for after the counting. meetingSuggestions does
 * without these tables and builds the choices for one meeting from its speakers, voiceprints,
 * remembered voices and invitees.
 */
#include "CorvanelCore/Speakers/SpeakerNaming.h"

#include <algorithm>

namespace corvanel::SpeakerNaming {
namespace {

// Greatest distance at which a remembered person is offered as sounding alike; 0.45 itself still
// counts.
constexpr float soundsLikeDistance = 0.45f;
constexpr std::size_t soundsLikeCount = 3;

// Names of a meeting's speakers that the user or the naming gave: diarized voices (and, where `you`
// counts, the user) whose entry differs from the default.
bool carriesGivenName(const SpeakerID& speaker, const SpeakerInfo& info) {
    return speaker.isVoice() && !hasDefaultName(speaker, info);
}

std::vector<NameSuggestion> rankedSuggestions(const std::map<std::string, Suggestions::Count>& table,
                                              NameSuggestion::Kind kind,
                                              const std::map<std::string, Suggestions::Count>* except) {
    std::vector<const Suggestions::Count*> entries;
    for (const auto& [key, count] : table) {
        // Keys are compared, not spellings, so a name in the other table is left out even if it is
        // written differently there.
        if (!except || !except->contains(key))
            entries.push_back(&count);
    }
    // Names with equal counts stay in the table's key order, because the sort is stable.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Suggestions::Count* a, const Suggestions::Count* b) { return a->count > b->count; });
    std::vector<NameSuggestion> made;
    for (const Suggestions::Count* entry : entries)
        made.push_back(NameSuggestion{entry->name, kind});
    return made;
}

} // namespace

// Counts by folded name but shows the spelling that came first: two spellings with one key give a
// single entry with a count of 2. Empty names, the person's current name and the user's built-in
// name are not worth offering and are dropped.
void Suggestions::tally(const std::string& name, std::map<std::string, Count>& table) {
    std::string key = RememberedVoice::key(name);
    if (key.empty() || key == RememberedVoice::key(voice.name) || key == RememberedVoice::key(RememberedVoice::yourName))
        return;
    auto [entry, made] = table.try_emplace(key, Count{name, 0});
    ++entry->second.count;
}

// Each sample filed from this meeting leads to the speaker it came from, and that speaker's given
// name is counted. Two samples from the meeting therefore count twice. Names of those present are
// counted even without a header.
void Suggestions::addMeeting(const UUID& meeting, const std::optional<TranscriptHeader>& header,
                             const std::vector<std::string>& presentNames) {
    if (header) {
        for (const RememberedVoice::Sample& sample : voice.samples) {
            if (sample.meetingID != meeting)
                continue;
            auto info = header->speakerInfo(sample.speaker);
            if (info && carriesGivenName(sample.speaker, *info))
                tally(info->name, called);
        }
    }
    for (const std::string& name : presentNames)
        tally(name, present);
}

void Suggestions::addRecognized(const TranscriptHeader& header, const VoiceprintMap& voiceprints) {
    for (const auto& [speaker, voiceprint] : voiceprints) {
        if (speaker == SpeakerID::you())
            continue;
        auto info = header.speakerInfo(speaker);
        // The cheap tests on the entry and its name come first, so whose, which compares voices,
        // is asked just for speakers that could be this person.
        if (!info || !info->meetingApp || !VoiceRecognition::mayBe(info->name, voice))
            continue;
        // A namesake is counted only when the voice is this very person.
        if (auto person = whose ? whose(voiceprint) : std::nullopt; person && person->id == voice.id)
            tally(info->name, called);
    }
}

// Makes the same tests on application and name as addRecognized, but on the header alone and
// without voiceprints.
bool appNamesVoice(const TranscriptHeader& header, const RememberedVoice& voice) {
    return std::any_of(header.speakers.begin(), header.speakers.end(), [&](const auto& entry) {
        return entry.second.meetingApp && VoiceRecognition::mayBe(entry.second.name, voice);
    });
}

// Names the person was called come before all names of those present, whatever the counts: one
// called once stands ahead of one present ten times. A name in both tables appears just as
// calledAs.
std::vector<NameSuggestion> rankSuggestions(const Suggestions& suggestions) {
    std::vector<NameSuggestion> made =
        rankedSuggestions(suggestions.called, NameSuggestion::Kind::calledAs, nullptr);
    std::vector<NameSuggestion> present =
        rankedSuggestions(suggestions.present, NameSuggestion::Kind::inMeeting, &suggestions.called);
    made.insert(made.end(), present.begin(), present.end());
    return made;
}

MeetingNameSuggestions meetingSuggestions(const std::vector<std::string>& spoke,
                                          const std::optional<std::map<std::string, SpeakerInfo>>& speakers,
                                          const VoiceprintMap& voiceprints,
                                          const std::vector<RememberedVoice>& voices,
                                          const std::vector<std::string>& invited) {
    // Starting with those who spoke puts them first in the result and lets their spelling win when
    // distinctNames drops repeats.
    std::vector<std::string> present = spoke;
    if (speakers) {
        // The map runs in identifier text order.
        for (const auto& [raw, info] : *speakers) {
            SpeakerID speaker{raw};
            if (isDiarized(speaker) && !hasDefaultName(speaker, info) && !sameName(info.name, RememberedVoice::yourName))
                present.push_back(info.name);
        }
    }

    // Holds the mean, worked out once per person instead of once per pair. The name pointer leads
    // into voices, which outlives it.
    struct Reference {
        const std::string* name;
        Voiceprint mean;
    };
    std::vector<Reference> references;
    for (const RememberedVoice& voice : voices) {
        if (voice.isYou())
            continue;
        if (auto mean = voice.signature())
            references.push_back({&voice.name, std::move(*mean)});
    }

    MeetingNameSuggestions made;
    for (const auto& [speaker, voiceprint] : voiceprints) {
        if (speaker == SpeakerID::you())
            continue;
        std::vector<std::pair<const std::string*, float>> near;
        for (const Reference& reference : references) {
            auto distance = reference.mean.distance(voiceprint);
            if (distance && *distance <= soundsLikeDistance)
                near.emplace_back(reference.name, *distance);
        }
        std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        // Indexing creates the entry, so each voiceprint other than the user's gets a list, empty
        // when no one is near enough.
        std::vector<std::string>& names = made.soundsLike[speaker];
        for (std::size_t i = 0; i < near.size() && i < soundsLikeCount; ++i)
            names.push_back(*near[i].first);
    }

    // Invitees are compared by folded name with those already present, so one person is not
    // offered in both lists.
    std::set<std::string> folded;
    for (const std::string& name : present)
        folded.insert(RememberedVoice::key(name));
    std::vector<std::string> invitees;
    for (const std::string& name : invited) {
        if (!folded.contains(RememberedVoice::key(name)))
            invitees.push_back(name);
    }
    made.inMeeting = distinctNames(present);
    made.invited = distinctNames(invitees);
    return made;
}

// Keeps the first spelling of each folded name in the given order and drops names whose key is
// empty.
std::vector<std::string> distinctNames(const std::vector<std::string>& names) {
    std::vector<std::string> kept;
    std::set<std::string> seen;
    for (const std::string& name : names) {
        std::string key = RememberedVoice::key(name);
        if (!key.empty() && seen.insert(key).second)
            kept.push_back(name);
    }
    return kept;
}

} // namespace corvanel::SpeakerNaming
