/*
 * Puts names on the speakers of a transcript by editing its speaker table and line owners in
 * place. Names can come from an earlier transcript, matched by the time its lines share with the
 * new ones, from a ready map of names, from the user's remembered voice, or from a given name for
 * the one other person talking. carryNames, applyNames and nameOtherPerson leave a voice alone
 * once it has a name other than its default, apart from meeting application names in carryNames,
 * so the order of calls decides which source wins. carryCorrections works on lines instead of
 * speakers and asks speakerForName which speaker should own each one.
 */
#include "CorvanelCore/Foundation/TrimmedText.h"
#include "CorvanelCore/Speakers/SpeakerNaming.h"

#include <algorithm>
#include <cmath>

namespace corvanel::SpeakerNaming {
namespace {

// Share of a current speaker's seconds that the best old name must overlap. Exactly half passes.
constexpr double carriedShare = 0.5;
constexpr double carriedLead = 0.05; // seconds by which the best name must lead the next
// Share of a new line's length that corrected old lines with one name must cover.
constexpr double correctedShare = 0.5;
constexpr double otherPersonSpeech = 10.0;
// Distance from a remembered namesake's mean voice at which the name is refused; 0.6 itself
// already refuses.
constexpr float otherPersonVeto = 0.6f;

double lineOverlap(const Utterance& a, const Utterance& b) {
    return std::min(a.end, b.end) - std::max(a.start, b.start);
}

// The final system lines that have a speaker, by speaker, in document order.
std::map<SpeakerID, std::vector<const Utterance*>> systemLines(const TranscriptDocument& document) {
    // The pointers lead into document.utterances, so the document must outlive the result and its
    // utterances must not be added to or removed while the result is in use.
    std::map<SpeakerID, std::vector<const Utterance*>> lines;
    for (const Utterance& line : document.utterances) {
        if (line.source == AudioSource::system && line.isFinal && line.speaker)
            lines[*line.speaker].push_back(&line);
    }
    return lines;
}

double seconds(const std::vector<const Utterance*>& lines) {
    double total = 0;
    for (const Utterance* line : lines)
        total += duration(*line);
    return total;
}

} // namespace

// Old and new speakers are matched by shared speaking time and not by identifier, so a voice that
// has another identifier in the new pass still gets its name back.
void carryNames(const TranscriptDocument& previous, Pass& pass) {
    const SpeakerID you = SpeakerID::you();
    // The user's own entry takes no part in the overlap matching below. Its old name returns only
    // if the current entry still shows the built-in one, so a newer choice is kept.
    if (auto old = previous.speakerInfo(you); old && old->name != RememberedVoice::yourName) {
        auto current = pass.document.speakers.find(you.rawValue);
        if (current != pass.document.speakers.end() && current->second.name == RememberedVoice::yourName)
            current->second.name = old->name;
    }

    const auto oldLines = systemLines(previous);
    struct Pair {
        SpeakerID id;
        std::string name;
        double seconds;
        const SpeakerInfo* info;
    };
    std::vector<Pair> pairs;
    for (const auto& [raw, info] : previous.speakers) {
        SpeakerID id{raw};
        auto lines = oldLines.find(id);
        pairs.push_back({id, trimmedText(info.name), lines == oldLines.end() ? 0.0 : seconds(lines->second), &info});
    }
    // The longest speaker comes first, so where several old speakers share a folded name, the
    // spelling of the one who spoke most is used. The identifier settles ties and keeps the result
    // repeatable.
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
        return a.seconds != b.seconds ? a.seconds > b.seconds : a.id < b.id;
    });

    struct Named {
        std::string name;
        std::vector<SpeakerID> ids;
    };
    std::map<std::string, Named> named;
    // Default names and automatically given names are left out: the former say nothing about the
    // person, and the latter are not to be carried as if chosen.
    for (const Pair& pair : pairs) {
        if (pair.id == you || pair.name.empty() || !isDiarized(pair.id) || pair.name == pair.id.defaultName() ||
            pair.info->isAutomaticallyNamed())
            continue;
        // Old speakers with the same folded name share one entry, so a person split into two
        // voices has both voices' overlap added up instead of competing with themselves.
        auto [entry, made] = named.try_emplace(RememberedVoice::key(pair.name), Named{pair.name, {}});
        entry->second.ids.push_back(pair.id);
    }
    if (named.empty())
        return;

    // The loop changes entries of the speaker table but not the utterances, which keeps the line
    // pointers valid.
    for (const auto& [speaker, lines] : systemLines(pass.document)) {
        if (speaker == you)
            continue;
        auto info = pass.document.speakers.find(speaker.rawValue);
        if (info == pass.document.speakers.end())
            continue;
        // A name the meeting application gave may be replaced by the user's; one from anywhere else stays.
        if (speaker.isVoice() && !hasDefaultName(speaker, info->second) && !info->second.meetingApp)
            continue;
        // The total is the divisor of the share test below, so a speaker without any measured
        // speech must be skipped here.
        double total = seconds(lines);
        if (!(total > 0))
            continue;

        struct Candidate {
            const std::string* key;
            const Named* named;
            double overlap;
        };
        std::vector<Candidate> candidates;
        for (const auto& [key, entry] : named) {
            double shared = 0;
            for (const SpeakerID& id : entry.ids) {
                auto old = oldLines.find(id);
                if (old == oldLines.end())
                    continue;
                // Each new line is held against each old line of the name, because line boundaries
                // may differ between the two transcripts.
                for (const Utterance* line : lines)
                    for (const Utterance* oldLine : old->second)
                        shared += std::max(0.0, lineOverlap(*line, *oldLine));
            }
            candidates.push_back({&key, &entry, shared});
        }
        std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            return a.overlap != b.overlap ? a.overlap > b.overlap : *a.key < *b.key;
        });
        // There is at least one candidate, since an empty set of names has already returned.
        const Candidate& best = candidates.front();
        // With 10 s of speech, a best overlap of 6 s gives 0.6 and passes. A runner-up at 5.9 s
        // leaves a lead of 0.1 s and the name is carried; at 5.96 s the lead is 0.04 s and the
        // speaker keeps its entry.
        if (best.overlap / total < carriedShare)
            continue;
        if (candidates.size() > 1 && !(best.overlap - candidates[1].overlap > carriedLead))
            continue;
        SpeakerInfo& carried = info->second;
        carried.name = best.named->name;
        // With meetingApp still set, the test above would let a later carry replace this name as
        // one the application gave.
        carried.meetingApp.reset();
        carried.fromCalendar.reset();
    }
}

