#include "CorvanelCore/Speakers/MutedMicrophone.h"

#include <algorithm>

namespace corvanel::MutedMicrophone {

bool coversLine(const Utterance& line, const std::vector<SpeakerActivity::Span>& muted) {
    if (muted.empty())
        return false;
    const double length = line.end - line.start;
    if (!(length > 0))
        return std::any_of(muted.begin(), muted.end(), [&](const SpeakerActivity::Span& span) {
            return span.start <= line.start && line.start <= span.end;
        });
    // The parts of the spans inside the line, joined where they overlap.
    std::vector<SpeakerActivity::Span> inside;
    for (const SpeakerActivity::Span& span : muted) {
        double from = std::max(span.start, line.start), to = std::min(span.end, line.end);
        if (to > from)
            inside.push_back({from, to});
    }
    std::sort(inside.begin(), inside.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    double covered = 0, reached = line.start;
    for (const SpeakerActivity::Span& span : inside) {
        double from = std::max(span.start, reached);
        if (span.end > from) {
            covered += span.end - from;
            reached = span.end;
        }
    }
    return covered > length / 2;
}

} // namespace corvanel::MutedMicrophone
