#include "Corvanel/Live/LiveParagraph.h"

#include <algorithm>

namespace corvanel {

LiveParagraph::LiveParagraph(const TranscriptPresentation::Paragraph& paragraph, const std::set<UUID>& unfinished)
    : name(paragraph.name), colorIndex(paragraph.colorIndex), start(paragraph.start()),
      continuesSpeaker(paragraph.continuesSpeaker), pauseBefore(paragraph.pauseBefore) {
    for (const TranscriptPresentation::Segment& segment : paragraph.segments) {
        const bool isSettled = !unfinished.count(segment.id);
        // Segment texts carry their own separators, so runs join them as the paragraph does.
        if (!parts.empty() && parts.back().isSettled == isSettled)
            parts.back().text += segment.text;
        else
            parts.push_back({segment.text, isSettled});
    }
    isAside = paragraph.isBrief && std::all_of(parts.begin(), parts.end(), [](const LiveText::Part& part) { return part.isSettled; });
}

} // namespace corvanel
