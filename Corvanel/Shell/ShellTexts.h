#pragma once

#include "CorvanelCore/Library/Meeting.h"
#include "CorvanelCore/Transcript/TranscriptPresentation.h"

#include <optional>
#include <string>

namespace corvanel {

// Texts of the application that both the windows and the command line show, so they need no display.

// The short text of a duration: "45s", "5m 30s", "1h 5m", "2h" (seconds only below a minute, no seconds
// from ten minutes on, zero units left out).
std::string formattedDuration(double seconds);
// "Paused for 5m 30s".
std::string pausedForText(const Meeting::Pause& pause);
// The words for unnamed speakers and for the user, with the user's own name when it is known.
TranscriptPresentation::DefaultNames defaultSpeakerNames(std::optional<std::string> yourName);

} // namespace corvanel
