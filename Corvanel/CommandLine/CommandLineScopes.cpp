#include "Corvanel/CommandLine/CommandLineScopes.h"

#include "Corvanel/CommandLine/ParsedArguments.h"
#include "CorvanelCore/MeetingApps/MeetingAppDetector.h"
#include "CorvanelCore/Search/SearchQuery.h"
#include "Platform/Text/UnicodeText.h"

namespace corvanel {

using platform::UnicodeText;

namespace {

const std::vector<std::string>* values(const std::map<std::string, std::vector<std::string>>& options,
                                       const char* name) {
    auto found = options.find(name);
    return found == options.end() ? nullptr : &found->second;
}

std::string joinedDisplayNames(const std::vector<MeetingAppDetector::Kind>& kinds) {
    std::string out;
    for (auto kind : kinds) {
        if (!out.empty()) out += ", ";
        out += MeetingAppDetector::displayName(kind);
    }
    return out;
}

std::string appScope(const std::string& value) {
    using MeetingAppDetector::Kind;
    const std::string key = normalizeAppName(value);
    auto candidates = [](Kind kind) {
        return std::array<std::string, 2>{normalizeAppName(MeetingAppDetector::rawValue(kind)),
                                          normalizeAppName(MeetingAppDetector::displayName(kind))};
    };
    for (Kind kind : MeetingAppDetector::allCases)
        for (const auto& candidate : candidates(kind))
            if (candidate == key) return std::string(MeetingAppDetector::rawValue(kind));
    std::vector<Kind> partial;
    if (!key.empty())
        for (Kind kind : MeetingAppDetector::allCases)
            for (const auto& candidate : candidates(kind))
                if (candidate.find(key) != std::string::npos) {
                    partial.push_back(kind);
                    break;
                }
    if (partial.size() == 1) return std::string(MeetingAppDetector::rawValue(partial.front()));
    if (partial.size() > 1) throw UsageError("Which app? “" + value + "” could be " + joinedDisplayNames(partial) + ".");
    std::vector<Kind> all(MeetingAppDetector::allCases.begin(), MeetingAppDetector::allCases.end());
    throw UsageError("Corvanel doesn't know the app " + value + ". It knows " + joinedDisplayNames(all) + ".");
}

} // namespace

std::string normalizeAppName(std::string_view text) {
    std::string lower = UnicodeText::lowercased(text), out;
    for (std::size_t offset = 0; offset < lower.size();) {
        std::size_t start = offset;
        char32_t c = UnicodeText::nextCodePoint(lower, offset);
        if (UnicodeText::isAlphabetic(c) || UnicodeText::isNumeric(c)) out.append(lower, start, offset - start);
    }
    return out;
}

std::vector<SearchScope> searchScopes(const std::map<std::string, std::vector<std::string>>& options,
                                      const std::set<std::string>& flags,
                                      const TranscriptPresentation::DefaultNames& names) {
    std::vector<SearchScope> scopes;
    if (const auto* people = values(options, "--person")) {
        std::optional<std::string> yourKey;
        if (names.yourName && !SearchQuery::normalizedText(*names.yourName).empty())
            yourKey = SearchQuery::normalizedText(*names.yourName);
        const std::string youKey = SearchQuery::normalizedText(names.you);
        for (const auto& person : *people) {
            std::string key = SearchQuery::normalizedText(person);
            bool isYou = key == "you" || key == "me" || key == youKey || (yourKey && key == *yourKey);
            scopes.push_back(isYou ? SearchScope::you() : SearchScope::person(person));
        }
    }
    if (const auto* apps = values(options, "--app"))
        for (const auto& app : *apps) scopes.push_back(SearchScope::app(appScope(app)));
    if (flags.contains("--room")) scopes.push_back(SearchScope::room());
    return scopes;
}

std::string terminalSafe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t offset = 0; offset < text.size();) {
        std::size_t start = offset;
        char32_t c = UnicodeText::nextCodePoint(text, offset);
        bool control = (c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F);
        if (control || c == 0xFFFD)
            out += "\xEF\xBF\xBD";
        else
            out.append(text, start, offset - start);
    }
    return out;
}

} // namespace corvanel
