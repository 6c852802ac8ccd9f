/*
 * Drives the rules of the speaker rename form without any window. Most behaviour is covered by one
 * table: each case fills in the inputs, starts a new form, types and acts, then compares what was
 * shown and which signals came out. Two further tests keep a single form alive and change it step
 * by step, to check that texts, width and suggestion rows update with as few notifications as
 * needed. Choices run through two settings: whether the form names the user, and whether it
 * applies to the whole meeting or one paragraph.
 */
#include "Corvanel/Meeting/SpeakerRenameRules.h"

#include <QAbstractItemModelTester>
#include <QLocale>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvanel {
namespace {

using SuggestionKind = NameSuggestion::Kind;
using Scope = SpeakerRenameRules::Scope;

// Reduces suggestions to their names, since the table compares which ones are shown and in what
// order, not their kind.
std::vector<std::string> names(const std::vector<NameSuggestion>& suggestions) {
    std::vector<std::string> made;
    for (const NameSuggestion& suggestion : suggestions)
        made.push_back(suggestion.name);
    return made;
}

// Gives every suggestion the same kind, because the table's filtering cases differ in names alone.
std::vector<NameSuggestion> suggested(std::initializer_list<const char*> texts) {
    std::vector<NameSuggestion> made;
    for (const char* text : texts)
        made.push_back({text, SuggestionKind::inMeeting});
    return made;
}

// What a form ended in: how often it closed and what it called.
struct Outcome {
    int closed = 0;
    std::vector<std::string> renamed, corrected;
    int notYou = 0;

