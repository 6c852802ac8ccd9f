#pragma once

#include "CorvanelCore/Foundation/ContinuousClock.h"
#include "CorvanelCore/Model/AudioSource.h"
#include "CorvanelCore/Speakers/RememberedVoice.h"
#include "CorvanelKit/Diarization/LiveVoices.h"
#include "CorvanelKit/Diarization/VoiceEmbedder.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvanel {

// Tells which voice speaks each finished caption line of a recording, on both tracks: it embeds the line's
// audio, keeps one LiveVoices state per track and answers with a voice number shared by both tracks (1, 2,
// 3, … in the order voices are first reported), whether a microphone line is someone else's than the
// user's, which earlier lines of the track got a voice now, and which voices were just recognised as
// remembered people. Made once per recording over the library's remembered voices.
//
// Thread use: any thread may call every operation. One lock guards the state; it is let go while the
// embedder is obtained and while a line is embedded, and the line is then judged in one stretch under it,
// so lines are judged in the order their embeddings come back and no call sees a state half-changed.
class LiveVoiceIdentifier {
public:
    // The two forms of the voice embedder that lines are embedded with, each over the whole line.
    struct Embedder {
        std::function<std::optional<VoiceEmbedder::Embedding>(std::span<const float>)> embedding;
        std::function<VoiceEmbedder::Halves(std::span<const float>)> embeddingWithHalves;

        static Embedder of(std::shared_ptr<VoiceEmbedder> embedder);
    };
    // Obtains the embedder at the first line; throws when it cannot be had.
    using EmbedderSource = std::function<Embedder()>;
    // The process's shared CPU embedder.
    static EmbedderSource sharedEmbedder();

    // What was concluded about one line and about earlier lines of its track.
    struct Answer {
        std::optional<std::int64_t> voice;
        bool isSomeoneElse = false;
        std::map<LiveVoices::Line, std::int64_t> settled; // by line, so in order of start
        std::map<std::int64_t, std::string> names;        // voices just recognised as remembered people
        bool operator==(const Answer&) const = default;
    };

    static constexpr double sampleRate = 16000;
    static constexpr double halvesFrom = 3.0; // seconds: longer lines have their halves compared
    static constexpr float largestHalvesDistance = 0.57f;
    static constexpr double shortestSystemMatched = 1.5;
    static constexpr double shortestShaping = 3.0;

    explicit LiveVoiceIdentifier(std::vector<RememberedVoice> remembered,
                                 EmbedderSource embedder = sharedEmbedder(),
                                 ContinuousClock& clock = ContinuousClock::system());
    LiveVoiceIdentifier(const LiveVoiceIdentifier&) = delete;
    LiveVoiceIdentifier& operator=(const LiveVoiceIdentifier&) = delete;

    // The line's audio (16 kHz mono), its track and its seconds of session time. None when the line could
    // not be judged at all: the embedder is unavailable, or the embedding failed or is missing. Never throws.
    std::optional<Answer> identify(std::span<const float> samples, AudioSource source, double start, double end);

    // One line on the voices of the recording so far, for the closing diagnostics.
    std::string summary() const;

    // What the summary tells of.
    struct Tally {
        std::int64_t voices = 0;         // told apart
        std::vector<double> namedAfter;  // whole seconds from a voice's first line to its naming
        std::int64_t mixed = 0;          // lines whose halves sounded like two voices
        std::int64_t someoneElses = 0;   // microphone lines of someone else than the user
        std::int64_t settled = 0;        // lines given a voice after a later line
    };
    static std::string summary(const Tally& tally);

private:
    // The shared number of a track's voice, given on its first report. Under the lock.
    std::int64_t number(std::int64_t trackNumber, AudioSource source);
    // Steps the line's embedding through its track's state. Under the lock.
    Answer judge(const LiveVoices::Vector& vector, double seconds, AudioSource source, double start, double end);

    const std::vector<RememberedVoice> remembered_;
    const LiveVoices::Room room_;
    const EmbedderSource obtain_;
    ContinuousClock& clock_;

    mutable std::mutex mutex_;
    std::map<AudioSource, LiveVoices> voices_;
    std::map<AudioSource, std::map<std::int64_t, std::int64_t>> numbers_;
    std::shared_ptr<const Embedder> embedder_;
    bool unavailable_ = false;
    std::map<std::int64_t, ContinuousClock::Instant> firstHeard_;
    std::vector<double> namedAfter_;
    std::int64_t mixed_ = 0;
    std::int64_t someoneElses_ = 0;
    std::int64_t settled_ = 0;
};

} // namespace corvanel
