#pragma once

#include "CorvanelCore/Foundation/Error.h"

#include <filesystem>
#include <string_view>

namespace corvanel {

// A meeting folder that could not be read, and why. The library shows it beside the readable meetings and
// never repairs or removes it. It is also what the store throws when one folder asked for by identifier
// fails the same checks.
class MeetingLibraryIssue : public Error {
public:
    enum class Reason {
        missingMetadata,     // the folder has no meeting.json
        unreadableMetadata,  // not a plain folder, or meeting.json is not a plain readable file
        invalidMetadata,     // meeting.json does not decode as a meeting
        identifierMismatch,  // the meeting's id is not the folder's name
        unsupportedContents, // a folder offered for import holds links or special files
    };

    MeetingLibraryIssue(std::filesystem::path directoryURL, Reason reason);

    // The words the library window shows for the reason in its list of unreadable meetings.
    static std::string_view text(Reason reason);

    const std::filesystem::path& directoryURL() const noexcept { return directoryURL_; }
    Reason reason() const noexcept { return reason_; }

    // An issue's identity is its folder.
    const std::filesystem::path& id() const noexcept { return directoryURL_; }

    bool operator==(const MeetingLibraryIssue& other) const {
        return directoryURL_ == other.directoryURL_ && reason_ == other.reason_;
    }

private:
    std::filesystem::path directoryURL_;
    Reason reason_;
};

} // namespace corvanel