    // Compares all fields, so a signal a case doesn't expect fails it just as a missing one does.
    bool operator==(const Outcome&) const = default;
};

enum class Act { none, submit, thisIsMe, suggestion, notYou, cancel };

// The cases use designated initializers, which must follow the order of declaration; moving a
// field here breaks those that name it out of order. Defaults let a case mention just what it is
// about, and an empty optional among the expectations means that this value isn't checked.
struct Case {
    const char* label;
    // The form's inputs.
    std::string name;
    std::vector<NameSuggestion> suggestions = {};
    bool offersYou = false;
    bool namesYou = false;
    bool offersNotYou = false;
    bool offersCorrection = false;
    bool correctsByDefault = false;
    // After the form was shown: what the user typed and did.
    std::optional<std::string> draft = std::nullopt;
    std::optional<Scope> scope = std::nullopt;
    Act act = Act::none;
    // Read for Act::suggestion alone: the name of the suggestion the user picks.
    std::string chosen = {};
    // What the form shows, where given, and what it ended in.
    std::optional<bool> canRename = std::nullopt;
    std::optional<std::vector<std::string>> shown = std::nullopt;
    std::optional<bool> thisIsMe = std::nullopt;
    std::optional<Scope> startScope = std::nullopt;
    std::optional<std::string> hint = std::nullopt;
    Outcome outcome = {};
};

TEST(SpeakerRenameFormTest, CasesOfTheForm) {
    // Fixes the default locale, so case handling doesn't depend on the settings of the machine.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    const std::vector<NameSuggestion> twelve =
        suggested({"Ana", "Ben", "Cleo", "Dan", "Eve", "Finn", "Gus", "Hal", "Ivy", "Jo", "Kim", "Lou"});
    const std::string inMeeting = "Everything this speaker said in this meeting takes this name, and Corvanel learns "
                                  "their voice by it. Another speaker’s name merges the two.";
    const std::string inParagraph = "Only this paragraph becomes theirs. The rest stays as it is.";
    // Suggestions are filtered before typing counts. With the name "Zoë", both "zoe" and "ZOË"
    // fold to the current name and drop out, leaving "Max". Of "Anna", "anna" and "Ånna" the first
    // survives. Typed text then narrows by containment, so "an" finds "Joanna" and "ANNE". An
    // empty name is accepted only where the form names the user and a name was there to clear.
    const Case cases[] = {
        {.label = "blanks only: Rename is off and Return does nothing", .name = "Anna", .draft = "   ",
         .act = Act::submit, .canRename = false},
        {.label = "your name cleared: Rename gives the empty name", .name = "Sam", .namesYou = true, .draft = "",
         .act = Act::submit, .canRename = true, .outcome = {1, {""}}},
        {.label = "no name of yours and an empty field: Return closes, nothing is called", .name = "", .namesYou = true,
         .act = Act::submit, .canRename = false, .outcome = {1}},
        {.label = "your name unchanged: Return closes without a call", .name = "Sam", .namesYou = true,
         .act = Act::submit, .canRename = false, .hint = "Every meeting shows you by this name.", .outcome = {1}},
        {.label = "Anna to anna for the whole meeting", .name = "Anna", .offersCorrection = true, .draft = "anna",
         .scope = Scope::meeting, .act = Act::submit, .hint = inMeeting, .outcome = {1, {"anna"}}},
        {.label = "Anna to anna for one paragraph changes nothing", .name = "Anna", .offersCorrection = true,
         .draft = "anna", .scope = Scope::paragraph, .act = Act::submit, .hint = inParagraph, .outcome = {1}},
        {.label = "you for one paragraph goes to You", .name = "Anna", .offersCorrection = true, .draft = " you ",
         .scope = Scope::paragraph, .act = Act::submit, .outcome = {1, {}, {"You"}}},
        {.label = "a suggestion for one paragraph is a correction", .name = "Anna",
         .suggestions = suggested({"Bea"}), .offersCorrection = true, .correctsByDefault = true,
         .act = Act::suggestion, .chosen = "Bea", .startScope = Scope::paragraph, .hint = inParagraph,
         .outcome = {1, {}, {"Bea"}}},
        {.label = "without a correction the form always renames", .name = "Anna", .correctsByDefault = true,
         .draft = "Bea", .act = Act::submit, .startScope = Scope::meeting, .hint = "Merge hint",
         .outcome = {1, {"Bea"}}},
        {.label = "twelve suggestions show the first eight", .name = "Zed", .suggestions = twelve,
         .shown = std::vector<std::string>{"Ana", "Ben", "Cleo", "Dan", "Eve", "Finn", "Gus", "Hal"}},
        {.label = "names that fold alike show once, the first", .name = "Bob",
         .suggestions = suggested({"Anna", "anna", "Ånna"}), .shown = std::vector<std::string>{"Anna"}},
        {.label = "the current name but for case or accents is never offered", .name = "Zoë",
         .suggestions = suggested({"zoe", "ZOË", "Max"}), .shown = std::vector<std::string>{"Max"}},
        {.label = "typing narrows, ignoring case", .name = "Carl", .suggestions = suggested({"Joanna", "ANNE", "Bob"}),
         .draft = "an", .shown = std::vector<std::string>{"Joanna", "ANNE"}},
        // Ånna does not contain "an" (accents count), and Anna was dropped as its look-alike before the
        // typed text narrowed the list.
        {.label = "typing narrows with accents counting", .name = "Carl",
         .suggestions = suggested({"Ånna", "Anna", "Annie"}), .draft = "An", .shown = std::vector<std::string>{"Annie"}},
        {.label = "the current name in the field narrows nothing", .name = "Carl", .suggestions = suggested({"Joanna", "Bob"}),
         .draft = "Carl", .shown = std::vector<std::string>{"Joanna", "Bob"}},
        {.label = "This is me is offered", .name = "Speaker 2", .offersYou = true, .thisIsMe = true,
         .hint = "Merge hint"},
        {.label = "This is me goes to You", .name = "Speaker 2", .offersYou = true, .act = Act::thisIsMe,
         .outcome = {1, {"You"}}},
        {.label = "no This is me once another name is typed", .name = "Speaker 2", .offersYou = true, .draft = "Ann",
         .thisIsMe = false},
        {.label = "no This is me for a speaker called You", .name = "YOU", .offersYou = true, .thisIsMe = false},
        {.label = "no This is me in a form with namesYou", .name = "Sam", .offersYou = true, .namesYou = true,
         .thisIsMe = false},
        {.label = "This isn’t me", .name = "Sam", .namesYou = true, .offersNotYou = true, .act = Act::notYou,
         .outcome = {1, {}, {}, 1}},
        {.label = "Cancel only closes", .name = "Anna", .draft = "Bea", .act = Act::cancel, .outcome = {1}},
    };
    // Each case gets its own form and outcome, so neither scope nor draft carries over to the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SpeakerRenameRules form;
        form.setName(QString::fromStdString(c.name));
        form.setSuggestions(c.suggestions);
        form.setHint(QStringLiteral("Merge hint"));
        form.setOffersYou(c.offersYou);
        form.setNamesYou(c.namesYou);
        form.setOffersNotYou(c.offersNotYou);
        form.setOffersCorrection(c.offersCorrection);
        form.setCorrectsByDefault(c.correctsByDefault);
        Outcome outcome;
        QObject::connect(&form, &SpeakerRenameRules::dismissed, [&] { ++outcome.closed; });
        QObject::connect(&form, &SpeakerRenameRules::renamed, [&](const QString& name) {
            // The form must have closed before it reports a name, so a handler that opens
            // something else or changes the speaker doesn't meet a form still open.
            EXPECT_EQ(outcome.closed, 1) << "called before closing";
            outcome.renamed.push_back(name.toStdString());
        });
        QObject::connect(&form, &SpeakerRenameRules::corrected, [&](const QString& name) {
            EXPECT_EQ(outcome.closed, 1) << "called before closing";
            outcome.corrected.push_back(name.toStdString());
        });
        QObject::connect(&form, &SpeakerRenameRules::notYouChosen, [&] { ++outcome.notYou; });

        // Starting copies the name into the draft and picks the first scope, so the inputs have to
        // be set before it and the user's typing after it.
        form.start();
        EXPECT_EQ(form.draft().toStdString(), c.name);
        // Looked at before the case sets a scope of its own. Paragraph is the start only if
        // corrections are both offered and the default; with correctsByDefault alone the form
        // stays on the whole meeting.
        if (c.startScope) {
            EXPECT_EQ(form.scope(), *c.startScope);
        }
        // An absent draft leaves the name in the field, while an empty string stands for a user
        // who cleared it. The case of the cleared name "Sam" depends on that difference.
        if (c.draft)
            form.setDraft(QString::fromStdString(*c.draft));
        if (c.scope)
            form.setScope(*c.scope);
        if (c.canRename) {
            EXPECT_EQ(form.canRename(), *c.canRename);
        }
        if (c.shown) {
            EXPECT_EQ(names(form.shownSuggestions()), *c.shown);
            // The row model has to hold the same names in the same order as the plain list.
            EXPECT_EQ(names(form.shownSuggestionsModel()->suggestions()), *c.shown);
        }
        if (c.thisIsMe) {
            EXPECT_EQ(form.offersThisIsMe(), *c.thisIsMe);
        }
        if (c.hint) {
            EXPECT_EQ(form.shownHint().toStdString(), *c.hint);
        }
        switch (c.act) {
        case Act::none: break;
        // The return value of submit says whether the form closed, which is not the same as
        // whether it renamed: an unchanged "Sam" closes and returns true without a call, while a
        // field of blanks returns false and stays open.
        case Act::submit: EXPECT_EQ(form.submit(), c.outcome.closed == 1); break;
        case Act::thisIsMe: form.chooseThisIsMe(); break;
        case Act::suggestion: form.chooseSuggestion(QString::fromStdString(c.chosen)); break;
        case Act::notYou: form.sayNotYou(); break;
        case Act::cancel: form.cancel(); break;
        }
        EXPECT_EQ(outcome, c.outcome);
    }
}

