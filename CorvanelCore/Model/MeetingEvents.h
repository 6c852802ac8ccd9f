#pragma once

#include "CorvanelCore/Model/Meeting.h"

#include <optional>
#include <string_view>

namespace corvanel {

// meeting.json decoded straight from the parser's events, without the document in between: what
// `Meeting::decoded` tries first. Absent for anything but a well-formed record, where `decoded` reads the
// document and says what is wrong; what it gives equals what `Meeting::fromJson` gives for the same bytes.
std::optional<Meeting> streamDecodedMeeting(std::string_view bytes);

} // namespace corvanel
