#pragma once

#include "CorvanelCore/Foundation/UUID.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

// The application's own link to one meeting and, optionally, a moment in it:
// "corvanel://meeting/<UUID>" with "?t=<seconds>". Everything that prints or reads a meeting link uses
// these four functions. All are pure.

// "corvanel://meeting/" + the upper-case identifier, and "?t=" + the seconds text for a moment.
std::string meetingDeepLink(const UUID& meeting, std::optional<double> seconds = std::nullopt);
// The moment taken up to the next tenth of a second: "12", "12.3"; negative or NaN is "0".
std::string deepLinkSecondsText(double seconds);
// The meeting a link names (scheme and host in any case, the identifier as the last path component, in
// either case); none for anything else.
std::optional<UUID> meetingIDFromDeepLink(std::string_view link);
// The first "t" query item of a meeting link as seconds (negative read as 0); none when the link names no
// meeting or carries no usable moment.
std::optional<double> playbackTimeFromDeepLink(std::string_view link);

} // namespace corvanel
