#pragma once

// Scores of an echo canceller's output against the known parts of a generated call, over 20 ms frames
// from a start time on (the canceller's settling is not scored).

#include "CorvanelKit/Tests/Echo/GeneratedCall.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace corvanel::test {

struct CallScores {
    double erle = 0;             // dB: echo over echo left (far-only frames)
    double nearOnlySdr = 0;      // dB: near over the error of the output (near-only frames)
    double doubleTalkInput = 0;  // dB: near over the echo and noise of the microphone (double-talk frames)
    double doubleTalkSdr = 0;    // dB: near over the error of the output (double-talk frames)
    double mutedNearShare = 0;   // share of frames with near speech that the output set to silence
};

struct FrameKinds {
    std::vector<bool> farOnly, nearOnly, doubleTalk, nearSpeech;
};

inline double frameEnergy(const std::vector<float>& signal, std::size_t frame) {
    double sum = 0;
    for (std::size_t i = frame * 320; i < std::min(signal.size(), frame * 320 + 320); ++i)
        sum += double(signal[i]) * signal[i];
    return sum;
}

inline FrameKinds frameKinds(const GeneratedCall& call, double from, double until) {
    const std::size_t frames = std::min(call.microphone.size() / 320, std::size_t(until * GeneratedCall::rate / 320));
    FrameKinds kinds;
    kinds.farOnly.assign(frames, false);
    kinds.nearOnly.assign(frames, false);
    kinds.doubleTalk.assign(frames, false);
    kinds.nearSpeech.assign(frames, false);
    const double speech = 320 * 1e-5;   // −50 dBFS
    const double quiet = 320 * 1e-8;    // −80 dBFS: an echo tail this faint no longer counts
    const auto first = std::size_t(from * GeneratedCall::rate / 320);
    for (std::size_t k = first; k < frames; ++k) {
        const double echo = frameEnergy(call.echo, k), near = frameEnergy(call.near, k);
        kinds.nearSpeech[k] = near > speech;
        kinds.farOnly[k] = echo > speech && near < quiet;
        kinds.nearOnly[k] = near > speech && echo < quiet;
        kinds.doubleTalk[k] = near > speech && echo > speech;
    }
    return kinds;
}

inline double decibels(double signal, double error) { return 10 * std::log10(signal / std::max(error, 1e-30)); }

// `estimate`, when given, is the echo estimate the canceller subtracted: the ERLE is then of the linear
// stage alone; otherwise of the output (echo left = output − near − noise).
inline CallScores score(const GeneratedCall& call, const std::vector<float>& output, double from,
                        const std::vector<float>* estimate = nullptr, double until = 1e9) {
    const FrameKinds kinds = frameKinds(call, from, until);
    double echo = 0, left = 0, near = 0, nearError = 0, dtNear = 0, dtInput = 0, dtError = 0;
    std::size_t speechFrames = 0, mutedFrames = 0;
    for (std::size_t k = 0; k < kinds.farOnly.size(); ++k) {
        for (std::size_t i = k * 320; i < k * 320 + 320; ++i) {
            const double e = call.echo[i], s = call.near[i];
            const double error = double(output[i]) - s;
            if (kinds.farOnly[k]) {
                echo += e * e;
                const double remaining = estimate ? e - (*estimate)[i] : error - call.noise[i];
                left += remaining * remaining;
            }
            if (kinds.nearOnly[k]) {
                near += s * s;
                nearError += error * error;
            }
            if (kinds.doubleTalk[k]) {
                dtNear += s * s;
                dtInput += (call.microphone[i] - s) * (call.microphone[i] - s);
                dtError += error * error;
            }
        }
        if (kinds.nearSpeech[k]) {
            ++speechFrames;
            if (frameEnergy(output, k) == 0)
                ++mutedFrames;
        }
    }
    CallScores scores;
    scores.erle = decibels(echo, left);
    scores.nearOnlySdr = decibels(near, nearError);
    scores.doubleTalkInput = decibels(dtNear, dtInput);
    scores.doubleTalkSdr = decibels(dtNear, dtError);
    scores.mutedNearShare = speechFrames ? double(mutedFrames) / double(speechFrames) : 0;
    return scores;
}

} // namespace corvanel::test
