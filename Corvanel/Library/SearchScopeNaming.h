#pragma once

#include "CorvanelCore/Search/SearchScope.h"
#include "CorvanelCore/Search/SearchScopeSuggestion.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::SearchScopeNaming {

// The text that names a scope in its token and in the suggestions: the person's name, an application's display
// name, the user's label ("You", "Ada (You)"), or "In the room".
std::string title(const SearchScope& scope, const std::optional<std::string>& yourName);
// The further words a scope answers to when mentioned, after its title.
std::vector<std::string> aliases(const SearchScope& scope, const std::optional<std::string>& yourName);
// Whether the word typed after "@" names the scope: the beginning of its title, of one of its words or of a
// further word, compared folded; a lone "@" names every scope. A word of East Asian characters also names a
// scope that holds it anywhere, spaces aside, as those names are written without them.
bool answersMention(const SearchScope& scope, std::string_view word, const std::optional<std::string>& yourName);
// Whether a text holds a character above U+2E80 (East Asian scripts and everything after them).
bool hasWideCharacters(std::string_view text);

// The scopes to offer for a mention being typed, from the suggestions in their order: those not chosen already
// that answer to the word, at most six people (the user among them) first, then at most four applications or
// the room.
std::vector<SearchScope> offeredScopes(std::string_view word, const std::vector<SearchScope>& chosen,
                                       const std::optional<std::string>& yourName,
                                       const std::vector<SearchScopeSuggestion>& suggestions);

inline constexpr std::size_t offeredPeople = 6;
inline constexpr std::size_t offeredOthers = 4;

} // namespace corvanel::SearchScopeNaming
