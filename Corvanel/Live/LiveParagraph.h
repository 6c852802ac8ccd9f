#pragma once

#include "Corvanel/Live/LiveText.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Transcript/TranscriptPresentation.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvanel {

// What a live row draws of one paragraph: its speaker, its start, and its text in runs of settled words
// and words still being recognised.
struct LiveParagraph {
    std::string name;
    std::optional<std::int64_t> colorIndex;
    double start = 0;
    bool continuesSpeaker = false;
    // Brief, and every word of it settled: drawn quietly beside the speaker's name.
    bool isAside = false;
    std::vector<LiveText::Part> parts;
    std::optional<Meeting::Pause> pauseBefore;

    LiveParagraph() = default;
    // `unfinished` holds the ids of the lines still in progress.
    LiveParagraph(const TranscriptPresentation::Paragraph& paragraph, const std::set<UUID>& unfinished);

    bool operator==(const LiveParagraph&) const = default;
};

} // namespace corvanel
