#include "CorvanelCore/Calendar/MeetingLink.h"

#include "CorvanelCore/Calendar/UrlComponents.h"
#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <cctype>

namespace corvanel {

using MeetingAppDetector::Kind;

namespace {

const std::string googleMeetHost = "meet.google.com";
const std::string zoomHost = "zoom.us";
const std::string zoomGovHost = "zoomgov.com";
const std::string teamsWorkHost = "teams.microsoft.com";
const std::string teamsPersonalHost = "teams.live.com";
const std::string teamsCloudHost = "teams.cloud.microsoft";
const std::string webexHost = "webex.com";
const std::string slackHost = "app.slack.com";
const std::string tencentHost = "meeting.tencent.com";
const std::string voovHost = "voovmeeting.com";
const std::string feishuHost = "vc.feishu.cn";
const std::string larkHost = "vc.larksuite.com";
const std::string dingTalkHost = "meeting.dingtalk.com";
const std::string wherebyHost = "whereby.com";
const std::string jitsiHost = "meet.jit.si";
const std::string facetimeHost = "facetime.apple.com";

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isOrEndsWith(const std::string& host, const std::string& service) {
    return host == service || host.ends_with("." + service);
}

bool isOneOf(const std::string& word, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(), [&](const char* w) { return word == w; });
}

bool isAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHostCharacter(unsigned char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '-'; }

// A word character as regular expressions take it (letters, marks, digits, connector punctuation, the
// zero-width joiners): a host or a scheme never starts right after one.
bool isWordCharacter(char32_t c) {
    if (c < 0x80)
        return isAsciiLetter(static_cast<unsigned char>(c)) || isAsciiDigit(static_cast<unsigned char>(c)) || c == '_';
    using platform::UnicodeText;
    return UnicodeText::isAlphabetic(c) || UnicodeText::isMark(c) || UnicodeText::isNumeric(c) || c == 0x200C ||
           c == 0x200D || c == 0x203F || c == 0x2040 || c == 0x2054 || c == 0xFE33 || c == 0xFE34 ||
           (c >= 0xFE4D && c <= 0xFE4F) || c == 0xFF3F;
}

// What ends a link: white space, and the characters that addresses never hold unescaped.
bool endsLink(char32_t c) {
    switch (c) {
    case '<': case '>': case '"': case '\'': case '`': case '{': case '}': case '|': case '\\': case '^': case '[': case ']':
        return true;
    default:
        return c < 0x80 ? (c == ' ' || (c >= 0x09 && c <= 0x0D)) : platform::UnicodeText::isWhiteSpace(c);
    }
}

char32_t codePointAt(std::string_view text, std::size_t& offset) {
    const auto byte = static_cast<unsigned char>(text[offset]);
    if (byte < 0x80) {
        ++offset;
        return byte;
    }
    return platform::UnicodeText::nextCodePoint(text, offset);
}

// The end of the link's characters from `from` on; `last` becomes the last code point taken.
std::size_t linkEnd(std::string_view text, std::size_t from, char32_t& last) {
    while (from < text.size()) {
        std::size_t next = from;
        const char32_t c = codePointAt(text, next);
        if (endsLink(c))
            break;
        last = c;
        from = next;
    }
    return from;
}

bool startsWithIgnoringCase(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i])
            return false;
    return true;
}

// Where the address starts after "http://" or "https://" at `at`, else npos.
std::size_t afterScheme(std::string_view text, std::size_t at) {
    if (!startsWithIgnoringCase(text, at, "http"))
        return std::string_view::npos;
    if (startsWithIgnoringCase(text, at + 4, "s://"))
        return at + 8;
    if (startsWithIgnoringCase(text, at + 4, "://"))
        return at + 7;
    return std::string_view::npos;
}

// The end of a bare host with a path ("zoom.us/j/123", "host.example.com:8443/x") that starts at `at`, else
// npos. The host is dot-separated labels, each made of letters, digits and inner hyphens, ending in a name
// of two or more letters; a label is always the whole run of such characters, so nothing is ever tried
// twice.
std::size_t bareLinkEnd(std::string_view text, std::size_t at, char32_t& last) {
    std::size_t labels = 0;
    std::size_t p = at;
    for (;;) {
        const std::size_t start = p;
        while (p < text.size() && isHostCharacter(static_cast<unsigned char>(text[p])))
            ++p;
        const bool isLabel = p > start && text[start] != '-' && text[p - 1] != '-';
        if (p < text.size() && text[p] == '.' && isLabel) {
            ++labels;
            ++p;
            continue;
        }
        if (labels == 0 || p - start < 2)
            return std::string_view::npos;
        for (std::size_t i = start; i < p; ++i)
            if (!isAsciiLetter(static_cast<unsigned char>(text[i])))
                return std::string_view::npos;
        break;
    }
    if (p < text.size() && text[p] == ':') {
        std::size_t q = p + 1;
        while (q < text.size() && isAsciiDigit(static_cast<unsigned char>(text[q])))
            ++q;
        if (q > p + 1 && q < text.size() && text[q] == '/')
            p = q;
    }
    if (p >= text.size() || text[p] != '/')
        return std::string_view::npos;
    last = '/';
    return linkEnd(text, p + 1, last);
}