// Follows one form through its modes and counts shownChanged, which should fire once per visible
// change and stay quiet for typing that alters nothing shown.
TEST(SpeakerRenameFormTest, TextsFollowTheModeAndTheScope) {
    SpeakerRenameRules form;
    EXPECT_EQ(form.title(), "Rename Speaker");
    EXPECT_EQ(form.placeholder(), "Name");
    EXPECT_EQ(form.formWidth(), 260);
    EXPECT_FALSE(form.showsRows());
    QSignalSpy shown(&form, &SpeakerRenameRules::shownChanged);
    // Offering the correction widens the form from 260 to 300, reported by a single signal.
    form.setOffersCorrection(true);
    EXPECT_EQ(form.formWidth(), 300);
    EXPECT_EQ(shown.count(), 1);
    form.setScope(Scope::paragraph);
    EXPECT_EQ(form.shownHint(), "Only this paragraph becomes theirs. The rest stays as it is.");
    EXPECT_EQ(shown.count(), 2);
    // The draft goes from empty to "Bea", which flips canRename and so counts as a visible change.
    // "Bear" after it keeps canRename true.
    form.setDraft(QStringLiteral("Bea")); // Rename turns on
    EXPECT_TRUE(form.canRename());
    EXPECT_EQ(shown.count(), 3);
    form.setDraft(QStringLiteral("Bear")); // nothing shown changes
    EXPECT_EQ(shown.count(), 3);
    form.setNamesYou(true);
    EXPECT_EQ(form.title(), "Your Name");
    EXPECT_EQ(form.placeholder(), "Your name");
    // A form without suggestions has no rows until an extra choice such as this one is offered.
    form.setOffersNotYou(true);
    EXPECT_TRUE(form.showsRows());
}