// Fills in names without adding speakers: an identifier that is not in the table is passed over.
// The check for a default name covers voices only, so an entry for which isVoice is false is
// overwritten.
void applyNames(const std::map<SpeakerID, std::string>& names, Pass& pass) {
    if (pass.document.speakers.empty())
        return;
    for (const auto& [speaker, name] : names) {
        auto info = pass.document.speakers.find(speaker.rawValue);
        if (info == pass.document.speakers.end())
            continue;
        if (speaker.isVoice() && !hasDefaultName(speaker, info->second))
            continue;
        info->second.name = name;
        info->second.recognized = true;
    }
}

// Finds who should own a line given to this name. The second part is set just when the document
// has no such speaker yet and then holds the entry to add; for an existing speaker it is empty.
std::pair<SpeakerID, std::optional<SpeakerInfo>> speakerForName(const std::string& name,
                                                                const TranscriptDocument& document, bool inRoom) {
    // In a room the user is not tied to the fixed identifier, so the name goes on to the search
    // among the diarized voices.
    if (!inRoom && sameName(name, RememberedVoice::yourName)) {
        SpeakerID you = SpeakerID::you();
        if (document.speakers.contains(you.rawValue))
            return {you, std::nullopt};
        return {you, SpeakerInfo{std::string(RememberedVoice::yourName), 0}};
    }
    std::map<SpeakerID, double> spoken;
    for (const Utterance& line : document.utterances) {
        if (line.speaker)
            spoken[*line.speaker] += duration(line);
    }
    std::optional<SpeakerID> best;
    double bestSeconds = 0;
    // The map is in identifier order, so the first of equally long speakers is the smaller identifier.
    for (const auto& [raw, info] : document.speakers) {
        SpeakerID id{raw};
        if (!isDiarized(id) || hasDefaultName(id, info) || !sameName(info.name, name))
            continue;
        double seconds = spoken.contains(id) ? spoken[id] : 0.0;
        // The test for an empty best lets a speaker with no lines win when nobody else has the
        // name; comparing seconds alone would miss it, as 0 is not more than 0.
        if (!best || seconds > bestSeconds) {
            best = id;
            bestSeconds = seconds;
        }
    }
    if (best)
        return {*best, std::nullopt};
    // A random identifier gives the new person an entry apart from the existing voices, even
    // though no voice was diarized for them.
    return {SpeakerID::line(UUID::random()), SpeakerInfo{name, document.nextColorIndex()}};
}

