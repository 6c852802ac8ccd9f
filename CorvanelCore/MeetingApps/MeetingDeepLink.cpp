/*
 * Writes and reads the links that lead to a meeting and a moment in it. Reading first cuts the
 * link into raw pieces and only then percent-decodes the one piece it needs, so an escaped "/",
 * "&" or "=" cannot shift a boundary. The moment is looked for only after the same link has
 * yielded a meeting identifier. Whatever cannot be read becomes an empty optional.
 */
#include "CorvanelCore/MeetingApps/MeetingDeepLink.h"

#include "CorvanelCore/Foundation/NumberText.h"

#include <cmath>
#include <vector>

namespace corvanel {

namespace {

// Bytes other than A to Z pass through unchanged, whatever the locale.
std::string lowercasedASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding as URL components read their pieces; a malformed escape stays as written.
std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must be present and valid, so a trailing "%4" is copied as it stands. "%41"
        // gives 4 * 16 + 1 = 65, the letter "A".
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            // Skipping the digits keeps decoding to a single pass: "%2541" becomes "%41", not "A".
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The pieces of an absolute URL that links need: scheme, host, path and query, none resolved.
struct LinkParts {
    std::string scheme, host, path;
    // Absent when the link has no "?", but present and empty when nothing follows it.
    std::optional<std::string> query;
};

std::optional<LinkParts> splitLink(std::string_view link) {
    auto colon = link.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    LinkParts parts;
    parts.scheme = link.substr(0, colon);
    for (std::size_t i = 0; i < parts.scheme.size(); ++i) {
        char c = parts.scheme[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // A scheme starts with a letter; digits, "+", "-" and "." are accepted only after it.
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return std::nullopt;
    }
    std::string_view rest = link.substr(colon + 1);
    // The fragment goes first, so that a "?" inside it is not taken for the start of the query.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        parts.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    // Without "//" the host stays empty, and the link then fails the host check for a meeting.
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        // "meeting:80" is cut to "meeting". An authority with "]" is left whole, because the
        // colons of a bracketed IPv6 address are not port separators.
        if (auto port = authority.rfind(':'); port != std::string_view::npos && authority.find(']') == std::string_view::npos)
            authority = authority.substr(0, port);
        parts.host = authority;
    }
    parts.path = rest;
    return parts;
}

} // namespace

std::string deepLinkSecondsText(double seconds) {
    // Written as a negation because each comparison with NaN is false, which sends NaN to zero as
    // well.
    if (!(seconds >= 0)) seconds = 0;
    // 12.34 becomes 123.4, is raised to 124 and prints as "12.4"; 12 becomes 120 and prints as
    // "12", without a decimal.
    double tenths = std::ceil(seconds * 10);
    // Beyond 2^63 tenths no recording reaches; keep the arithmetic defined.
    if (tenths > 9.2e18) tenths = 9.2e18;
    auto count = static_cast<long long>(tenths);
    long long whole = count / 10, digit = count % 10;
    if (digit == 0) return std::to_string(whole);
    return std::to_string(whole) + "." + std::to_string(digit);
}

std::string meetingDeepLink(const UUID& meeting, std::optional<double> seconds) {
    std::string link = "corvanel://meeting/" + meeting.uuidString();
    // The test is for presence, not value, so a moment of zero still adds "?t=0".
    if (seconds) link += "?t=" + deepLinkSecondsText(*seconds);
    return link;
}

std::optional<UUID> meetingIDFromDeepLink(std::string_view link) {
    auto parts = splitLink(link);
    if (!parts || lowercasedASCII(parts->scheme) != "corvanel" || lowercasedASCII(parts->host) != "meeting")
        return std::nullopt;
    std::string_view path = parts->path;
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // Only the last component counts, so earlier ones are ignored. A path of "/" leaves it empty
    // and the link names no meeting.
    auto slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last.empty()) return std::nullopt;
    return UUID::parse(percentDecoded(last));
}

std::optional<double> playbackTimeFromDeepLink(std::string_view link) {
    if (!meetingIDFromDeepLink(link)) return std::nullopt;
    // This needs no check of its own: the call above has already split the same text successfully.
    auto parts = splitLink(link);
    if (!parts->query) return std::nullopt;
    std::string_view query = *parts->query;
    for (;;) {
        auto amp = query.find('&');
        std::string_view item = query.substr(0, amp);
        auto equals = item.find('=');
        // In "a=1&t=12.3" the first item is passed over and the second gives 12.3. The first "t"
        // decides: if it has no "=" or no finite number, later ones are not tried.
        if (percentDecoded(item.substr(0, equals)) == "t") {
            if (equals == std::string_view::npos) return std::nullopt;
            auto value = readFloatingPoint(percentDecoded(item.substr(equals + 1)));
            if (!value || !std::isfinite(*value)) return std::nullopt;
            return *value < 0 ? 0.0 : *value;
        }
        if (amp == std::string_view::npos) return std::nullopt;
        query.remove_prefix(amp + 1);
    }
}

} // namespace corvanel
