#pragma once

#include "CorvanelCore/MeetingApps/MeetingHost.h"
#include "CorvanelCore/Model/Meeting.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvanel::MeetingTitleDetection {

// The rules of looking, during the first hours of a recording, at where its call is held, to name the
// meeting after it or to note that it went on elsewhere. Pure functions; any thread.

// The waits before each look: soon after the start, when a call that was just joined shows itself, then
// once a minute, 246 looks over 4 hours 2 minutes 45 seconds in all.
const std::vector<std::chrono::seconds>& lookWaits();

// The host to prefer at the first look: the browser the meeting's origin names when it is a browser,
// else the meeting application its `app` names, else none.
std::optional<MeetingHost> firstHost(const std::optional<Meeting::Origin>& origin,
                                     const std::function<bool(const std::string&)>& isBrowser);

// What one look that found a meeting does.
enum class Step {
    // Derive the automatic title again after the found origin; the found application becomes the known one.
    name,
    // Note the found origin among the meeting's later origins; the known application stays.
    recordLaterOrigin,
    // Nothing: the call is still where the title came from.
    nothing,
};
// `knownApp` is the application the meeting is named after, none before the first find.
Step step(const std::optional<std::string>& knownApp, const Meeting::Origin& found, bool fromBrowserTab);

} // namespace corvanel::MeetingTitleDetection
