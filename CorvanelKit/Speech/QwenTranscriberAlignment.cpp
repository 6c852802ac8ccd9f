#include "CorvanelKit/Speech/QwenTranscriber.h"

#include "CorvanelKit/Passes/AlignedLines.h"
#include "CorvanelKit/Passes/CallPassFrames.h"
#include "CorvanelKit/Speech/AlignmentLanguage.h"
#include "CorvanelKit/Speech/QwenForcedAligner.h"

#include <algorithm>
#include <cstdint>

namespace corvanel {

std::vector<AlignedLines::Word> QwenTranscriber::alignPassage(const std::string& text, std::span<const float> samples,
                                                              const CallPass::ActivityMap& activity,
                                                              const ForcedAlignmentModel& aligner) {
    // The aligner is handed the passage from just before its first heard frame: leading silence only gives it
    // room to put words where nobody spoke. The end is never trimmed.
    constexpr double rate = 16000;
    const double length = double(samples.size()) / rate;
    const auto heard = AlignedLines::clampTimes(activity.heard, 0, length, 0, length, activity.duration);
    const double offset = heard ? heard->first : 0.0;
    const auto first = std::size_t(std::clamp<std::int64_t>(std::int64_t(offset * rate), 0, std::int64_t(samples.size())));

    std::vector<AlignedLines::Word> words;
    for (const ForcedAlignmentModel::Item& item : aligner.align(samples.subspan(first), text, alignmentLanguage(text)))
        words.push_back({item.text, offset + double(item.start), offset + double(item.end)});
    return words;
}

} // namespace corvanel
