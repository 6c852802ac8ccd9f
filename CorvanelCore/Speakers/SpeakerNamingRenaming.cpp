/*
 * Renames a remembered person and carries the new name into transcripts that show a former one; it
 * also refiles a voice sample after a speaker is renamed and moves single lines to another
 * speaker. makeRenaming works out the whole change once, needsRenaming tests a speaker table
 * against it, and applyRenaming edits one transcript. applyRenaming adds displaced meeting
 * application names to a list that the caller keeps across transcripts, so finishRenaming, which
 * turns that list into aliases, has to come last.
 */
#include "CorvanelCore/Foundation/TrimmedText.h"
#include "CorvanelCore/Speakers/SpeakerNaming.h"

#include <algorithm>

namespace corvanel::SpeakerNaming {
namespace {

bool personAnswersTo(const RememberedVoice& voice, std::string_view name) {
    return sameName(voice.name, name) ||
           std::any_of(voice.aliases.begin(), voice.aliases.end(),
                       [&](const std::string& alias) { return sameName(alias, name); });
}

// Whether a meeting may show the person under this speaker's name: one of the person's former names, or
// a meeting application's form of one.
bool concerns(const SpeakerInfo& info, const Renaming& renaming) {
    return renaming.names.contains(RememberedVoice::key(info.name)) ||
           (info.meetingApp && VoiceRecognition::mayBe(info.name, renaming.former));
}

} // namespace

// Works on a copy and returns the new list. The sample for this speaker in this meeting is first
// taken from everyone, so the person it was filed under before does not keep a voice that now has
// another name.
std::vector<RememberedVoice> learnRenamedVoice(const SpeakerID& speaker, const std::string& name,
                                               const UUID& meeting, const std::optional<Voiceprint>& voiceprint,
                                               const std::vector<RememberedVoice>& voices, Date now) {
    std::vector<RememberedVoice> changed = voices;
    for (RememberedVoice& voice : changed)
        std::erase_if(voice.samples, [&](const RememberedVoice::Sample& sample) {
            return sample.meetingID == meeting && sample.speaker == speaker;
        });
    // Going back to the default name just forgets the sample, and so does a voiceprint with too
    // little speech.
    if (isDiarized(speaker) && name != speaker.defaultName() && voiceprint &&
        voiceprint->speech >= VoiceRecognition::minimumSpeech)
        fileSample(RememberedVoice::Sample{meeting, speaker, *voiceprint, now, std::nullopt}, name, changed);
    return VoiceRecognition::merged(std::move(changed));
}

bool correctLines(const std::vector<UUID>& lines, const LineOwner& owner, TranscriptDocument& document,
                  bool inRoom, const std::optional<std::string>& chosenName) {
    if (lines.empty())
        return false;
    // All lines are checked before the first one is changed, so a false result leaves the document
    // untouched.
    for (const UUID& line : lines) {
        if (std::none_of(document.utterances.begin(), document.utterances.end(),
                         [&](const Utterance& u) { return u.id == line; }))
            return false;
    }
    SpeakerID target;
    std::optional<SpeakerInfo> info;
    if (const std::string* typed = owner.name()) {
        std::string name = trimmedText(*typed);
        if (name.empty())
            return false;
        // In a room, typing the user's chosen name means the user as well; both spellings become
        // the built-in name, which speakerForName and the rest of the naming look for.
        if (sameName(name, RememberedVoice::yourName) || (inRoom && chosenName && sameName(name, *chosenName)))
            name = std::string(RememberedVoice::yourName);
        // Resolved once for all lines. Asking again per line could return a fresh random
        // identifier and spread one new person over several speakers.
        std::tie(target, info) = speakerForName(name, document, inRoom);
    } else {
        // An owner is either a typed name or a voice; this branch relies on voiceID being set when
        // name is null. info stays empty, as the speaker must already exist.
        target = *owner.voiceID();
        if (!document.speakers.contains(target.rawValue))
            return false;
    }
    for (const UUID& line : lines)
        document.correct(line, target, info);
    return true;
}

std::optional<Renaming> makeRenaming(const UUID& voice, const std::string& name,
                                     const std::optional<std::string>& formerName,
                                     const std::vector<RememberedVoice>& voices, Date now) {
    if (name.empty())
        return std::nullopt;
    auto found = std::find_if(voices.begin(), voices.end(), [&](const RememberedVoice& v) { return v.id == voice; });
    // The identifier may no longer be in the list, for example after a merge that kept the other
    // entry's, so the person is then looked up by the former name or an alias.
    if (found == voices.end() && formerName)
        found = std::find_if(voices.begin(), voices.end(),
                             [&](const RememberedVoice& v) { return personAnswersTo(v, *formerName); });
    if (found == voices.end() || found->isYou())
        return std::nullopt;

    std::vector<RememberedVoice> remaining = voices;
    // The position found in voices also fits remaining, which is still an unchanged copy at this
    // point.
    RememberedVoice former = remaining[static_cast<std::size_t>(found - voices.begin())];
    remaining.erase(remaining.begin() + (found - voices.begin()));
    // Someone already remembered under the new name is joined with the renamed person, so the list
    // does not end up with two entries for them. mergeVoice decides whose identifier survives, so
    // it can differ from the one passed in. The user is not joined.
    if (auto other = findVoice(name, former.signature(), remaining); other && !remaining[*other].isYou()) {
        former = VoiceRecognition::mergeVoice(former, remaining[*other]);
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(*other));
    }

