#pragma once

#include "CorvanelCore/MeetingApps/MeetingAppDetector.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

// A web address that joins a call of a known meeting service, and the application that it opens. All
// operations are pure and thread-safe.
struct MeetingLink {
    MeetingAppDetector::Kind kind;
    std::string url; // as it was found, not normalised

    bool operator==(const MeetingLink&) const = default;

    // The link when `url` is a join link of a known service (http or https on one of `serviceHosts` with
    // that service's path), else none.
    static std::optional<MeetingLink> recognize(std::string_view url);
    // The longest part of a text that is looked through for links. Invitations of every service put their
    // link within the first few kilobytes and the longest (an invitation in HTML with every dial-in number)
    // runs to some tens of kilobytes; past this, a text is a crafted one, and what it costs is bounded here.
    static constexpr std::size_t maxScannedBytes = 256 * 1024;

    // Every join link in a free text, in order of appearance; only its first `maxScannedBytes` are looked
    // through.
    static std::vector<MeetingLink> links(std::string_view text);
    // Every web link in a free text, as views into it: with a scheme ("https://..."), or a bare host with a
    // path ("zoom.us/j/123"), which readers of invitations take for a link too. Sentence punctuation at the
    // end is still on them. One pass over the text, so any text costs time in proportion to its length.
    static std::vector<std::string_view> webLinks(std::string_view text);
    // The first join link of the first text that holds one; absent texts are skipped. An event passes its
    // URL, then its location, then its notes.
    static std::optional<MeetingLink> find(const std::vector<std::optional<std::string>>& texts);
    // The Google Meet code ("abc-defg-hij") at the start of a URL path, after an optional "meet" word.
    static std::optional<std::string> meetCode(std::string_view path);
    // The Meet code of a Google Meet link; none for every other kind.
    std::optional<std::string> linkMeetCode() const;
    // The URL to open: a Google Meet link with "authuser" set to `account`, so that the browser joins
    // under the address the user sees the event with; every other link as it stands.
    std::string withAccount(const std::optional<std::string>& account) const;
    // Whether the two links join the same call: equal Meet codes, or else the same URL ignoring case.
    bool joinsSameMeeting(const MeetingLink& other) const;

    // The host names of the services, in the recogniser's order.
    static const std::vector<std::string>& serviceHosts();
    // First path words on the Whereby host that are the service's own pages, never a room.
    static const std::vector<std::string>& wherebyReservedPaths();
};

} // namespace corvanel
