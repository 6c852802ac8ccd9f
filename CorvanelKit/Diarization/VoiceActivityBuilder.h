#pragma once

#include "CorvanelCore/Model/SpeakerID.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace corvanel {

// The voice activity of one lane: the windows of the lane, added in order, each weighted by a Hamming window
// over its rows. A local voice of a window (one column of its frames) that clearly continues a voice of the
// window before takes that voice's speaker, for at most five windows in a row; every other local voice is
// identified through the caller's function. A value, owned by one lane; nothing in it is shared.
struct VoiceActivityBuilder {
    // One row per frame of a window, one column per local voice, each value the chance the voice speaks.
    using Frames = std::vector<std::vector<float>>;
    // A local voice of the current window → the index of its known voice, or none. May throw.
    using Identify = std::function<std::optional<int>(int localVoice)>;

    struct Previous {
        std::vector<std::vector<bool>> active;   // per local voice, per row
        std::vector<std::optional<int>> speaker; // per local voice
        std::vector<int> carried;                // windows in a row its speaker was carried over

        bool operator==(const Previous&) const = default;
    };

    struct Match {
        int previous = 0;
        float score = 0;
        bool operator==(const Match&) const = default;
    };

    static constexpr float activeAbove = 0.5f;
    static constexpr int fewestActiveRows = 10; // a voice needs more than this many
    static constexpr float carryScore = 0.95f;
    static constexpr int longestCarry = 4;      // a speaker carried this often is carried once more at most

    std::vector<SpeakerID> speakers;
    int framesPerWindow = 0;
    int stepFrames = 0;
    int firstFrame = 0;
    std::vector<float> sums;      // lane frames × speakers
    std::vector<float> coverage;  // per lane frame
    std::vector<float> strangers; // per lane frame
    std::vector<float> weights;   // per window row
    std::optional<Previous> previous;
    int heard = 0;
    int carried = 0;

    // Zeros at their sizes and the Hamming weights of `framesPerWindow` rows (in single precision).
    VoiceActivityBuilder(std::vector<SpeakerID> speakers, int framesPerWindow, int stepFrames, int firstFrame,
                         int frames);

    // Adds the window that starts at track frame `start`, of which the first `validFrames` rows hold audio.
    // A window without rows or columns, or of another row count than `framesPerWindow`, changes nothing.
    // When `identify` throws, the error passes on and nothing of the window is kept but the counts of the
    // voices handled before it.
    void add(const Frames& frames, int start, int validFrames, const Identify& identify);

    // Pairs each local voice of a window with one of the window before, by how alike their active rows are
    // where the two windows overlap, choosing the pairing of the largest total (the first met on ties).
    static std::map<int, Match> match(const std::vector<std::vector<bool>>& previous,
                                      const std::vector<std::vector<bool>>& current, int stepFrames);

    bool operator==(const VoiceActivityBuilder&) const = default;
};

} // namespace corvanel
