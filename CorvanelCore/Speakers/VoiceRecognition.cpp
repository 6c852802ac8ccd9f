/*
 * Decides whose voice a voiceprint holds by its distance from each remembered person's mean
 * voiceprint, where smaller means more alike. recognizer prepares the means once and returns a
 * function that names and personYouNamed ask; it does not answer with the user, whose voice
 * yourVoices finds by limits of its own. acceptsYourVoice guards what is learned as the user's
 * voice, and likelyOwner looks for the one voice that recurs across meetings. merged and
 * mergeVoice join entries that belong to one person, with names compared as sets of words so that
 * a short form agrees with a full one.
 */
#include "CorvanelCore/Speakers/VoiceRecognition.h"

#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <memory>
#include <tuple>

namespace corvanel::VoiceRecognition {
namespace {

constexpr float samePersonDistance = 0.2f; // remembered voices whose means lie closer are one person
// Greatest distance between a new sample of the user and the mean of the settled ones.
constexpr float ownVoiceJudged = 0.3f;
// Greatest distance at which a voiceprint joins a person already gathered in likelyOwner.
constexpr float ownerClusterDistance = 0.32f;
// The owner must appear in at least this share of the counted meetings.
constexpr double ownerShare = 0.75;
// Anyone else found in more than this share leaves the owner undecided.
constexpr double otherShare = 0.5;
// A mean built from less speech than this takes no part in merging.
constexpr double mergeSpeech = 12.0;
constexpr float mergeDistance = 0.2f;
constexpr float agreeingMergeDistance = 0.35f;

// Owns a copy of the remembered voice, so a recognizer built on it does not depend on the caller's
// list.
struct Reference {
    RememberedVoice voice;
    Voiceprint mean;
    Date latest;
};

struct Candidate {
    const Reference* reference;
    float distance;
};

// People without a mean voiceprint are left out, as there is nothing to measure against.
std::vector<Reference> references(const std::vector<RememberedVoice>& voices) {
    std::vector<Reference> made;
    for (const RememberedVoice& voice : voices) {
        if (auto mean = voice.signature())
            made.push_back(
                Reference{voice, std::move(*mean), voice.latestSample().value_or(Date::distantPast())});
    }
    return made;
}

// Must be true before the result of distance is used without a check, as recognize, yourVoices and
// likelyOwner do.
bool comparable(const Voiceprint& a, const Voiceprint& b) {
    return a.model == b.model && !a.vector.empty() && a.vector.size() == b.vector.size();
}

// Two means that cannot be compared count as far apart.
bool samePerson(const Voiceprint& a, const Voiceprint& b) {
    auto d = a.distance(b);
    return d && *d < samePersonDistance;
}

std::optional<RememberedVoice> recognize(const Voiceprint& voiceprint,
                                         const std::vector<Reference>& references, double shortest) {
    if (voiceprint.speech < shortest)
        return std::nullopt;
    std::vector<Candidate> candidates;
    for (const Reference& reference : references) {
        if (comparable(reference.mean, voiceprint))
            candidates.push_back({&reference, *voiceprint.distance(reference.mean)});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    if (candidates.empty())
        return std::nullopt;
    const Candidate& best = candidates.front();
    // When the nearest voice is the user's, there is no answer, and the next best person is not
    // tried instead.
    if (best.distance > matchDistance || best.reference->voice.isYou())
        return std::nullopt;

    // Finds the nearest candidate who is a different person from the best; entries for the same
    // person are no rivals and are skipped. With the best at 0.20 and that rival at 0.25, the gap
    // of 0.05 must reach margin or the voice stays unnamed. As the list is sorted, later rivals
    // lie no closer.
    for (const Candidate& candidate : candidates) {
        if (!samePerson(candidate.reference->mean, best.reference->mean)) {
            if (candidate.distance - best.distance < margin)
                return std::nullopt;
            break;
        }
    }

    // Among near entries that are the same person as the best, the one with the latest sample
    // answers, so a recent name is preferred to an older one. On equal dates the nearer entry
    // stays.
    const Candidate* answer = &best;
    for (const Candidate& candidate : candidates) {
        if (candidate.distance <= matchDistance &&
            samePerson(candidate.reference->mean, best.reference->mean) &&
            !candidate.reference->voice.isYou() && candidate.reference->latest > answer->reference->latest)
            answer = &candidate;
    }
    return answer->reference->voice;
}

// True when one set holds all words of the other: "ana" and "ana lopez" agree, "ana lopez" and
// "ana ruiz" do not. Without the first test an empty name would agree with everyone, since
// std::includes finds an empty range in any other. It also needs sorted input, which std::set
// gives.
bool wordsContain(const std::set<std::string>& a, const std::set<std::string>& b) {
    if (a.empty() || b.empty())
        return false;
    return std::includes(a.begin(), a.end(), b.begin(), b.end()) ||
           std::includes(b.begin(), b.end(), a.begin(), a.end());
}

// One set per name. Pooled words could match a mix of two aliases that the person does not go by.
std::vector<std::set<std::string>> wordSetsOf(const RememberedVoice& voice) {
    std::vector<std::set<std::string>> sets{nameWords(voice.name)};
    for (const std::string& alias : voice.aliases)
        sets.push_back(nameWords(alias));
    return sets;
}

// A voice gathered across meetings: parts are its vectors with their seconds, and voices maps a
// meeting's index to the speakers that joined, so its size is the number of meetings.
struct Person {
    std::vector<std::pair<std::vector<float>, double>> parts;
    std::map<std::size_t, std::set<SpeakerID>> voices;

    std::optional<Voiceprint> mean() const {
        std::vector<Voiceprint::Piece> pieces;
        pieces.reserve(parts.size());
        for (const auto& [vector, seconds] : parts)
            pieces.push_back({vector, seconds});
        return Voiceprint::average(pieces, Voiceprint::currentModel);
    }
};

} // namespace

Recognizer recognizer(const std::vector<RememberedVoice>& among, double shortest) {
    // Shared and constant, so copies of the returned function use one list of means, which lives
    // as long as the last of them.
    auto made = std::make_shared<const std::vector<Reference>>(references(among));
    bool anyoneElse =
        std::any_of(made->begin(), made->end(), [](const Reference& r) { return !r.voice.isYou(); });
    // With nobody but the user to compare with, recognize could not give an answer, so the
    // function returned skips the work.
    if (!anyoneElse)
        return [](const Voiceprint&) { return std::optional<RememberedVoice>(); };
    return [made, shortest](const Voiceprint& voiceprint) { return recognize(voiceprint, *made, shortest); };
}

std::map<SpeakerID, std::string> names(const VoiceprintMap& voiceprints,
                                       const std::vector<RememberedVoice>& among, bool findsYou) {
    std::map<SpeakerID, std::string> named;
    // The user comes first: a speaker found here is not matched against other people below.
    if (findsYou) {
        for (const SpeakerID& speaker : yourVoices(voiceprints, among))
            named[speaker] = std::string(RememberedVoice::yourName);
    }
    Recognizer whose = recognizer(among, recognitionSpeech);
    for (const auto& [speaker, voiceprint] : voiceprints) {
        if (speaker == SpeakerID::you() || named.contains(speaker))
            continue;
        if (auto voice = whose(voiceprint))
            named[speaker] = voice->name;
    }
    return named;
}

// A speaker is the user when it has enough speech, lies within ownVoiceDistance of the user's
// mean, and is nearer to it than to anyone else by at least margin. Several speakers can pass, as
// when one voice was split.
std::set<SpeakerID> yourVoices(const VoiceprintMap& voiceprints, const std::vector<RememberedVoice>& among) {
    auto you = std::find_if(among.begin(), among.end(), [](const RememberedVoice& v) { return v.isYou(); });
    if (you == among.end())
        return {};
    std::optional<Voiceprint> yourMean = you->signature();
    if (!yourMean)
        return {};
    std::vector<Voiceprint> others;
    for (auto it = among.begin(); it != among.end(); ++it) {
        if (it == you)
            continue;
        if (auto mean = it->signature())
            others.push_back(std::move(*mean));
    }

    std::set<SpeakerID> found;
    for (const auto& [speaker, voiceprint] : voiceprints) {
        if (speaker == SpeakerID::you() || voiceprint.speech < recognitionSpeech ||
            !comparable(voiceprint, *yourMean))
            continue;
        float d = *voiceprint.distance(*yourMean);
        if (d > ownVoiceDistance)
            continue;
        std::optional<float> nearestOther;
        for (const Voiceprint& other : others) {
            // People who cannot be compared are ignored. If that leaves nobody, closeness to the
            // user's mean is enough.
            if (auto distance = voiceprint.distance(other);
                distance && (!nearestOther || *distance < *nearestOther))
                nearestOther = distance;
        }
        if (nearestOther && *nearestOther - d < margin)
            continue;
        found.insert(speaker);
    }
    return found;
}

// Early samples are accepted on speech alone, because there is too little to judge them by. Once
// enough meetings have given samples, a new one has to lie near their mean.
bool acceptsYourVoice(const Voiceprint& voiceprint, const std::optional<RememberedVoice>& into) {
    if (voiceprint.speech < ownVoiceSpeech)
        return false;
    std::vector<Voiceprint::Piece> pieces;
    std::set<UUID> meetings;
    if (into) {
        for (const RememberedVoice::Sample& sample : into->samples) {
            // Counts samples filed under the user's own identifier and made by the current model;
            // those taken from a diarized speaker do not help to settle the voice.
            if (sample.speaker != SpeakerID::you() || sample.voiceprint.model != Voiceprint::currentModel)
                continue;
            pieces.push_back({sample.voiceprint.vector, sample.voiceprint.speech});
            meetings.insert(sample.meetingID);
        }
    }
    // Distinct meetings are counted, not samples, so many samples from one meeting do not settle
    // it.
    if (meetings.size() < static_cast<std::size_t>(ownVoiceSettled))
        return true;
    std::optional<Voiceprint> mean = Voiceprint::average(pieces, Voiceprint::currentModel);
    if (!mean)
        return true;
    std::optional<float> distance = mean->distance(voiceprint);
    // A voiceprint that cannot be compared with the settled mean is refused.
    return distance && *distance <= ownVoiceJudged;
}

// Groups similar voices across meetings and returns the group that stands out, as speakers by
// index into the given list. The result is empty when there are too few meetings, when no voice
// recurs often enough, or when a second one recurs too often.
std::optional<std::map<std::size_t, std::set<SpeakerID>>> likelyOwner(const std::vector<VoiceprintMap>& in) {
    std::vector<Person> people;
    std::size_t counting = 0;
    for (std::size_t meeting = 0; meeting < in.size(); ++meeting) {
        std::vector<std::pair<SpeakerID, const Voiceprint*>> kept;
        for (const auto& [speaker, voiceprint] : in[meeting]) {
            if (speaker != SpeakerID::you() && voiceprint.speech >= minimumSpeech)
                kept.emplace_back(speaker, &voiceprint);
        }
        // A meeting without a usable voice is not counted, so it does not lower anyone's share.
        if (kept.empty())
            continue;
        ++counting;
        // The voice with the most speech goes first, so groups start from the best supported
        // voiceprints and shorter ones join them.
        std::stable_sort(kept.begin(), kept.end(),
                         [](const auto& a, const auto& b) { return a.second->speech > b.second->speech; });
        for (const auto& [speaker, voiceprint] : kept) {
            Person* nearest = nullptr;
            float nearestDistance = 0;
            for (Person& person : people) {
                // Worked out anew each time, because a voiceprint that joined a moment ago has
                // moved the mean.
                std::optional<Voiceprint> mean = person.mean();
                if (!mean || !comparable(*mean, *voiceprint))
                    continue;
                float d = *voiceprint->distance(*mean);
                if (!nearest || d < nearestDistance) {
                    nearest = &person;
                    nearestDistance = d;
                }
            }
            if (nearest && nearestDistance <= ownerClusterDistance) {
                nearest->parts.emplace_back(voiceprint->vector, voiceprint->speech);
                // Two speakers of one meeting may join the same person; they share an index and
                // count as one meeting.
                nearest->voices[meeting].insert(speaker);
            } else {
                Person person;
                person.parts.emplace_back(voiceprint->vector, voiceprint->speech);
                person.voices[meeting].insert(speaker);
                people.push_back(std::move(person));
            }
        }
    }
    if (counting < static_cast<std::size_t>(ownVoiceSettled))
        return std::nullopt;

    auto share = [&](const Person& person) { return double(person.voices.size()) / double(counting); };
    std::size_t best = 0;
    for (std::size_t i = 1; i < people.size(); ++i) {
        if (share(people[i]) > share(people[best]))
            best = i;
    }
    // With 8 counted meetings, a voice found in 6 has a share of 0.75 and passes. Another voice in
    // 4 of them, at 0.5, is tolerated; in 5 of them, at 0.625, it leaves the owner undecided.
    if (people.empty() || share(people[best]) < ownerShare)
        return std::nullopt;
    for (std::size_t i = 0; i < people.size(); ++i) {
        if (i != best && share(people[i]) > otherShare)
            return std::nullopt;
    }
    return people[best].voices;
}

// Answers when the voice belongs to someone the user named and the name now shown is another form
// of that person's name. The same folded name needs no change, and a name without common ground
// points to someone else.
std::optional<RememberedVoice> personYouNamed(const Voiceprint& voiceprint, std::string_view shownAs,
                                              const std::vector<RememberedVoice>& among) {
    std::optional<RememberedVoice> voice = recognizer(among, recognitionSpeech)(voiceprint);
    if (!voice || !voice->isNamedByUser() ||
        RememberedVoice::key(voice->name) == RememberedVoice::key(shownAs))
        return std::nullopt;
    if (!mayBe(shownAs, *voice))
        return std::nullopt;
    return voice;
}

bool mayBe(std::string_view a, std::string_view b) {
    return wordsContain(nameWords(a), nameWords(b));
}

bool mayBe(std::string_view name, const RememberedVoice& voice) {
    std::set<std::string> words = nameWords(name);
    if (words.empty())
        return false;
    for (const std::set<std::string>& known : wordSetsOf(voice)) {
        if (wordsContain(words, known))
            return true;
    }
    return false;
}

// One agreeing pair among all names and aliases of both is enough.
bool namesAgree(const RememberedVoice& a, const RememberedVoice& b) {
    std::vector<std::set<std::string>> ofB = wordSetsOf(b);
    for (const std::set<std::string>& words : wordSetsOf(a)) {
        for (const std::set<std::string>& other : ofB) {
            if (wordsContain(words, other))
                return true;
        }
    }
    return false;
}

// Joins one pair at a time and starts over, because a join changes the mean and shifts the
// positions after it. Each round that joins shortens the list by one, so the loop ends.
std::vector<RememberedVoice> merged(std::vector<RememberedVoice> voices) {
    for (;;) {
        std::vector<std::optional<Voiceprint>> means;
        means.reserve(voices.size());
        for (const RememberedVoice& voice : voices) {
            std::optional<Voiceprint> mean = voice.signature();
            // An empty mean takes the entry out of the comparison. This keeps the user from being
            // joined with anyone and holds back voices known from too little speech.
            if (voice.isYou() || (mean && mean->speech < mergeSpeech))
                mean.reset();
            means.push_back(std::move(mean));
        }
        bool joined = false;
        for (std::size_t i = 0; i < voices.size() && !joined; ++i) {
            if (!means[i])
                continue;
            for (std::size_t j = i + 1; j < voices.size(); ++j) {
                if (!means[j])
                    continue;
                // Agreeing names allow a wider distance: at 0.3 two entries are joined if their
                // names agree and stay apart if not.
                float threshold = namesAgree(voices[i], voices[j]) ? agreeingMergeDistance : mergeDistance;
                std::optional<float> distance = means[i]->distance(*means[j]);
                if (distance && *distance < threshold) {
                    voices[i] = mergeVoice(voices[i], voices[j]);
                    voices.erase(voices.begin() + static_cast<std::ptrdiff_t>(j));
                    joined = true;
                    break;
                }
            }
        }
        if (!joined)
            return voices;
    }
}

RememberedVoice mergeVoice(const RememberedVoice& a, const RememberedVoice& b) {
    // Compared from left to right: a name the user gave beats everything, then come the later
    // confirmation, more meetings, the longer name and the newest sample. A full tie keeps a.
    auto rank = [](const RememberedVoice& voice) {
        return std::make_tuple(voice.isNamedByUser() ? 1 : 0,
                               voice.confirmedAt().value_or(Date::distantPast()), voice.meetingCount(),
                               platform::UnicodeText::graphemeCount(voice.name),
                               voice.latestSample().value_or(Date::distantPast()));
    };
    bool keepsA = rank(a) >= rank(b);
    const RememberedVoice& keeper = keepsA ? a : b;
    const RememberedVoice& other = keepsA ? b : a;

    RememberedVoice voice{keeper.id, keeper.name, {}, {}, keeper.renamed};
    std::set<std::string> taken{RememberedVoice::key(keeper.name)};
    auto take = [&](const std::string& name) {
        if (taken.insert(RememberedVoice::key(name)).second)
            voice.aliases.push_back(name);
    };
    for (const std::string& alias : keeper.aliases)
        take(alias);
    // A losing name stays as an alias unless the user gave it. The keeper's aliases were taken
    // first, so their spelling wins over repeats from the other entry.
    if (!other.isNamedByUser())
        take(other.name);
    for (const std::string& alias : other.aliases)
        take(alias);

    voice.samples = keeper.samples;
    voice.samples.insert(voice.samples.end(), other.samples.begin(), other.samples.end());
    // Oldest first, so the trimming below cuts from the front and the newest samples stay. With
    // two samples over the limit, the two oldest go, whichever entry they came from.
    std::stable_sort(voice.samples.begin(), voice.samples.end(),
                     [](const auto& x, const auto& y) { return x.added < y.added; });
    if (voice.samples.size() > samplesPerVoice)
        voice.samples.erase(voice.samples.begin(),
                            voice.samples.end() - static_cast<std::ptrdiff_t>(samplesPerVoice));
    return voice;
}

} // namespace corvanel::VoiceRecognition
