/*
 * Answers questions about the speakers of a transcript: which names to suggest, who took part, and
 * which voice a typed name refers to. Voices gives the same names and keys for a bare list of
 * heard speakers, by running made-up empty lines through Naming and speakerSummaries, so both ways
 * of naming follow the same rules.
 */
#include "CorvanelCore/Transcript/TranscriptPresentation.h"

#include "CorvanelCore/Foundation/TrimmedText.h"
#include "Platform/Text/UnicodeText.h"

#include <algorithm>

namespace corvanel {
namespace {

constexpr double unnamedAtLength = 10.0; // seconds

// Names on both sides of a comparison go through this, so surrounding whitespace makes no
// difference.
std::string folded(std::string_view name) {
    return platform::UnicodeText::folded(trimmedText(name));
}

} // namespace

// Suggestions come by kind: sound-alikes for each voice, then invited people, then those in the
// meeting. A name known from several sources appears once for each. A speaker that includes the
// microphone gets none.
std::vector<NameSuggestion>
TranscriptPresentation::SpeakerSummary::nameSuggestions(const MeetingNameSuggestions& from) const {
    std::vector<NameSuggestion> made;
    if (includesMicrophone)
        return made;
    for (const SpeakerID& speaker : speakerIDs) {
        if (auto names = from.soundsLike.find(speaker); names != from.soundsLike.end())
            for (const std::string& name : names->second)
                made.push_back({name, NameSuggestion::Kind::soundsLike});
    }
    for (const std::string& name : from.invited)
        made.push_back({name, NameSuggestion::Kind::invited});
    for (const std::string& name : from.inMeeting)
        made.push_back({name, NameSuggestion::Kind::inMeeting});
    return made;
}

TranscriptPresentation::Participants TranscriptPresentation::participants() const {
    std::vector<const SpeakerSummary*> named;
    Participants made;
    for (const SpeakerSummary& summary : speakers) {
        // The user, and lines nobody could be given to, are not participants.
        if (summary.includesMicrophone || summary.speakerIDs.empty())
            continue;
        if (summary.isNamed)
            named.push_back(&summary);
        else if (summary.speakingTime >= unnamedAtLength)
            ++made.unnamed;
    }
    // The longest speaker comes first. Equal times are settled by id, since the order would
    // otherwise be unspecified.
    std::sort(named.begin(), named.end(), [](const SpeakerSummary* a, const SpeakerSummary* b) {
        return a->speakingTime != b->speakingTime ? a->speakingTime > b->speakingTime : a->id < b->id;
    });
    for (const SpeakerSummary* summary : named)
        made.names.push_back(summary->name);
    return made;
}

LineOwner TranscriptPresentation::owner(std::string_view named) const {
    std::string typed(named);
    std::string key = folded(named);
    // "You" is settled before the speakers are searched, so it stays a typed name even if a voice
    // is called that.
    if (key == folded("You"))
        return LineOwner::named(typed);
    for (const SpeakerSummary& summary : speakers) {
        if (folded(summary.name) != key)
            continue;
        // A speaker may combine several voices. If the user's is among them it is chosen,
        // otherwise the first. The first speaker with a matching name decides, and one without
        // voices leaves the typed name.
        if (std::find(summary.speakerIDs.begin(), summary.speakerIDs.end(), SpeakerID::you()) != summary.speakerIDs.end())
            return LineOwner::voice(SpeakerID::you());
        if (!summary.speakerIDs.empty())
            return LineOwner::voice(summary.speakerIDs.front());
        return LineOwner::named(typed);
    }
    return LineOwner::named(typed);
}

// Gives nothing when the names cannot be settled from the speakers alone: the user has an explicit
// name, or two heard speakers share a key but are shown with different spellings.
std::optional<TranscriptPresentation::Voices>
TranscriptPresentation::Voices::make(const std::vector<std::optional<SpeakerID>>& heard,
                                     const std::map<std::string, SpeakerInfo>& names, const Options& options) {
    TranscriptDocument document({}, names, std::nullopt);
    Naming naming(document, options.defaultNames);
    if (naming.explicitName(SpeakerID::you()))
        return std::nullopt;

    std::vector<Utterance> lines;
    for (const std::optional<SpeakerID>& speaker : heard) {
        // A missing speaker differs from the user and so counts as system audio, which makes
        // Naming label it as the others.
        AudioSource source = speaker == SpeakerID::you() ? AudioSource::microphone : AudioSource::system;
        lines.push_back(Utterance{UUID::random(), source, speaker, "", 0, 0, true});
    }

    Voices voices;
    std::map<std::string, std::string> nameOfKey;
    for (const Utterance& line : lines) {
        Naming::Label label = naming.label(line);
        auto [known, added] = nameOfKey.try_emplace(label.key, label.name);
        if (!added && known->second != label.name)
            return std::nullopt;
        voices.keys[line.speaker] = label.key;
    }
    for (const SpeakerSummary& summary : speakerSummaries(lines, naming)) {
        // In a room recording the others get no summary although their key is kept, so exportName
        // finds no name for lines without a speaker.
        if (options.isRoomRecording && summary.id == naming.othersKey())
            continue;
        voices.speakers.push_back(summary);
        voices.summaries.insert_or_assign(summary.id, summary);
    }
    voices.yourKey = naming.youKey();
    // The user's key and export name are copied, so exportName needs neither the naming nor the
    // options later.
    voices.yourselfInExports = options.defaultNames.yourselfInExports();
    return voices;
}

std::string TranscriptPresentation::Voices::exportName(const SpeakerSummary& of) const {
    return of.id == yourKey ? yourselfInExports : of.name;
}

// Looks up the key first and then its summary. A speaker that was not among those heard, or one
// whose summary was left out, has no export name.
std::optional<std::string> TranscriptPresentation::Voices::exportName(const std::optional<SpeakerID>& ofLineBy) const {
    auto key = keys.find(ofLineBy);
    if (key == keys.end())
        return std::nullopt;
    auto summary = summaries.find(key->second);
    if (summary == summaries.end())
        return std::nullopt;
    return key->second == yourKey ? yourselfInExports : summary->second.name;
}

} // namespace corvanel