std::string withoutSentencePunctuation(std::string_view link) {
    // Counted once: a link that ends in many brackets is trimmed in one pass.
    const auto opening = std::count(link.begin(), link.end(), '(');
    auto closing = std::count(link.begin(), link.end(), ')');
    while (!link.empty()) {
        char last = link.back();
        if (last == '.' || last == ',' || last == ';' || last == ':' || last == '!' || last == '?') {
            link.remove_suffix(1);
        } else if (last == ')' && opening < closing) {
            link.remove_suffix(1);
            --closing;
        } else {
            break;
        }
    }
    return std::string(link);
}

} // namespace

const std::vector<std::string>& MeetingLink::serviceHosts() {
    static const std::vector<std::string> hosts{
        googleMeetHost, zoomHost,   zoomGovHost, teamsWorkHost, teamsPersonalHost, teamsCloudHost,
        webexHost,      slackHost,  tencentHost, voovHost,      feishuHost,        larkHost,
        dingTalkHost,   wherebyHost, jitsiHost,  facetimeHost,
    };
    return hosts;
}

const std::vector<std::string>& MeetingLink::wherebyReservedPaths() {
    static const std::vector<std::string> words{"information", "pricing", "login", "user",
                                                "org",         "embed",   "signup", "blog"};
    return words;
}

std::optional<std::string> MeetingLink::meetCode(std::string_view path) {
    // "^/(meet/)?[a-z]{3}-[a-z]{4}-[a-z]{3}(?=/|$)"
    if (!path.starts_with('/'))
        return std::nullopt;
    std::string_view rest = path.substr(1);
    if (rest.starts_with("meet/"))
        rest.remove_prefix(5);
    if (rest.size() < 12)
        return std::nullopt;
    for (std::size_t i = 0; i < 12; ++i) {
        const char c = rest[i];
        const bool hyphen = i == 3 || i == 8;
        if (hyphen ? c != '-' : (c < 'a' || c > 'z'))
            return std::nullopt;
    }
    if (rest.size() > 12 && rest[12] != '/')
        return std::nullopt;
    return std::string(rest.substr(0, 12));
}

std::optional<MeetingLink> MeetingLink::recognize(std::string_view url) {
    std::optional<UrlComponents> parts = UrlComponents::parse(url);
    if (!parts)
        return std::nullopt;
    const std::string scheme = asciiLower(parts->scheme);
    if (scheme != "https" && scheme != "http")
        return std::nullopt;
    if (!parts->host || parts->host->empty())
        return std::nullopt;
    const std::string host = asciiLower(*parts->host);
    const std::string path = parts->decodedPath();
    std::vector<std::string> words;
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t slash = path.find('/', at);
        std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > at)
            words.push_back(platform::UnicodeText::lowercased(path.substr(at, end - at)));
        at = end + 1;
    }
    const std::string first = words.empty() ? std::string() : words[0];
    const std::size_t count = words.size();
    auto link = [&](Kind kind, bool pathHolds) -> std::optional<MeetingLink> {
        if (!pathHolds)
            return std::nullopt;
        return MeetingLink{kind, std::string(url)};
    };

    if (host == googleMeetHost)
        return link(Kind::googleMeet, meetCode(path).has_value() || (first == "lookup" && count >= 2));
    if (isOrEndsWith(host, zoomHost) || isOrEndsWith(host, zoomGovHost))
        return link(Kind::zoom, isOneOf(first, {"j", "my", "w", "s"}) && count >= 2);
    if (host == teamsWorkHost || host == teamsPersonalHost || host == teamsCloudHost)
        return link(Kind::teams,
                    (first == "l" && count >= 2 && words[1] == "meetup-join") || (first == "meet" && count >= 2));
    if (isOrEndsWith(host, webexHost))
        return link(Kind::webex, std::any_of(words.begin(), words.end(), [](const std::string& word) {
                        return isOneOf(word, {"meet", "join", "j.php", "wbxmjs"});
                    }));
    if (host == slackHost)
        return link(Kind::slack, first == "huddle" && count >= 2);
    if (host == tencentHost || isOrEndsWith(host, voovHost))
        return link(Kind::tencentMeeting, isOneOf(first, {"dm", "p", "s", "l"}) && count >= 2);
    if (host == feishuHost)
        return link(Kind::feishu, first == "j" && count >= 2);
    if (host == larkHost)
        return link(Kind::lark, first == "j" && count >= 2);
    if (host == dingTalkHost)
        return link(Kind::dingTalk, first == "j" && count >= 2);
    if (host == wherebyHost || host == "www." + wherebyHost) {
        const auto& reserved = wherebyReservedPaths();
        return link(Kind::whereby, count == 1 && std::find(reserved.begin(), reserved.end(), first) == reserved.end());
    }
    if (host.ends_with("." + wherebyHost))
        return link(Kind::whereby, count >= 1);
    if (host == jitsiHost)
        return link(Kind::jitsi, count >= 1);
    if (host == facetimeHost)
        return link(Kind::facetime, first == "join");
    return std::nullopt;
}

