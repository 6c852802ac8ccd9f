#pragma once

#include "CorvanelKit/VoiceActivity/VoiceActivityNetwork.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace corvanel {

// A streaming voice-activity detector as live captions use it: fed one track's 16 kHz samples block after
// block, it answers at most one speech start or end per block, as a sample position counted from the first
// sample it was given for that track. What it remembers of a track travels in `StreamState`, which the caller
// keeps and hands back with the next block, so one detector serves every track.
class LiveVoiceActivity {
public:
    // How speech is cut into segments; durations in seconds.
    struct Segmentation {
        double minSpeechDuration = 0;   // above the threshold this long before a start is reported
        double minSilenceDuration = 0;  // below the end threshold this long before an end is reported
        double maxSpeechDuration = 0;   // a segment longer than this is split
        double speechPadding = 0;       // added before a start and after an end
        double silenceThresholdForSplit = 0; // blocks scored below this count as a pause to split at
        std::optional<double> negativeThreshold; // the end threshold; absent: the threshold minus the offset
        double negativeThresholdOffset = 0;
        double minSilenceAtMaxSpeech = 0; // the shortest pause a long segment may be split at
        bool useMaxPossibleSilenceAtMaxSpeech = false; // split at the longest pause rather than the latest
    };

    struct Event {
        enum class Kind { speechStart, speechEnd };
        Kind kind = Kind::speechStart;
        std::int64_t sampleIndex = 0;
        bool operator==(const Event&) const = default;
    };

    // A span of samples [start, end) that scored as a pause inside open speech.
    struct Pause {
        std::int64_t start = 0, end = 0;
        bool operator==(const Pause&) const = default;
    };

    struct StreamState {
        VoiceActivityNetwork::State network;
        std::int64_t position = 0;                  // samples seen so far
        bool speaking = false;                      // a segment is open
        std::int64_t segmentStart = 0;              // the open segment's reported start
        std::int64_t lastEnd = 0;                   // the last reported end: no start goes before it
        std::optional<std::int64_t> candidateStart; // where the scores rose above the threshold
        std::optional<std::int64_t> pendingEnd;     // where the scores fell below the end threshold
        std::optional<std::int64_t> pauseStart;     // the pause under way, for splitting
        std::vector<Pause> pauses;                  // of the open segment: where it may be split
        std::deque<Event> queued;                   // events not yet reported, one going out per block
    };

    struct Step {
        StreamState state;
        std::optional<Event> event;
    };

    virtual ~LiveVoiceActivity() = default;
    // Throws what the model throws; the caller then keeps its previous state.
    virtual Step process(std::span<const float> block, StreamState state, const Segmentation& segmentation) = 0;
};

} // namespace corvanel