// Turns each corrected old line into a name with a time span, then gives a new line to the name
// whose spans cover enough of it. Identifiers of lines and speakers are not compared between the
// two transcripts.
void carryCorrections(const TranscriptDocument& previous, Pass& pass, bool inRoom) {
    if (!previous.correctedLines || previous.correctedLines->empty())
        return;
    std::map<std::string, const Utterance*> previousLines;
    for (const Utterance& line : previous.utterances)
        previousLines.try_emplace(line.id.uuidString(), &line);

    struct Correction {
        const Utterance* line;
        std::string name;
    };
    std::vector<Correction> corrections;
    for (const auto& [key, target] : *previous.correctedLines) {
        auto line = previousLines.find(key);
        if (line == previousLines.end() || !line->second->isFinal)
            continue;
        if (target == SpeakerID::you()) {
            // The built-in name is stored, not the one the entry shows, because speakerForName
            // looks for the built-in name to find the user.
            corrections.push_back({line->second, std::string(RememberedVoice::yourName)});
            continue;
        }
        if (!isDiarized(target))
            continue;
        auto info = previous.speakerInfo(target);
        if (!info)
            continue;
        std::string name = trimmedText(info->name);
        // A correction that points to a speaker with just a default name is dropped, since that
        // name does not tell who the person is in another transcript.
        if (name != target.defaultName())
            corrections.push_back({line->second, std::move(name)});
    }
    if (corrections.empty())
        return;

    // Works on a copy, because correct changes the document inside the loop and the references to
    // its lines have to stay valid.
    const std::vector<Utterance> lines = pass.document.utterances;
    for (const Utterance& line : lines) {
        if (!line.isFinal || !(line.start < line.end))
            continue;
        struct Total {
            std::string name;
            double seconds = 0;
        };
        std::map<std::string, Total> totals;
        for (const Correction& correction : corrections) {
            // Lines from different sources can run at the same time, so overlap between them is no
            // sign that they hold the same words.
            if (correction.line->source != line.source)
                continue;
            double shared = lineOverlap(line, *correction.line);
            if (shared > 0) {
                auto [total, made] = totals.try_emplace(RememberedVoice::key(correction.name), Total{correction.name});
                total->second.seconds += shared;
            }
        }
        if (totals.empty())
            continue;
        // The map runs in folded-name order, so on equal seconds the first name stays.
        const Total* best = nullptr;
        for (const auto& [key, total] : totals) {
            if (!best || total.seconds > best->seconds)
                best = &total;
        }
        // A line from 10 to 14 needs 2 s. Two corrections to one name that cover 1.5 s and 1 s add
        // up to 2.5 s and move the line; a single one of 1.5 s does not.
        if ((line.end - line.start) * correctedShare <= best->seconds) {
            auto [speaker, info] = speakerForName(best->name, pass.document, inRoom);
            pass.document.correct(line.id, speaker, info);
        }
    }
}

