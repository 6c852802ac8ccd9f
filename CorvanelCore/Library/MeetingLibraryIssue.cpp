/*
 * Builds the error's message from a folder's name and the same reason wording that `text` gives
 * callers.
 */
#include "CorvanelCore/Library/MeetingLibraryIssue.h"

#include <string>

namespace corvanel {

// The base is initialised before the members, so the message reads the folder's name before
// `directoryURL` is moved from.
MeetingLibraryIssue::MeetingLibraryIssue(std::filesystem::path directoryURL, Reason reason)
    : Error(directoryURL.filename().string() + ": " + std::string(text(reason))),
      directoryURL_(std::move(directoryURL)), reason_(reason) {}

std::string_view MeetingLibraryIssue::text(Reason reason) {
    switch (reason) {
    case Reason::missingMetadata:
        return "details are missing";
    case Reason::unreadableMetadata:
        return "details can’t be read";
    case Reason::invalidMetadata:
        return "details are damaged or from a newer version";
    case Reason::identifierMismatch:
        return "folder and meeting IDs disagree";
    case Reason::unsupportedContents:
        return "contains links or unsupported files";
    }
    // Reached only by a value outside the enumerators; having no `default` lets compilers warn
    // about an unhandled reason.
    return "details can’t be read";
}

} // namespace corvanel
