#include "CorvanelKit/Diarization/LiveVoices.h"

#include "CorvanelKit/Diarization/SpeakerClustering.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace corvanel {

namespace {

void keepLatest(std::vector<LiveVoices::Segment>& entries, LiveVoices::Segment entry) {
    entries.push_back(std::move(entry));
    if (entries.size() > LiveVoices::kept)
        entries.erase(entries.begin());
}

Voiceprint voiceprintOf(const LiveVoices::Vector& vector, double speech) {
    return Voiceprint{std::string(Voiceprint::currentModel), vector, speech};
}

std::vector<std::vector<LiveVoices::Segment>> segmentsOf(const std::vector<LiveVoices::Voice>& voices) {
    std::vector<std::vector<LiveVoices::Segment>> all;
    all.reserve(voices.size());
    for (const LiveVoices::Voice& voice : voices)
        all.push_back(voice.segments);
    return all;
}

// The number of a "live-<n>" identifier; none when the rest is not a whole decimal integer.
std::optional<std::int64_t> liveNumber(const std::string& identifier) {
    if (identifier.size() <= 5)
        return std::nullopt;
    std::string_view rest = std::string_view(identifier).substr(5);
    bool negative = false;
    if (rest.front() == '+' || rest.front() == '-') {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    // from_chars would take a second sign.
    if (rest.empty() || rest.front() < '0' || rest.front() > '9')
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc() || end != rest.data() + rest.size())
        return std::nullopt;
    return negative ? -value : value;
}

} // namespace

LiveVoices::Room::Room(const std::vector<RememberedVoice>& remembered)
    : recognize(VoiceRecognition::recognizer(remembered, recognizedSpeech)) {
    const auto you = std::find_if(remembered.begin(), remembered.end(),
                                  [](const RememberedVoice& voice) { return voice.isYou(); });
    // A voice learned from fewer meetings may still hold other people's lines.
    if (you != remembered.end() && you->meetingCount() >= settledMeetings)
        yourVoice = you->signature();
}

float LiveVoices::meanDistance(std::span<const float> vector, std::span<const Segment> segments) {
    if (segments.empty())
        return 0;
    float sum = 0;
    for (const Segment& segment : segments)
        sum += SpeakerClustering::cosineDistance(vector, segment.vector);
    return sum / float(segments.size());
}

std::optional<std::size_t> LiveVoices::closest(std::span<const float> vector) const {
    std::vector<std::pair<float, std::size_t>> scored;
    for (std::size_t i = 0; i < voices.size(); ++i)
        if (!voices[i].segments.empty())
            scored.emplace_back(meanDistance(vector, voices[i].segments), i);
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (scored.empty() || scored.front().first > matchDistance)
        return std::nullopt;
    if (scored.size() > 1 && scored[1].first - scored[0].first < matchLead)
        return std::nullopt;
    return scored.front().second;
}

void LiveVoices::add(const Vector& vector, bool shapes, std::size_t index, double speech) {
    Voice& voice = voices.at(index);
    if (shapes) {
        keepLatest(voice.segments, {vector, speech});
        voice.speech += speech;
    }
    keepLatest(voice.heard, {vector, speech});
}

std::optional<std::int64_t> LiveVoices::newVoice(const Vector& vector, bool shapes, double speech) {
    if (!shapes || speech < shortestShaping)
        return std::nullopt;
    for (const Voice& voice : voices)
        // Too close to a known voice to be another one, yet not close enough to be matched.
        if (!voice.segments.empty() && meanDistance(vector, voice.segments) <= newVoiceDistance)
            return std::nullopt;
    const auto number = std::int64_t(voices.size()) + 1;
    voices.push_back(Voice{number, {{vector, speech}}, speech, {{vector, speech}}, std::nullopt});
    return number;
}

LiveVoices::Assignment LiveVoices::assign(const Vector& vector, bool shapes, const Room& room, double speech,
                                          double start, double end) {
    if (speech < shortestVoiced || vector.empty())
        return {};
    Assignment answer;
    if (room.yourVoice) {
        const auto distance = room.yourVoice->distance(voiceprintOf(vector, speech));
        answer.isSomeoneElse = distance && *distance > someoneElseDistance;
    }
    const auto before = segmentsOf(voices);

    std::optional<std::size_t> matched;
    if (speech >= shortestMatched)
        matched = closest(vector);
    if (matched) {
        add(vector, shapes, *matched, speech);
        answer.number = voices[*matched].number;
    } else {
        const std::optional<RememberedVoice> person =
            room.recognize ? room.recognize(voiceprintOf(vector, speech)) : std::nullopt;
        if (person) {
            auto named = std::find_if(voices.begin(), voices.end(),
                                      [&](const Voice& voice) { return voice.name == person->name; });
            std::size_t index = std::size_t(named - voices.begin());
            if (named == voices.end()) {
                const auto number = std::int64_t(voices.size()) + 1;
                voices.push_back(Voice{number, {}, 0, {}, person->name});
                given[number] = person->name;
                index = voices.size() - 1;
            }
            add(vector, shapes, index, speech);
            answer.number = voices[index].number;
        } else if (speech < shortestMatched) {
            return answer;
        } else {
            answer.number = newVoice(vector, shapes, speech);
            if (!answer.number) {
                if (undecided.size() >= undecidedKept)
                    undecided.erase(undecided.begin());
                undecided.push_back({Line{start, end}, vector, speech});
                return answer;
            }
        }
    }
    if (segmentsOf(voices) != before)
        answer.settled = settleUndecided();
    return answer;
}

std::map<LiveVoices::Line, std::int64_t> LiveVoices::settleUndecided() {
    std::map<Line, std::int64_t> settled;
    std::vector<Undecided> kept;
    for (Undecided& entry : undecided) {
        const auto index = closest(entry.vector);
        if (!index) {
            kept.push_back(std::move(entry));
            continue;
        }
        // Settling never shapes a voice, so one settlement cannot start another.
        keepLatest(voices[*index].heard, {entry.vector, entry.speech});
        settled[entry.line] = voices[*index].number;
    }
    undecided = std::move(kept);
    return settled;
}

std::map<std::int64_t, std::string> LiveVoices::nameVoices(const std::vector<RememberedVoice>& remembered,
                                                           bool findsYou) {
    std::map<std::int64_t, std::string> result = std::move(given);
    given.clear();

    VoiceprintMap voiceprints;
    for (const Voice& voice : voices) {
        if (voice.name)
            continue;
        std::vector<Voiceprint::Piece> pieces;
        pieces.reserve(voice.heard.size());
        for (const Segment& segment : voice.heard)
            pieces.push_back({segment.vector, segment.speech});
        auto mean = Voiceprint::average(pieces, Voiceprint::currentModel);
        if (mean && mean->speech >= namingSpeech)
            voiceprints.emplace(SpeakerID{"live-" + std::to_string(voice.number)}, std::move(*mean));
    }
    if (voiceprints.empty())
        return result;

    for (const auto& [speaker, name] : VoiceRecognition::names(voiceprints, remembered, findsYou)) {
        const auto number = liveNumber(speaker.rawValue);
        if (!number || *number < 1 || *number > std::int64_t(voices.size()))
            continue;
        Voice& voice = voices[std::size_t(*number - 1)];
        voice.name = name;
        result[*number] = name;
    }
    return result;
}

} // namespace corvanel
