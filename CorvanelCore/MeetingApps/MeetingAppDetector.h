#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvanel::MeetingAppDetector {

// The meeting applications the system knows. Stored everywhere as the raw value, so the order and the
// texts never change.
enum class Kind {
    zoom,
    teams,
    facetime,
    slack,
    discord,
    webex,
    whatsApp,
    telegram,
    weChat,
    tencentMeeting,
    feishu,
    lark,
    dingTalk,
    googleMeet, // these last three are only ever met as web meetings in a browser
    whereby,
    jitsi,
};

inline constexpr std::array<Kind, 16> allCases{
    Kind::zoom,     Kind::teams,      Kind::facetime, Kind::slack,          Kind::discord, Kind::webex,
    Kind::whatsApp, Kind::telegram,   Kind::weChat,   Kind::tencentMeeting, Kind::feishu,  Kind::lark,
    Kind::dingTalk, Kind::googleMeet, Kind::whereby,  Kind::jitsi,
};

// "zoom", "tencentMeeting", ...: the case name.
std::string_view rawValue(Kind kind);
// The name shown for the kind wherever the application names it ("Microsoft Teams", "Google Meet").
// English: the application ships no translations of the few names that would take one.
std::string_view displayName(Kind kind);
// The kind whose raw value is exactly `text` (case-sensitive); this is how a stored kind is read back.
std::optional<Kind> kindFromRawValue(std::string_view text);

// A running meeting application: its identifier as the system reported it (not lower-cased).
struct App {
    std::string bundleID;
    Kind kind;

    bool operator==(const App&) const = default;
};

// One row of the identifier table. Application identifiers come in two shapes: reverse-domain names
// (macOS bundle identifiers, Flatpak application ids, desktop-entry ids), matched by prefix, and bare
// executable or desktop-entry names on Linux, which only match as a whole so that "zoom" does not claim
// every program whose name begins with it.
struct BundlePrefix {
    enum class Match { prefix, whole };

    std::string_view prefix; // lower case
    Kind kind;
    Match match = Match::prefix;
};

// Tried in order; the first row that matches decides, so a longer prefix that must win over a shorter one
// of another kind comes first ("com.bytedance.lark.feishu" before "com.bytedance.lark"). The macOS bundle
// identifiers come first, then the identifiers the Linux builds of these applications run under.
std::span<const BundlePrefix> bundlePrefixes();

// The kind of an application identifier (bundle identifier, Flatpak id, desktop-entry id or executable
// name), compared after full Unicode lower-casing; none when no row matches.
std::optional<Kind> kindForBundleID(std::string_view bundleID);

} // namespace corvanel::MeetingAppDetector
