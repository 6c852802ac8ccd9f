#include "Corvanel/Shell/MeetingActions.h"

#include "CorvanelCore/Foundation/UserDefaults.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {
constexpr const char* textSizeKey = "transcriptTextSize";
}

MeetingActions MeetingActions::availability(const PageState& page) {
    MeetingActions actions;
    actions.canFind = page.hasPresentation;
    actions.canExportText = page.hasPresentation;
    actions.canExportAudio = page.hasPlaybackFile && !page.isProcessing;
    actions.canTranscribeAgain =
        !page.isProcessing && !page.isDeleting && page.state != Meeting::State::needsTranscription;
    actions.canDelete = !page.isProcessing && !page.isDeleting;
    return actions;
}

MeetingActions::PageState MeetingActions::pageState(const Meeting& meeting, bool hasPresentation, bool hasPlaybackFile,
                                                    const std::set<UUID>& processingMeetingIDs,
                                                    const std::set<UUID>& deletingMeetingIDs) {
    return PageState{hasPresentation, hasPlaybackFile, processingMeetingIDs.count(meeting.id) > 0,
                     deletingMeetingIDs.count(meeting.id) > 0, meeting.state};
}

double MeetingActions::textSize(const UserDefaults& defaults) {
    if (auto stored = defaults.object(textSizeKey); stored && stored->is_number()) {
        double size = stored->get<double>();
        if (std::isfinite(size))
            return size;
    }
    return defaultTextSize;
}

double MeetingActions::storeAdjustedTextSize(UserDefaults& defaults, double points) {
    double size = textSize(defaults) + points;
    // A size of 12 or less becomes 12, one above 22 becomes 22.
    size = std::clamp(size, smallestTextSize, largestTextSize);
    defaults.set(textSizeKey, JsonValue(size));
    return size;
}

double MeetingActions::storeDefaultTextSize(UserDefaults& defaults) {
    defaults.set(textSizeKey, JsonValue(defaultTextSize));
    return defaultTextSize;
}

} // namespace corvanel
