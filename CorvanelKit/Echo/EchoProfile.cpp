/*
 * Decides whether a transcript line was spoken in the room or is just speaker echo, using the
 * frame energies stored by the offline run. Each question maps the line's times to frames and
 * compares the residual there with the echo expected to remain. The answers build on each other:
 * trimmedLine asks keepsLine, which relies on personHeard and the ratio and silence tests beneath
 * it. The profile is read and never changed.
 */
#include "CorvanelKit/Echo/EchoProfile.h"

#include "CorvanelCore/Transcript/TranscriptText.h"
#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <cmath>

namespace corvanel::EchoCanceller {

namespace {
// The speakers count as silent up to this frame energy (a little above 0.0005 RMS over a frame).
constexpr float silentSpeakers = 8.000001e-5f;
} // namespace

// Returns a half-open range of every frame the line touches: 0.05 s to 0.09 s with 20 ms frames
// gives 2 to 5, so frames 2, 3 and 4. Callers must first make sure frameDuration is positive, as
// it is the divisor.
std::pair<std::size_t, std::size_t> EchoProfile::frames(double start, double end) const {
    const auto count = std::int64_t(microphone.size());
    const std::int64_t first = std::max<std::int64_t>(0, std::int64_t(std::floor(start / frameDuration)));
    const std::int64_t last = std::min<std::int64_t>(count, std::int64_t(std::ceil(end / frameDuration)));
    if (first >= last)
        return {0, 0};
    return {std::size_t(first), std::size_t(last)};
}

// Does no bounds check; k must be a valid frame index.
bool EchoProfile::isHeard(std::size_t k) const {
    return microphone[k] > audibleFloor &&
           residual[k] >= 5 * (0.1f * audibleFloor + echo[k] * residualModel.ratio(echo[k]));
}

float EchoProfile::residualRatio(double start, double end) const {
    // Without an analysis there is no evidence of echo, so infinity makes personHeard and
    // keepsLine accept every line.
    if (frameDuration <= 0 || microphone.empty())
        return INFINITY;
    const auto [first, last] = frames(start, end);
    std::vector<float> values;
    for (std::size_t k = first; k < last; ++k)
        if (microphone[k] > audibleFloor)
            values.push_back(residual[k] / (0.1f * audibleFloor + echo[k] * residualModel.ratio(echo[k])));
    // Too few audible frames count as no evidence of a person, leaving the silent-speaker test to
    // decide.
    if (values.size() < 3)
        return 0;
    std::sort(values.begin(), values.end());
    // Takes the upper middle for an even count: 2, 6, 10 and 40 give 10.
    return values[values.size() / 2];
}

bool EchoProfile::speakerSilentAround(double start, double end) const {
    if (frameDuration <= 0)
        return false;
    // 25 frames on each side at 20 ms. The speaker energies ignore the acoustic delay, so sound
    // played shortly before the line can still echo into it.
    const auto pad = std::int64_t(std::llround(0.5 / frameDuration));
    const std::int64_t first = std::max<std::int64_t>(0, std::int64_t(std::floor(start / frameDuration)) - pad);
    const std::int64_t last =
        std::min<std::int64_t>(std::int64_t(std::ceil(end / frameDuration)) + pad, std::int64_t(speakers.size()));
    // A range without frames does not prove silence.
    if (first >= last)
        return false;
    for (std::int64_t k = first; k < last; ++k)
        if (speakers[std::size_t(k)] > silentSpeakers)
            return false;
    return true;
}

bool EchoProfile::microphoneHeard(double start, double end) const {
    if (frameDuration <= 0)
        return false;
    const auto [first, last] = frames(start, end);
    int above = 0;
    for (std::size_t k = first; k < last; ++k)
        if (microphone[k] > audibleFloor / 5)
            ++above;
    return above > 2;
}

// With silent speakers echo cannot explain the sound, so the much lower bar of microphoneHeard is
// enough.
bool EchoProfile::personHeard(double start, double end) const {
    return residualRatio(start, end) >= 9 || (speakerSilentAround(start, end) && microphoneHeard(start, end));
}

bool EchoProfile::keepsLine(std::string_view text, double start, double end) const {
    return personHeard(start, end) &&
           (residualRatio(start, end) >= 50 || !TranscriptText::isCommonHallucination(text));
}

std::optional<std::pair<double, double>> EchoProfile::trimmedLine(std::string_view text, double start,
                                                                  double end) const {
    if (keepsLine(text, start, end))
        return std::make_pair(start, end);
    if (frameDuration <= 0 || microphone.empty())
        return std::nullopt;
    const auto [first, last] = frames(start, end);
    // 15 frames at 20 ms. After a heard frame 11, frame 27 still joins the run, while frame 28
    // starts a new one.
    const auto gap = std::int64_t(std::llround(0.3 / frameDuration));
    // Runs of heard frames that tolerate short pauses; the first of the largest wins.
    std::int64_t runFirst = -1, runLast = -1, runSize = 0;
    std::int64_t bestFirst = -1, bestEnd = -1, bestSize = 0;
    for (std::size_t k = first; k < last; ++k) {
        if (!isHeard(k))
            continue;
        const auto frame = std::int64_t(k);
        if (runSize > 0 && frame - runLast - 1 <= gap) {
            runLast = frame;
            // Counts heard frames, not the span, so pauses do not make a run look larger.
            ++runSize;
        } else {
            runFirst = runLast = frame;
            runSize = 1;
        }
        if (runSize > bestSize || (runFirst == bestFirst && runSize == bestSize)) {
            bestFirst = runFirst;
            bestEnd = runLast + 1;
            bestSize = runSize;
        }
    }
    if (bestSize == 0)
        return std::nullopt;
    // Widens the run by 0.15 s on each side without leaving the line. Frames 100 to 149 span 2 s
    // to 3 s and become 1.85 s to 3.15 s.
    const double newStart = std::max(start, double(bestFirst) * frameDuration - 0.15);
    const double newEnd = std::min(end, double(bestEnd) * frameDuration + 0.15);
    // The shorter part must pass the full test again, since its median covers different frames.
    if (newEnd - newStart >= shortestLineDuration(text) && keepsLine(text, newStart, newEnd))
        return std::make_pair(newStart, newEnd);
    return std::nullopt;
}

double shortestLineDuration(std::string_view text) {
    std::size_t cjk = 0;
    std::string rest;
    for (const std::string& character : platform::UnicodeText::graphemes(text)) {
        if (TranscriptText::containsCJK(character))
            ++cjk;
        else
            rest += character;
    }
    const std::size_t words = TranscriptText::matchTokens(rest).size();
    // Two CJK characters and one other word give 0.24 + 0.2 = 0.44 s; a single word gets the 0.3 s
    // minimum.
    return std::max(0.12 * double(cjk) + 0.2 * double(words), 0.3);
}

} // namespace corvanel::EchoCanceller
