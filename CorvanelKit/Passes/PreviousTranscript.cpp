#include "CorvanelKit/Passes/PreviousTranscript.h"

#include "CorvanelCore/Library/MeetingStore.h"

#include <algorithm>

namespace corvanel::CallPass {

namespace {

bool holdsFinalLine(const std::vector<Utterance>& lines) {
    return std::any_of(lines.begin(), lines.end(), [](const Utterance& line) { return line.isFinal; });
}

} // namespace

bool keepsPreviousTranscript(const std::vector<Utterance>& lines, const Meeting& meeting, MeetingStore& store) {
    if (holdsFinalLine(lines))
        return false;
    const std::optional<TranscriptDocument> stored = store.transcript(meeting.id);
    return stored && holdsFinalLine(stored->utterances);
}

} // namespace corvanel::CallPass
