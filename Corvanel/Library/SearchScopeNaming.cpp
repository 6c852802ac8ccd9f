/*
 * Turns a search scope into the words shown for it and decides which scopes to offer while a
 * mention is typed. offeredScopes passes over suggestions whose token key is already chosen and
 * asks answersMention about the others. That folds the typed word and tries it on the title, then
 * on the aliases, through candidateAnswers. Both sides go through SearchQuery::normalizedText, so
 * folded text is compared with folded text. Nothing is kept between calls, so the user's name is
 * passed in.
 */
#include "Corvanel/Library/SearchScopeNaming.h"

#include "Corvanel/Shell/ShellTexts.h"
#include "CorvanelCore/MeetingApps/MeetingAppDetector.h"
#include "CorvanelCore/Search/SearchQuery.h"

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <set>

namespace corvanel::SearchScopeNaming {

namespace {

std::string translated(const char* text) {
    // Without a translation in the "SearchScope" context, Qt returns the source text itself.
    return QCoreApplication::translate("SearchScope", text).toStdString();
}

std::string withoutSpaces(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

bool candidateAnswers(const std::string& folded, const std::string& candidate) {
    const std::string key = SearchQuery::normalizedText(candidate);
    // The whole key is tried before its words so that typed text may hold a space: "ada lo" begins
    // "ada lovelace" but begins neither of its words.
    if (key.starts_with(folded))
        return true;
    std::size_t start = 0;
    // The bound includes key.size(), where substr is still valid and gives an empty view. For "ada
    // b", of size 5, start goes 0, 4, 6 and the loop ends.
    while (start <= key.size()) {
        std::size_t end = key.find(' ', start);
        if (end == std::string::npos)
            end = key.size();
        if (std::string_view(key).substr(start, end - start).starts_with(folded))
            return true;
        start = end + 1;
    }
    return hasWideCharacters(folded) && withoutSpaces(key).find(withoutSpaces(folded)) != std::string::npos;
}

// The identity of a scope as a token: a person by the folded name, so another spelling of a chosen name is
// chosen already.
std::string tokenKey(const SearchScope& scope) {
    // The prefixes keep a person and an application of the same name apart. The application name
    // is compared exactly, unlike the folded person name.
    switch (scope.kind()) {
    case SearchScope::Kind::person:
        return "person:" + SearchQuery::normalizedText(scope.name());
    case SearchScope::Kind::app:
        return "app:" + scope.name();
    case SearchScope::Kind::you:
        return "you";
    case SearchScope::Kind::room:
        return "room";
    }
    return {};
}

} // namespace

std::string title(const SearchScope& scope, const std::optional<std::string>& yourName) {
    switch (scope.kind()) {
    case SearchScope::Kind::person:
        return scope.name();
    case SearchScope::Kind::app:
        // A name the detector does not know is shown as stored, so the scope still has a title.
        if (auto kind = MeetingAppDetector::kindFromRawValue(scope.name()))
            return std::string(MeetingAppDetector::displayName(*kind));
        return scope.name();
    case SearchScope::Kind::you:
        return defaultSpeakerNames(yourName).yourself();
    case SearchScope::Kind::room:
        return translated("In the room");
    }
    return {};
}

std::vector<std::string> aliases(const SearchScope& scope, const std::optional<std::string>& yourName) {
    switch (scope.kind()) {
    case SearchScope::Kind::person:
        return {};
    case SearchScope::Kind::app:
        // The title may be the display name, so the stored name is added as something to type as
        // well.
        return {scope.name()};
    case SearchScope::Kind::you: {
        std::vector<std::string> words{"You", defaultSpeakerNames(std::nullopt).you};
        if (yourName)
            words.push_back(*yourName);
        return words;
    }
    case SearchScope::Kind::room:
        // These words are not translated here, so the English ones still find the room when
        // title() shows a translation.
        return {"In the room", "In person"};
    }
    return {};
}

bool answersMention(const SearchScope& scope, std::string_view word, const std::optional<std::string>& yourName) {
    const std::string folded = SearchQuery::normalizedText(word);
    // A word that folds to nothing ends here too; candidateAnswers would find an empty prefix in
    // whatever it was given.
    if (folded.empty())
        return true;
    if (candidateAnswers(folded, title(scope, yourName)))
        return true;
    for (const std::string& alias : aliases(scope, yourName)) {
        if (candidateAnswers(folded, alias))
            return true;
    }
    return false;
}

bool hasWideCharacters(std::string_view text) {
    // Decoding to whole code points lets a character beyond the 16-bit range be tested as one
    // value; an emoji such as U+1F600 therefore counts as wide.
    const QList<uint> scalars = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUcs4();
    return std::any_of(scalars.begin(), scalars.end(), [](uint scalar) { return scalar > 0x2E80; });
}

std::vector<SearchScope> offeredScopes(std::string_view word, const std::vector<SearchScope>& chosen,
                                       const std::optional<std::string>& yourName,
                                       const std::vector<SearchScopeSuggestion>& suggestions) {
    std::set<std::string> chosenKeys;
    for (const SearchScope& scope : chosen)
        chosenKeys.insert(tokenKey(scope));
    std::vector<SearchScope> people;
    std::vector<SearchScope> others;
    for (const SearchScopeSuggestion& suggestion : suggestions) {
        const SearchScope& scope = suggestion.scope;
        if (chosenKeys.count(tokenKey(scope)) != 0 || !answersMention(scope, word, yourName))
            continue;
        const bool isPerson = scope.kind() == SearchScope::Kind::person || scope.kind() == SearchScope::Kind::you;
        std::vector<SearchScope>& group = isPerson ? people : others;
        // A full group passes over the scope but the loop goes on, as the other group may have
        // room: a seventh matching person is dropped while an application after it is still added.
        if (group.size() < (isPerson ? offeredPeople : offeredOthers))
            group.push_back(scope);
    }
    people.insert(people.end(), others.begin(), others.end());
    return people;
}

} // namespace corvanel::SearchScopeNaming