// Typing must remove and insert single rows and never reset the model, since a reset would make a
// view rebuild its rows and lose its place.
TEST(SpeakerRenameFormTest, SuggestionRowsChangeRowByRowWhileTyping) {
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    SpeakerRenameRules form;
    NameSuggestionsModel* rows = form.shownSuggestionsModel();
    QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    form.setName(QStringLiteral("Carl"));
    // The three kinds differ so that each label can be checked, and "Bob" sits in the middle so
    // that narrowing has to take out a row between two that stay.
    form.setSuggestions({{"Joanna", SuggestionKind::soundsLike},
                         {"Bob", SuggestionKind::invited},
                         {"ANNE", SuggestionKind::calledAs}});
    ASSERT_EQ(rows->rowCount(), 3);
    const QModelIndex first = rows->index(0);
    EXPECT_EQ(rows->data(first, NameSuggestionsModel::nameRole), "Joanna");
    EXPECT_EQ(rows->data(first, NameSuggestionsModel::kindRole), "soundsLike");
    EXPECT_EQ(rows->data(first, NameSuggestionsModel::kindLabelRole), "Sounds like");
    EXPECT_EQ(rows->data(rows->index(1), NameSuggestionsModel::kindLabelRole), "Invited");
    EXPECT_EQ(rows->data(rows->index(2), NameSuggestionsModel::kindLabelRole), "Also called");

    QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
    // "Joanna" and "ANNE" both contain "an" when case is ignored; "Bob" doesn't.
    form.setDraft(QStringLiteral("an"));
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(removed.count(), 1);
    // The arguments of rowsRemoved are parent, first and last, so this is the first removed row.
    EXPECT_EQ(removed.at(0).at(1).toInt(), 1); // Bob's row went, the others stayed
    // Both remaining names also contain "ann", as in Jo-ann-a, so a longer draft removes nothing
    // more.
    form.setDraft(QStringLiteral("ann"));
    EXPECT_EQ(removed.count(), 1);
    // An empty field narrows nothing, and "Bob" comes back through one insertion while the other
    // rows stay.
    form.setDraft(QString());
    EXPECT_EQ(rows->rowCount(), 3);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    // Views written in QML look roles up by this name, so it has to stay in step with them.
    EXPECT_EQ(rows->roleNames().value(NameSuggestionsModel::kindLabelRole), "kindLabel");
}

} // namespace
} // namespace corvanel