// Learning from rooms is a first step only: as soon as a remembered entry for the user has a
// sample, this is false.
bool seeksYourVoice(const Pass& pass) {
    if (!pass.learns || !isInRoom(pass.meeting) || pass.voiceprints.empty())
        return false;
    return std::none_of(pass.remembered.begin(), pass.remembered.end(),
                        [](const RememberedVoice& voice) { return voice.isYou() && !voice.samples.empty(); });
}

void nameYouFromRooms(const std::vector<RoomRecording>& rooms, Pass& pass) {
    if (!seeksYourVoice(pass))
        return;
    // Learning runs on a copy, so pass.remembered stays as it was when nothing is learned.
    std::vector<RememberedVoice> voices = pass.remembered;
    if (!learnYourVoiceFromRooms(rooms, pass.voiceprints, pass.meeting, voices))
        return;
    pass.remembered = tidyRemembered(voices);
    std::map<SpeakerID, std::string> names;
    // Must follow the update of pass.remembered: before it, no entry for the user had a sample to
    // compare with.
    for (const SpeakerID& speaker : VoiceRecognition::yourVoices(pass.voiceprints, pass.remembered))
        names[speaker] = std::string(RememberedVoice::yourName);
    applyNames(names, pass);
}

// Goes by the shown name and not the identifier, because in a room the user can be one of the
// diarized voices.
bool isYouName(const SpeakerID& speaker, const TranscriptDocument& document) {
    auto info = document.speakers.find(speaker.rawValue);
    return info != document.speakers.end() && sameName(info->second.name, RememberedVoice::yourName);
}

// Gives the name to the one speaker it can belong to. Every doubt ends in false with the document
// unchanged: several people, no candidate or more than one, a name already given, or a voice that
// does not fit.
bool nameOtherPerson(const std::string& name, TranscriptDocument& document, const VoiceprintMap& voiceprints,
                     bool several, const std::vector<RememberedVoice>& remembered, bool isRoom) {
    if (several)
        return false;
    const SpeakerID you = SpeakerID::you();
    std::map<SpeakerID, double> spoken;
    for (const Utterance& line : document.utterances) {
        if (line.isFinal && line.source == AudioSource::system && line.speaker && *line.speaker != you)
            spoken[*line.speaker] += duration(line);
    }
    for (const auto& [speaker, voiceprint] : voiceprints) {
        // Takes the larger of line time and voiceprint speech, and also brings in speakers that
        // have a voiceprint but no final system line.
        if (speaker != you)
            spoken[speaker] = std::max(spoken[speaker], voiceprint.speech);
    }
    // In a room the user is among the voices. Until one of them carries the user's name, a lone
    // candidate could be the user.
    if (isRoom && std::none_of(spoken.begin(), spoken.end(),
                               [&](const auto& entry) { return isYouName(entry.first, document); }))
        return false;

    std::vector<SpeakerID> candidates;
    for (const auto& [speaker, seconds] : spoken) {
        // Speakers of 300 s and 4 s leave one candidate, so brief stray voices do not stand in the
        // way; 300 s and 12 s leave two, and nothing is named.
        if (seconds >= otherPersonSpeech && !isYouName(speaker, document))
            candidates.push_back(speaker);
    }
    if (candidates.size() != 1)
        return false;
    const SpeakerID& candidate = candidates.front();
    auto info = document.speakers.find(candidate.rawValue);
    if (info == document.speakers.end())
        return false;
    if (isDiarized(candidate) && !hasDefaultName(candidate, info->second))
        return false;

    // One remembered namesake who sounds too different is enough to refuse. Without a voiceprint,
    // or when the distance cannot be worked out, the name goes through.
    if (auto voiceprint = voiceprints.find(candidate); voiceprint != voiceprints.end()) {
        for (const RememberedVoice& voice : remembered) {
            if (voice.isYou() || !VoiceRecognition::mayBe(name, voice))
                continue;
            auto mean = voice.signature();
            if (!mean)
                continue;
            if (auto distance = mean->distance(voiceprint->second); distance && *distance >= otherPersonVeto)
                return false;
        }
    }
    info->second.name = name;
    info->second.fromCalendar = true;
    return true;
}

} // namespace corvanel::SpeakerNaming