std::vector<std::string_view> MeetingLink::webLinks(std::string_view text) {
    std::vector<std::string_view> found;
    // The code point before the one at `at`: a scheme may not follow a word character (marks left aside),
    // a bare host neither a word character nor "@", ".", "-" or "/" (an address, a longer host, a path).
    bool afterWord = false;
    bool afterHostPart = false;
    auto took = [&](char32_t c) {
        const bool word = isWordCharacter(c);
        if (c < 0x80 || !platform::UnicodeText::isMark(c))
            afterWord = word;
        afterHostPart = word || c == '@' || c == '.' || c == '-' || c == '/';
    };
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        char32_t last = 0;
        std::size_t end = std::string_view::npos;
        if (!afterWord && (byte == 'h' || byte == 'H')) {
            if (std::size_t address = afterScheme(text, at); address != std::string_view::npos) {
                last = '/';
                end = linkEnd(text, address, last);
                if (end == address)
                    end = std::string_view::npos;
            }
        }
        if (end == std::string_view::npos && !afterHostPart && (isAsciiLetter(byte) || isAsciiDigit(byte)))
            end = bareLinkEnd(text, at, last);
        if (end != std::string_view::npos) {
            found.push_back(text.substr(at, end - at));
            took(last);
            at = end;
            continue;
        }
        took(codePointAt(text, at));
    }
    return found;
}

std::vector<MeetingLink> MeetingLink::links(std::string_view text) {
    if (text.size() > maxScannedBytes) {
        // Cut at a character's start, so the last character scanned is whole.
        std::size_t cut = maxScannedBytes;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text = text.substr(0, cut);
    }
    // Most texts name no service at all; they never reach the scanner.
    const std::string lowered = asciiLower(text);
    const auto& hosts = serviceHosts();
    if (std::none_of(hosts.begin(), hosts.end(),
                     [&](const std::string& host) { return lowered.find(host) != std::string::npos; }))
        return {};
    std::vector<MeetingLink> found;
    for (std::string_view match : webLinks(text)) {
        std::string candidate = withoutSentencePunctuation(match);
        if (candidate.find("://") == std::string::npos)
            candidate = "http://" + candidate;
        if (std::optional<MeetingLink> link = recognize(candidate))
            found.push_back(std::move(*link));
    }
    return found;
}

std::optional<MeetingLink> MeetingLink::find(const std::vector<std::optional<std::string>>& texts) {
    for (const std::optional<std::string>& text : texts) {
        if (!text || text->empty())
            continue;
        std::vector<MeetingLink> found = links(*text);
        if (!found.empty())
            return found.front();
    }
    return std::nullopt;
}

std::optional<std::string> MeetingLink::linkMeetCode() const {
    if (kind != Kind::googleMeet)
        return std::nullopt;
    std::optional<UrlComponents> parts = UrlComponents::parse(url);
    if (!parts)
        return std::nullopt;
    return meetCode(parts->decodedPath());
}

std::string MeetingLink::withAccount(const std::optional<std::string>& account) const {
    if (kind != Kind::googleMeet || !account || account->empty())
        return url;
    std::optional<UrlComponents> parts = UrlComponents::parse(url);
    if (!parts)
        return url;
    std::vector<UrlComponents::QueryItem> items;
    for (auto& item : parts->queryItems())
        if (item.first != "authuser")
            items.push_back(std::move(item));
    items.emplace_back("authuser", *account);
    parts->setQueryItems(items);
    return parts->text();
}

bool MeetingLink::joinsSameMeeting(const MeetingLink& other) const {
    if (kind != other.kind)
        return false;
    if (kind == Kind::googleMeet) {
        if (std::optional<std::string> code = linkMeetCode()) {
            std::optional<std::string> otherCode = other.linkMeetCode();
            return otherCode && *otherCode == *code;
        }
    }
    return platform::UnicodeText::lowercased(url) == platform::UnicodeText::lowercased(other.url);
}

} // namespace corvanel
