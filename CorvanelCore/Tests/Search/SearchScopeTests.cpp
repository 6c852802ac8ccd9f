/*
 * Checks that a search scope has two separate notions of sameness: its identifier, which folds a
 * person's name, and its equality, which compares the kind and the name as typed. Two scopes may
 * therefore share an identifier and still be unequal. A suggestion takes over the identifier of
 * its scope, while its own equality also covers a number and a date.
 */
#include "CorvanelCore/Search/SearchScope.h"
#include "CorvanelCore/Search/SearchScopeSuggestion.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace corvanel;

namespace {

// A Han name is folded to simplified and spaced character by character, and a name of nothing but
// punctuation leaves the bare prefix. App names keep their case, so "Zoom" and "zoom" get
// different identifiers.
TEST(SearchScopeTest, IdentifiersFoldPersonNamesOnly) {
    struct Case {
        SearchScope scope;
        const char* id;
    } cases[] = {
        {SearchScope::person("Zoë Müller"), "person:zoe muller"},
        {SearchScope::person("zoe muller"), "person:zoe muller"},
        {SearchScope::person("  陳大文 "), "person:陈 大 文"},
        {SearchScope::person("?!"), "person:"},
        {SearchScope::app("Zoom"), "app:Zoom"},
        {SearchScope::app("zoom"), "app:zoom"},
        {SearchScope::app("Google Meet"), "app:Google Meet"},
        {SearchScope::you(), "you"},
        {SearchScope::room(), "room"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.scope.id(), c.id);
    EXPECT_TRUE(SearchScope::you().name().empty());
    EXPECT_TRUE(SearchScope::room().name().empty());
}

TEST(SearchScopeTest, EqualityKeepsNamesAsTyped) {
    auto accented = SearchScope::person("Zoë");
    auto plain = SearchScope::person("zoe");
    EXPECT_NE(accented, plain);
    EXPECT_EQ(accented.id(), plain.id());
    EXPECT_EQ(accented, SearchScope::person("Zoë"));
    EXPECT_NE(SearchScope::person("Zoom"), SearchScope::app("Zoom"));
    EXPECT_EQ(SearchScope::you(), SearchScope::you());
    EXPECT_NE(SearchScope::you(), SearchScope::room());

    std::unordered_set<SearchScope> set{accented, plain, SearchScope::person("Zoë"), SearchScope::you(),
                                        SearchScope::room(), SearchScope::you()};
    // Six go in; the second "Zoë" and the second you() collapse into the first.
    EXPECT_EQ(set.size(), 4u);
}

TEST(SearchScopeTest, SuggestionsShareTheirScopesIdentifier) {
    auto latest = Date::fromTimeIntervalSince1970(1'700'000'000);
    SearchScopeSuggestion a{SearchScope::person("Ana"), 3, latest};
    SearchScopeSuggestion b{SearchScope::person("Ana"), 4, latest};
    SearchScopeSuggestion c{SearchScope::person("Ana"), 3, latest.addingTimeInterval(60)};
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a.id(), "person:ana");
    EXPECT_EQ(b.id(), a.id());
    EXPECT_EQ(c.id(), a.id());
    std::unordered_set<SearchScopeSuggestion> set{a, b, c, a};
    // One identifier, yet just the repeated a is dropped: b differs in its number, c in its date.
    EXPECT_EQ(set.size(), 3u);
}

} // namespace
