#include "CorvanelKit/Diarization/LiveVoiceIdentifier.h"

#include "CorvanelCore/Logging/TranscriptionLog.h"
#include "CorvanelKit/Diarization/SpeakerClustering.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>

namespace corvanel {

namespace {

// "1 line", "2 lines".
std::string counted(std::int64_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

} // namespace

LiveVoiceIdentifier::Embedder LiveVoiceIdentifier::Embedder::of(std::shared_ptr<VoiceEmbedder> embedder) {
    return {
        [embedder](std::span<const float> samples) {
            return embedder->embedding(samples, VoiceEmbedder::Range{0, samples.size()});
        },
        [embedder](std::span<const float> samples) {
            return embedder->embeddingWithHalves(samples, VoiceEmbedder::Range{0, samples.size()});
        },
    };
}

LiveVoiceIdentifier::EmbedderSource LiveVoiceIdentifier::sharedEmbedder() {
    return [] { return Embedder::of(VoiceEmbedder::shared(VoiceEmbedder::Processor::cpu)); };
}

LiveVoiceIdentifier::LiveVoiceIdentifier(std::vector<RememberedVoice> remembered, EmbedderSource embedder,
                                         ContinuousClock& clock)
    : remembered_(std::move(remembered)), room_(remembered_), obtain_(std::move(embedder)), clock_(clock) {}

std::optional<LiveVoiceIdentifier::Answer> LiveVoiceIdentifier::identify(std::span<const float> samples,
                                                                         AudioSource source, double start,
                                                                         double end) {
    std::shared_ptr<const Embedder> embedder;
    {
        std::lock_guard lock(mutex_);
        if (unavailable_)
            return std::nullopt;
        embedder = embedder_;
    }
    if (!embedder) {
        // Obtained without the lock: loading the model takes long, and lines of the other track may wait.
        try {
            if (!obtain_)
                throw std::logic_error("no voice embedder was given");
            embedder = std::make_shared<const Embedder>(obtain_());
        } catch (const std::exception& error) {
            std::lock_guard lock(mutex_);
            // Two first lines may both have tried; the diagnostic is written once.
            if (!unavailable_)
                TranscriptionLog::write(std::string("live: voices not told apart — ") + error.what());
            unavailable_ = true;
            return std::nullopt;
        }
        std::lock_guard lock(mutex_);
        if (!embedder_)
            embedder_ = embedder;
        embedder = embedder_;
    }

    const double seconds = double(samples.size()) / sampleRate;
    LiveVoices::Vector vector;
    // A failed embedding costs this line its answer and nothing more: the next one tries again.
    try {
        if (seconds >= halvesFrom) {
            const VoiceEmbedder::Halves halves = embedder->embeddingWithHalves(samples);
            if (!halves.whole || !halves.first || !halves.second)
                return std::nullopt;
            if (SpeakerClustering::cosineDistance(*halves.first, *halves.second) > largestHalvesDistance) {
                std::lock_guard lock(mutex_);
                ++mixed_;
                return Answer{};
            }
            vector = std::move(*halves.whole);
        } else {
            auto whole = embedder->embedding(samples);
            if (!whole)
                return std::nullopt;
            vector = std::move(*whole);
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }

    std::lock_guard lock(mutex_);
    return judge(vector, seconds, source, start, end);
}

LiveVoiceIdentifier::Answer LiveVoiceIdentifier::judge(const LiveVoices::Vector& vector, double seconds,
                                                       AudioSource source, double start, double end) {
    LiveVoices& state = voices_[source];
    const bool shapes = seconds >= shortestShaping;
    LiveVoices::Assignment assignment;
    if (source == AudioSource::system) {
        if (seconds >= shortestSystemMatched && !vector.empty()) {
            if (const auto index = state.closest(vector)) {
                state.add(vector, shapes, *index, seconds);
                assignment.number = state.voices[*index].number;
            } else {
                assignment.number = state.newVoice(vector, shapes, seconds);
            }
        }
    } else {
        assignment = state.assign(vector, shapes, room_, seconds, start, end);
    }
    std::map<std::int64_t, std::string> trackNames;
    if (!remembered_.empty())
        trackNames = state.nameVoices(remembered_, source == AudioSource::microphone);

    Answer answer;
    answer.isSomeoneElse = assignment.isSomeoneElse;
    if (assignment.number)
        answer.voice = number(*assignment.number, source);
    for (const auto& [line, trackNumber] : assignment.settled)
        answer.settled[line] = number(trackNumber, source);
    if (answer.isSomeoneElse)
        ++someoneElses_;
    settled_ += std::int64_t(answer.settled.size());

    const ContinuousClock::Instant now = clock_.now();
    if (answer.voice && !firstHeard_.count(*answer.voice))
        firstHeard_[*answer.voice] =
            now - std::chrono::duration_cast<ContinuousClock::Instant>(std::chrono::duration<double>(seconds));
    for (const auto& [trackNumber, name] : trackNames) {
        const std::int64_t shared = number(trackNumber, source);
        answer.names[shared] = name;
        if (const auto heard = firstHeard_.find(shared); heard != firstHeard_.end())
            namedAfter_.push_back(
                double(std::chrono::duration_cast<std::chrono::seconds>(now - heard->second).count()));
    }
    return answer;
}

std::int64_t LiveVoiceIdentifier::number(std::int64_t trackNumber, AudioSource source) {
    auto& track = numbers_[source];
    if (const auto found = track.find(trackNumber); found != track.end())
        return found->second;
    std::int64_t given = 0;
    for (const auto& [_, numbers] : numbers_)
        given += std::int64_t(numbers.size());
    track[trackNumber] = given + 1;
    return given + 1;
}

std::string LiveVoiceIdentifier::summary() const {
    std::lock_guard lock(mutex_);
    return summary({std::int64_t(firstHeard_.size()), namedAfter_, mixed_, someoneElses_, settled_});
}

std::string LiveVoiceIdentifier::summary(const Tally& tally) {
    std::string text = counted(tally.voices, "voice") + " told apart";
    if (!tally.namedAfter.empty()) {
        text += ", named ";
        for (std::size_t i = 0; i < tally.namedAfter.size(); ++i) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.0f s", tally.namedAfter[i]);
            text += (i ? ", " : "") + std::string(seconds);
        }
        text += " after first heard";
    }
    if (tally.mixed >= 1)
        text += ", " + counted(tally.mixed, "line") + " of two voices left unlabelled";
    if (tally.someoneElses >= 1)
        text += ", " + counted(tally.someoneElses, "line") + " of the room someone else's";
    if (tally.settled >= 1)
        text += ", " + counted(tally.settled, "line") + " given a voice later";
    return text;
}

} // namespace corvanel
