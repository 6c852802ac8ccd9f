#pragma once

#include "CorvanelCore/Library/MeetingLibraryIssue.h"
#include "CorvanelCore/Model/Meeting.h"

#include <vector>

namespace corvanel {

// The library as one listing read it: the readable meetings, newest first, and the folders that could not
// be read, in folder-name order.
struct MeetingLibrarySnapshot {
    std::vector<Meeting> meetings;
    std::vector<MeetingLibraryIssue> issues;

    bool operator==(const MeetingLibrarySnapshot&) const = default;
};

} // namespace corvanel