    Renaming renaming;
    renaming.name = name;
    renaming.names.insert(RememberedVoice::key(former.name));
    for (const std::string& alias : former.aliases)
        renaming.names.insert(RememberedVoice::key(alias));

    // A name the user gave is replaced; one that only a meeting application gave stays findable.
    std::vector<std::string> offered = former.aliases;
    if (!former.isNamedByUser())
        offered.push_back(former.name);
    std::vector<std::string> aliases;
    // The new name itself and repeats are dropped, so the aliases hold other names, each one once.
    for (const std::string& alias : offered) {
        if (sameName(alias, name) ||
            std::any_of(aliases.begin(), aliases.end(), [&](const std::string& kept) { return sameName(kept, alias); }))
            continue;
        aliases.push_back(alias);
    }
    renaming.person = RememberedVoice{former.id, name, std::move(aliases), former.samples, now};
    renaming.former = std::move(former);
    remaining.push_back(renaming.person);
    renaming.merged = VoiceRecognition::merged(std::move(remaining));
    // Taken from the person's own samples, not from the merged list, where the person may have
    // been joined with others.
    renaming.signature = renaming.person.signature();
    return renaming;
}

// Looks at names alone, so true means the transcript is worth opening; applyRenaming may still
// change nothing when the voice does not fit.
bool needsRenaming(const std::map<std::string, SpeakerInfo>& speakers, const Renaming& renaming) {
    return std::any_of(speakers.begin(), speakers.end(), [&](const auto& entry) {
        return entry.first != SpeakerID::you().rawValue && entry.second.name != renaming.name &&
               concerns(entry.second, renaming);
    });
}

bool applyRenaming(TranscriptDocument& document, const UUID& meeting, const VoiceprintMap& voiceprints,
                   std::vector<std::string>& collectedNames, const Renaming& renaming) {
    bool changed = false;
    for (auto& [raw, info] : document.speakers) {
        SpeakerID speaker{raw};
        if (speaker == SpeakerID::you() || info.name == renaming.name || !concerns(info, renaming))
            continue;
        // A sample filed from this speaker in this meeting proves the identity, so no voice
        // comparison is needed.
        bool taughtHere = std::any_of(renaming.person.samples.begin(), renaming.person.samples.end(),
                                      [&](const RememberedVoice::Sample& sample) {
                                          return sample.meetingID == meeting && sample.speaker == speaker;
                                      });
        bool soundsAlike = false;
        if (auto voiceprint = voiceprints.find(speaker); renaming.signature && voiceprint != voiceprints.end()) {
            auto distance = renaming.signature->distance(voiceprint->second);
            soundsAlike = distance && *distance <= VoiceRecognition::matchDistance;
        }
        // A namesake who sounds like someone else keeps the name.
        if (!taughtHere && !soundsAlike)
            continue;

        // Kept before it is overwritten, because the old name may have to be collected below.
        std::string oldName = info.name;
        info.name = renaming.name;
        // The marks follow the evidence. A speaker the person was taught from counts as named
        // directly, while a calendar or application name that was replaced because the voice fits
        // becomes a recognized one.
        if (taughtHere) {
            info.recognized.reset();
            info.meetingApp.reset();
        } else if (info.fromCalendar.value_or(false)) {
            info.recognized = true;
            info.fromCalendar.reset();
        } else if (info.meetingApp) {
            info.recognized = true;
            info.meetingApp.reset();
            if (!personAnswersTo(renaming.person, oldName) &&
                std::none_of(collectedNames.begin(), collectedNames.end(),
                             [&](const std::string& kept) { return sameName(kept, oldName); }))
                collectedNames.push_back(oldName);
        }
        changed = true;
    }
    return changed;
}

std::vector<RememberedVoice> finishRenaming(const std::vector<std::string>& collectedNames,
                                            const Renaming& renaming) {
    std::vector<RememberedVoice> voices = renaming.merged;
    auto person = std::find_if(voices.begin(), voices.end(),
                               [&](const RememberedVoice& v) { return v.id == renaming.person.id; });
    // When merging kept another entry's identifier, the person is not found and the merged list is
    // returned as it is.
    if (collectedNames.empty() || person == voices.end())
        return voices;
    // The names meeting applications showed stay findable, so the next meeting that shows one still finds
    // the person.
    for (const std::string& name : collectedNames) {
        // Checks the aliases added in earlier rounds too, so two collected forms of one name add a
        // single alias.
        if (!personAnswersTo(*person, name))
            person->aliases.push_back(name);
    }
    return voices;
}

} // namespace corvanel::SpeakerNaming
