#include "CorvanelCore/Speakers/SpeakerNaming.h"

#include <algorithm>
#include <cmath>

namespace corvanel::SpeakerNaming {
namespace {

constexpr float aliasDistance = 0.35f;

using Sample = RememberedVoice::Sample;

// Keeps the last `samplesPerVoice` in list order.
void keepLatestInOrder(std::vector<Sample>& samples) {
    if (samples.size() > VoiceRecognition::samplesPerVoice)
        samples.erase(samples.begin(),
                      samples.begin() + static_cast<std::ptrdiff_t>(samples.size() - VoiceRecognition::samplesPerVoice));
}

// Oldest first, equal dates in their order, then the latest `samplesPerVoice`.
void keepLatestByDate(std::vector<Sample>& samples) {
    std::stable_sort(samples.begin(), samples.end(),
                     [](const Sample& a, const Sample& b) { return a.added < b.added; });
    keepLatestInOrder(samples);
}

RememberedVoice yourVoice(std::vector<Sample> samples) {
    return RememberedVoice{RememberedVoice::yourID(), std::string(RememberedVoice::yourName), {},
                           std::move(samples), std::nullopt};
}

bool answersTo(const RememberedVoice& voice, std::string_view name) {
    return sameName(voice.name, name) ||
           std::any_of(voice.aliases.begin(), voice.aliases.end(),
                       [&](const std::string& alias) { return sameName(alias, name); });
}

Date wholeSeconds(Date date) {
    return Date{std::floor(date.timeIntervalSinceReferenceDate)};
}

} // namespace

std::vector<RememberedVoice> learnVoices(const std::vector<RememberedVoice>& read, const Meeting& meeting,
                                         const Pass& pass, const VoiceprintMap& voiceprints,
                                         const std::set<SpeakerID>& firmlyNamed, Date now) {
    std::vector<RememberedVoice> voices = read;
    // Naming a meeting again replaces what it taught before instead of adding to it.
    for (RememberedVoice& voice : voices)
        std::erase_if(voice.samples, [&](const Sample& sample) { return sample.meetingID == meeting.id; });

    for (const auto& [raw, info] : pass.document.speakers) {
        SpeakerID speaker{raw};
        if (!isDiarized(speaker) || hasDefaultName(speaker, info))
            continue;
        if (info.recognized.value_or(false) || info.fromCalendar.value_or(false))
            continue;
        if (info.meetingApp && !firmlyNamed.contains(speaker))
            continue;
        auto voiceprint = voiceprints.find(speaker);
        if (voiceprint == voiceprints.end() || voiceprint->second.speech < VoiceRecognition::minimumSpeech)
            continue;
        fileSample(Sample{meeting.id, speaker, voiceprint->second, now, info.meetingApp}, info.name, voices);
    }

    if (!isInRoom(meeting)) {
        if (auto yours = voiceprints.find(SpeakerID::you()); yours != voiceprints.end())
            learnYourSample(Sample{meeting.id, SpeakerID::you(), yours->second, now, std::nullopt}, voices);
    }
    return VoiceRecognition::merged(std::move(voices));
}

void fileSample(const Sample& sample, const std::string& name, std::vector<RememberedVoice>& voices) {
    if (sameName(name, RememberedVoice::yourName)) {
        auto you = std::find_if(voices.begin(), voices.end(), [](const RememberedVoice& v) { return v.isYou(); });
        if (you == voices.end()) {
            voices.push_back(yourVoice({sample}));
        } else {
            you->samples.push_back(sample);
            keepLatestInOrder(you->samples);
        }
        return;
    }
    if (auto found = findVoice(name, sample.voiceprint, voices)) {
        voices[*found].samples.push_back(sample);
        keepLatestInOrder(voices[*found].samples);
        return;
    }
    if (sample.meetingApp) {
        if (auto person = VoiceRecognition::personYouNamed(sample.voiceprint, name, voices)) {
            auto voice = std::find_if(voices.begin(), voices.end(),
                                      [&](const RememberedVoice& v) { return v.id == person->id; });
            if (voice != voices.end()) {
                voice->samples.push_back(sample);
                keepLatestInOrder(voice->samples);
                if (!answersTo(*voice, name))
                    voice->aliases.push_back(name);
                return;
            }
        }
    }
    voices.push_back(RememberedVoice{UUID::random(), name, {}, {sample}, std::nullopt});
}

std::optional<std::size_t> findVoice(std::string_view name, const std::optional<Voiceprint>& voiceprint,
                                     const std::vector<RememberedVoice>& voices) {
    const std::string target = RememberedVoice::key(name);
    for (std::size_t i = 0; i < voices.size(); ++i) {
        if (!voices[i].isYou() && RememberedVoice::key(voices[i].name) == target)
            return i;
    }
    if (!voiceprint)
        return std::nullopt;
    // An alias alone is weaker evidence than the name: the voice must agree too.
    for (std::size_t i = 0; i < voices.size(); ++i) {
        const RememberedVoice& voice = voices[i];
        if (voice.isYou())
            continue;
        auto alias = std::find_if(voice.aliases.begin(), voice.aliases.end(),
                                  [&](const std::string& a) { return RememberedVoice::key(a) == target; });
        if (alias == voice.aliases.end())
            continue;
        if (auto mean = voice.signature()) {
            if (auto distance = mean->distance(*voiceprint); distance && *distance < aliasDistance)
                return i;
        }
    }
    return std::nullopt;
}

void learnYourSample(const Sample& sample, std::vector<RememberedVoice>& voices) {
    auto you = std::find_if(voices.begin(), voices.end(), [](const RememberedVoice& v) { return v.isYou(); });
    std::optional<RememberedVoice> current;
    if (you != voices.end())
        current = *you;
    if (!VoiceRecognition::acceptsYourVoice(sample.voiceprint, current))
        return;
    if (you == voices.end()) {
        voices.push_back(yourVoice({sample}));
        return;
    }
    you->samples.push_back(sample);
    keepLatestByDate(you->samples);
}

std::vector<RememberedVoice> tidyRemembered(const std::vector<RememberedVoice>& voices) {
    std::vector<RememberedVoice> kept;
    for (const RememberedVoice& voice : voices) {
        if (!voice.isKept())
            continue;
        RememberedVoice tidy = voice;
        // voices.json keeps whole seconds; tidying here makes a list read back from it compare equal.
        for (Sample& sample : tidy.samples)
            sample.added = wholeSeconds(sample.added);
        if (tidy.renamed)
            tidy.renamed = wholeSeconds(*tidy.renamed);
        kept.push_back(std::move(tidy));
    }
    return kept;
}

bool updateRemembered(TranscriptDocument& document, const VoiceprintMap& voiceprints,
                      std::vector<RememberedVoice>& voices) {
    if (voiceprints.empty())
        return false;
    bool changed = false;
    for (auto& [raw, info] : document.speakers) {
        SpeakerID speaker{raw};
        if (!info.meetingApp || speaker == SpeakerID::you())
            continue;
        auto voiceprint = voiceprints.find(speaker);
        if (voiceprint == voiceprints.end())
            continue;
        // Built per speaker: an alias added for one speaker is part of the voices the next one is
        // recognised against.
        auto person = VoiceRecognition::recognizer(voices, VoiceRecognition::recognitionSpeech)(voiceprint->second);
        if (!person || !person->isNamedByUser() || sameName(info.name, person->name) ||
            !VoiceRecognition::mayBe(info.name, *person))
            continue;
        auto voice = std::find_if(voices.begin(), voices.end(),
                                  [&](const RememberedVoice& v) { return v.id == person->id; });
        if (voice == voices.end())
            continue;
        if (!answersTo(*voice, info.name))
            voice->aliases.push_back(info.name);
        info.name = person->name;
        info.recognized = true;
        info.meetingApp.reset();
        changed = true;
    }
    return changed;
}

bool learnYourVoiceFromRooms(const std::vector<RoomRecording>& rooms, const VoiceprintMap& voiceprints,
                             const Meeting& meeting, std::vector<RememberedVoice>& voices) {
    if (std::any_of(voices.begin(), voices.end(),
                    [](const RememberedVoice& v) { return v.isYou() && !v.samples.empty(); }))
        return false;
    std::vector<RoomRecording> all = rooms;
    all.emplace_back(meeting, voiceprints);
    std::vector<VoiceprintMap> maps;
    for (const RoomRecording& room : all)
        maps.push_back(room.second);
    auto groups = VoiceRecognition::likelyOwner(maps);
    if (!groups)
        return false;

    std::vector<Sample> samples;
    for (const auto& [index, speakers] : *groups) {
        const auto& [recording, prints] = all[index];
        std::optional<SpeakerID> longest;
        double most = 0;
        for (const SpeakerID& speaker : speakers) {
            auto print = prints.find(speaker);
            double speech = print == prints.end() ? 0.0 : print->second.speech;
            if (!longest || speech > most) {
                longest = speaker;
                most = speech;
            }
        }
        if (!longest)
            continue;
        if (auto print = prints.find(*longest); print != prints.end())
            samples.push_back(Sample{recording.id, *longest, print->second, recording.createdAt, std::nullopt});
    }
    keepLatestByDate(samples);
    if (samples.empty())
        return false;
    auto you = std::find_if(voices.begin(), voices.end(), [](const RememberedVoice& v) { return v.isYou(); });
    if (you == voices.end())
        voices.push_back(yourVoice(std::move(samples)));
    else
        you->samples = std::move(samples);
    return true;
}

} // namespace corvanel::SpeakerNaming
