#pragma once

#include "CorvanelCore/Foundation/ContinuousClock.h"
#include "CorvanelCore/Speakers/RememberedVoice.h"
#include "CorvanelKit/Capture/AudioChunk.h"
#include "CorvanelKit/Diarization/LiveVoiceIdentifier.h"
#include "CorvanelKit/Passes/BufferConverter.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace corvanel {

// Live voice identification of a recording made in a room with one microphone. The static `shown` is how a
// live caption line of such a recording is labelled. An instance listens to the room's audio, keeps the
// last two minutes of it at 16 kHz, and tells the voice of a stretch of that time through an identifier of
// its own.
//
// Thread use: `hear` may be called from the audio delivery thread while `identify` runs on any other; the
// lock over the audio is held only while a buffer is appended or a stretch copied, never while a stretch
// is identified.
class LiveRoomVoices final {
public:
    // A line of the room that got a voice later.
    struct Line {
        double start = 0;
        double end = 0;
        std::int64_t voice = 0;
        bool operator==(const Line&) const = default;
    };

    // The identifier's answer, with the settled lines in order of start.
    struct Told {
        std::optional<std::int64_t> voice;
        bool isSomeoneElse = false;
        std::vector<Line> settled;
        std::map<std::int64_t, std::string> names;
        bool operator==(const Told&) const = default;
    };

    // How a line is labelled.
    struct Shown {
        enum class Kind {
            named,    // a remembered person other than the user: `voice` and `name`
            numbered, // by its number, `voice`
            you,      // the user
            others,   // someone else's line, with no voice
        };
        Kind kind = Kind::others;
        std::int64_t voice = 0;
        std::string name;

        static Shown named(std::int64_t voice, std::string name) { return {Kind::named, voice, std::move(name)}; }
        static Shown numbered(std::int64_t voice) { return {Kind::numbered, voice, {}}; }
        static Shown you() { return {Kind::you, 0, {}}; }
        static Shown others() { return {Kind::others, 0, {}}; }
        bool operator==(const Shown&) const = default;
    };

    static constexpr double sampleRate = 16000;
    static constexpr std::size_t mostKept = 2'080'000;  // 130 s: more is trimmed
    static constexpr std::size_t keptAfterTrim = 1'920'000; // 120 s
    static constexpr double shortestStretch = 1.0;

    // The label of one line: its voice and whether it was marked someone else's; the names given to voices
    // so far; the voices heard on the room's lines, and those heard on lines also marked someone else's.
    // None leaves the line unlabelled: a room in which one voice alone was heard, never on a line marked
    // someone else's, is taken to be the user speaking.
    static std::optional<Shown> shown(std::optional<std::int64_t> voice, bool isSomeoneElse,
                                      const std::map<std::int64_t, std::string>& names,
                                      const std::set<std::int64_t>& voices,
                                      const std::set<std::int64_t>& someoneElsesVoices);

    explicit LiveRoomVoices(std::vector<RememberedVoice> remembered,
                            LiveVoiceIdentifier::EmbedderSource embedder = LiveVoiceIdentifier::sharedEmbedder(),
                            ContinuousClock& clock = ContinuousClock::system());

    // Takes a buffer of the room's microphone; one that cannot be converted is dropped.
    void hear(const AudioChunk& chunk);
    // The voice of the stretch [from, to), in seconds from the first sample heard. None for a stretch under
    // 1 s, one no longer or not yet kept, and one the identifier could not judge.
    std::optional<Told> identify(double from, double to);
    std::string summary() const;

private:
    struct Heard {
        BufferConverter converter;
        platform::AudioFormat format = platform::AudioFormat::float32(sampleRate, 1, false);
        std::vector<float> samples;
        std::int64_t dropped = 0; // sample i of `samples` is sample `dropped` + i of the room
    };

    std::mutex mutex_;
    Heard heard_;
    LiveVoiceIdentifier identifier_;
};

} // namespace corvanel
