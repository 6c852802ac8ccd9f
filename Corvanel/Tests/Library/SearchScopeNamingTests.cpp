#include "Corvanel/Library/HighlightedSnippet.h"
#include "Corvanel/Library/SearchScopeNaming.h"
#include "Corvanel/Library/SearchScopesModel.h"
#include "Corvanel/Tests/QtTestApplication.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using SearchScopeNaming::answersMention;
using SearchScopeNaming::offeredScopes;
using SearchScopeNaming::title;

std::vector<SearchScopeSuggestion> suggestions(const std::vector<SearchScope>& scopes) {
    std::vector<SearchScopeSuggestion> out;
    for (const SearchScope& scope : scopes)
        out.push_back(SearchScopeSuggestion{scope, 1, {}});
    return out;
}

std::vector<std::string> ids(const std::vector<SearchScope>& scopes) {
    std::vector<std::string> out;
    for (const SearchScope& scope : scopes)
        out.push_back(scope.id());
    return out;
}

TEST(SearchScopeNaming, TitlesNameTheScope) {
    struct Case {
        SearchScope scope;
        std::optional<std::string> yourName;
        const char* title;
    } cases[] = {
        {SearchScope::person("Grace Hopper"), std::nullopt, "Grace Hopper"},
        {SearchScope::app("zoom"), std::nullopt, "Zoom"},
        {SearchScope::app("tencentMeeting"), std::nullopt, "Tencent Meeting"},
        {SearchScope::app("Jabber"), std::nullopt, "Jabber"},
        {SearchScope::app("Zoom"), std::nullopt, "Zoom"}, // no kind's raw value: shown as it is
        {SearchScope::you(), std::nullopt, "You"},
        {SearchScope::you(), "Ada", "Ada (You)"},
        {SearchScope::room(), "Ada", "In the room"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(title(c.scope, c.yourName), c.title) << c.scope.id();
}

TEST(SearchScopeNaming, AMentionAnswersToTheBeginningOfAnyWordOfTheTitleOrAnAlias) {
    struct Case {
        SearchScope scope;
        const char* word;
        bool answers;
    } cases[] = {
        {SearchScope::person("Grace Hopper"), "", true},
        {SearchScope::person("Grace Hopper"), "gra", true},
        {SearchScope::person("Grace Hopper"), "HOP", true},
        {SearchScope::person("Grace Hopper"), "opp", false}, // the middle of a word
        {SearchScope::person("Grace Hopper"), "grace h", true},
        {SearchScope::person("José Martí"), "jose", true},
        {SearchScope::person("王小明"), "小明", true},        // East Asian: anywhere, spaces aside
        {SearchScope::person("Anna Smith"), "nna", false},  // not for other scripts
        {SearchScope::room(), "pers", true},               // "In person"
        {SearchScope::room(), "room", true},
        {SearchScope::room(), "zoom", false},
        {SearchScope::you(), "you", true},
        {SearchScope::you(), "lov", true}, // a word of the user's name
        {SearchScope::you(), "ada l", true},
        {SearchScope::app("zoom"), "zo", true},
        {SearchScope::app("tencentMeeting"), "meet", true},   // a word of the display name
        {SearchScope::app("tencentMeeting"), "tencentm", true}, // the raw value
        {SearchScope::app("googleMeet"), "slack", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(answersMention(c.scope, c.word, std::string("Ada Lovelace")), c.answers)
            << c.scope.id() << " @" << c.word;
    EXPECT_TRUE(answersMention(SearchScope::you(), "you", std::nullopt));
}

TEST(SearchScopeNaming, OffersUnchosenAnsweringScopesPeopleFirst) {
    std::vector<SearchScope> scopes;
    // Applications and people interleaved, as suggestions come most used first.
    const char* apps[] = {"zoom", "slack", "teams", "discord", "webex"};
    for (int index = 0; index < 8; ++index) {
        scopes.push_back(SearchScope::person("Person " + std::to_string(index)));
        if (index < 5)
            scopes.push_back(SearchScope::app(apps[index]));
    }
    scopes.push_back(SearchScope::room());
    scopes.push_back(SearchScope::you());

    struct Case {
        const char* name;
        const char* word;
        std::vector<SearchScope> chosen;
        std::vector<std::string> offered;
    } cases[] = {
        {"a lone sign: six people, four others",
         "",
         {},
         {"person:person 0", "person:person 1", "person:person 2", "person:person 3", "person:person 4",
          "person:person 5", "app:zoom", "app:slack", "app:teams", "app:discord"}},
        {"chosen ones are left out, whatever their spelling",
         "",
         {SearchScope::person("PERSON 0"), SearchScope::person("Pérson 1"), SearchScope::app("zoom")},
         {"person:person 2", "person:person 3", "person:person 4", "person:person 5", "person:person 6",
          "person:person 7", "app:slack", "app:teams", "app:discord", "app:webex"}},
        {"the room for a word of its alias", "pers", {}, {"person:person 0", "person:person 1", "person:person 2",
                                                          "person:person 3", "person:person 4", "person:person 5",
                                                          "room"}},
        {"the user by a word of the name", "love", {}, {"you"}},
        {"nothing answers", "qq", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(offeredScopes(c.word, c.chosen, std::string("Ada Lovelace"), suggestions(scopes))), c.offered)
            << c.name;
}

TEST(SearchScopesModel, RowsCarryTheTitleAndTheSymbolOrTileOfEachScope) {
    struct Case {
        SearchScope scope;
        const char* labelSymbol;
        const char* offerSymbol;
        const char* offerTile;
    } cases[] = {
        {SearchScope::person("Grace"), "person", "person", ""},
        {SearchScope::you(), "person", "person", ""},
        {SearchScope::room(), "person.2", "person.2", ""},
        {SearchScope::app("zoom"), "video", "", "MeetingApps/zoom"},
        {SearchScope::app("googleMeet"), "video", "", "MeetingApps/googleMeet"},
        {SearchScope::app("facetime"), "video", "video", ""},
        {SearchScope::app("webex"), "video", "video", ""},
        {SearchScope::app("Jabber"), "video", "video", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SearchScopesModel::labelSymbol(c.scope), c.labelSymbol) << c.scope.id();
        EXPECT_EQ(SearchScopesModel::offerSymbol(c.scope), c.offerSymbol) << c.scope.id();
        EXPECT_EQ(SearchScopesModel::offerTile(c.scope), c.offerTile) << c.scope.id();
    }
}

TEST(SearchScopesModel, ChangesRowByRow) {
    test::QtTestApplication application;
    SearchScopesModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const SearchScope grace = SearchScope::person("Grace"), zoom = SearchScope::app("zoom");
    model.setScopes({SearchScope::you(), grace, zoom}, std::nullopt);
    EXPECT_EQ(model.data(model.index(0), SearchScopesModel::titleRole).toString(), "You");

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setScopes({SearchScope::you(), zoom, SearchScope::room()}, std::string("Ada"));
    EXPECT_EQ(removed.count(), 1);  // Grace
    EXPECT_EQ(inserted.count(), 1); // the room
    ASSERT_EQ(changed.count(), 1);  // the user's title
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(model.data(model.index(0), SearchScopesModel::titleRole).toString(), "Ada (You)");
    EXPECT_EQ(model.data(model.index(2), SearchScopesModel::scopeIDRole).toString(), "room");
}

TEST(HighlightedSnippet, MarksMatchesAndEscapesTheText) {
    struct Case {
        const char* text;
        const char* query;
        const char* styled;
    } cases[] = {
        {"<img src=x> & <b>", "img", "&lt;<b><font color=\"#336699\">img</font></b> src=x&gt; &amp; &lt;b&gt;"},
        // Offsets of the index are bytes of UTF-8; the styled text counts UTF-16 units.
        {"Café über alles", "uber", "Café <b><font color=\"#336699\">über</font></b> alles"},
        {"Plan the plan", "plan", "<b><font color=\"#336699\">Plan</font></b> the "
                                  "<b><font color=\"#336699\">plan</font></b>"},
        // No match of the whole query: the words that occur are still marked.
        {"Budget for the plan", "plan zebra", "Budget for the <b><font color=\"#336699\">plan</font></b>"},
        {"Nothing here", "zebra", "Nothing here"},
        {"Nothing \"here\"", "", "Nothing &quot;here&quot;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(highlightedSnippet(c.text, QColor(0x33, 0x66, 0x99), SearchQuery::parse(c.query)).toStdString(),
                  c.styled)
            << c.text;
}

} // namespace
} // namespace corvanel
