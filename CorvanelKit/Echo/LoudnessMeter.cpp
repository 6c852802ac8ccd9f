/*
 * Turns a stream of samples into 100 ms mean squares and, through static helpers, those into a
 * gated loudness. add filters the samples and spreads them over steps, carrying energy_ and
 * filled_ from call to call. The helpers hold no state, so a caller can choose among the blocks
 * between blockEnergies and loudness. Samples must arrive in order, because the filter remembers
 * what came before.
 */
#include "CorvanelKit/Echo/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvanel {
namespace {

std::vector<platform::BiquadCascade::Section> sections(const LoudnessMeter::Coefficients& c) {
    return {{c[0], c[1], c[2], c[3], c[4]}, {c[5], c[6], c[7], c[8], c[9]}};
}

// At least one sample per step, or add would take zero samples at a time and not end. A rate of
// 44100 gives 4410, and 11025 gives 1102.5, rounded up to 1103.
std::int64_t stepLengthFor(double sampleRate) {
    const auto length = std::int64_t(std::round(sampleRate * 0.1));
    return length < 2 ? 1 : length;
}

} // namespace

LoudnessMeter::LoudnessMeter(double sampleRate)
    : stepLength_(stepLengthFor(sampleRate)), filter_(sections(kWeighting(sampleRate))) {}

LoudnessMeter::Coefficients LoudnessMeter::kWeighting(double fs) {
    Coefficients c{};
    {
        const double K = std::tan(5284.078578647628 / fs);
        const double Q = 0.7071752369554196, Vh = 1.5848647011308556, Vb = 1.2587209302325617;
        const double a0 = K * K + K / Q + 1;
        c[0] = (K * K + Vb * K / Q + Vh) / a0;
        c[1] = 2 * (K * K - Vh) / a0;
        c[2] = (K * K + Vh - Vb * K / Q) / a0;
        c[3] = 2 * (K * K - 1) / a0;
        c[4] = (K * K + 1 - K / Q) / a0;
    }
    {
        const double K = std::tan(119.8061151453059 / fs);
        const double Q = 0.5003270373238773;
        const double a0 = K * K + K / Q + 1;
        // The numerator sums to zero, so a constant offset settles to nothing and adds no energy.
        c[5] = 1;
        c[6] = -2;
        c[7] = 1;
        c[8] = 2 * (K * K - 1) / a0;
        c[9] = (K * K + 1 - K / Q) / a0;
    }
    return c;
}

void LoudnessMeter::add(std::span<const float> samples) {
    if (samples.empty())
        return;
    if (filtered_.size() < samples.size())
        filtered_.resize(samples.size());
    filter_.apply(samples.data(), filtered_.data(), samples.size());
    std::size_t at = 0;
    while (at < samples.size()) {
        // Takes what is left of the call or of the step, whichever is less: with steps of 4800,
        // 4000 filled and 2000 samples given, 800 close the step and 1200 open the next.
        const std::size_t piece = std::min<std::size_t>(samples.size() - at, std::size_t(stepLength_ - filled_));
        // Squares in single precision, summed in double: a float sum over a step drifts by a few parts in a
        // million, enough for the steps to depend on how the signal was cut.
        double sum = 0;
        for (std::size_t i = at; i < at + piece; ++i)
            sum += filtered_[i] * filtered_[i];
        energy_ += sum;
        filled_ += std::int64_t(piece);
        at += piece;
        if (filled_ == stepLength_) {
            steps_.push_back(float(energy_ / double(stepLength_)));
            energy_ = 0;
            filled_ = 0;
        }
    }
}

std::vector<float> LoudnessMeter::blockEnergies(const std::vector<float>& steps) {
    std::vector<float> blocks;
    if (steps.size() > 3)
        blocks.reserve(steps.size() - 3);
    // Written as j + 3 because size() - 3 would wrap around for fewer than three steps.
    for (std::size_t j = 0; j + 3 < steps.size(); ++j)
        blocks.push_back((0.0f + steps[j] + steps[j + 1] + steps[j + 2] + steps[j + 3]) * 0.25f);
    return blocks;
}

float LoudnessMeter::blockLoudness(float energy) { return 10.0f * std::log10(std::max(energy, 1e-30f)) - 0.691f; }

std::optional<float> LoudnessMeter::loudness(std::span<const float> blockEnergies, std::size_t minimumBlocks) {
    float sum = 0;
    std::size_t kept = 0;
    for (float e : blockEnergies)
        if (blockLoudness(e) > -70.0f) {
            sum += e;
            ++kept;
        }
    if (kept == 0)
        return std::nullopt;
    // Means are taken over energies, not decibels. Three blocks at 0.01 (−20.69) and one at
    // 0.00001 (−50.69) average −21.94, so the bar is −31.94 and the quiet one drops out.
    const float threshold = blockLoudness(sum / float(kept)) - 10.0f;
    float gatedSum = 0;
    std::size_t gated = 0;
    for (float e : blockEnergies) {
        const float l = blockLoudness(e);
        if (l > -70.0f && l > threshold) {
            gatedSum += e;
            ++gated;
        }
    }
    if (gated < minimumBlocks || gated == 0)
        return std::nullopt;
    return blockLoudness(gatedSum / float(gated));
}

} // namespace corvanel
