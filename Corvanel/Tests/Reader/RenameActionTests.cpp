/*
 * Checks what RenameAction's == counts as a difference. A full action is built, a second one is
 * made equal to it, one change is applied to the second, and the two are compared in both
 * directions. Values count, list order included. Of the callables, only whether `correct` and
 * `notYou` are set counts, while `perform` makes no difference even when it is null.
 */
#include "Corvanel/Reader/RenameAction.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

// `namesYou`, `yourName` and `notYou` are left unset so that cases can turn them on. The line ids
// are random, so two calls give unequal actions until their lines are copied across.
RenameAction bundle() {
    RenameAction action;
    action.speakers = {SpeakerID{"spk-1"}, SpeakerID{"spk-4"}};
    action.suggestions = {{"Anna", NameSuggestion::Kind::soundsLike}, {"Bob", NameSuggestion::Kind::invited}};
    action.offersYou = true;
    action.lines = {UUID::random(), UUID::random()};
    action.correct = [](const std::string&) {};
    action.correctsByDefault = true;
    action.perform = [](const std::string&) {};
    return action;
}

TEST(RenameActionTest, EqualityComparesTheValuesAndOnlyThePresenceOfActions) {
    const RenameAction base = bundle();
    struct Case {
        const char* name;
        std::function<void(RenameAction&)> change;
        bool equal;
    };
    const Case cases[] = {
        {"rebuilt with new actions", [](RenameAction& a) {
             a.correct = [](const std::string&) {};
             a.perform = [](const std::string&) {};
         }, true},
        {"without perform", [](RenameAction& a) { a.perform = nullptr; }, true},
        {"speakers in another order", [](RenameAction& a) { std::swap(a.speakers[0], a.speakers[1]); }, false},
        {"one speaker fewer", [](RenameAction& a) { a.speakers.pop_back(); }, false},
        {"a suggestion of another kind", [](RenameAction& a) { a.suggestions[1].kind = NameSuggestion::Kind::inMeeting; }, false},
        {"offersYou", [](RenameAction& a) { a.offersYou = false; }, false},
        {"namesYou", [](RenameAction& a) { a.namesYou = true; }, false},
        {"yourName given", [](RenameAction& a) { a.yourName = "Sam"; }, false},
        {"yourName empty rather than absent", [](RenameAction& a) { a.yourName = ""; }, false},
        {"gains notYou", [](RenameAction& a) { a.notYou = [] {}; }, false},
        {"loses correct", [](RenameAction& a) { a.correct = nullptr; }, false},
        {"lines in another order", [](RenameAction& a) { std::swap(a.lines[0], a.lines[1]); }, false},
        {"correctsByDefault", [](RenameAction& a) { a.correctsByDefault = false; }, false},
    };
    for (const Case& row : cases) {
        RenameAction changed = bundle();
        // Without this copy the random lines would make every row unequal, including the two
        // expected to be equal. It has to come before the change, which it would otherwise
        // overwrite.
        changed.speakers = base.speakers;
        changed.lines = base.lines;
        row.change(changed);
        EXPECT_EQ(changed == base, row.equal) << row.name;
        EXPECT_EQ(base == changed, row.equal) << row.name;
    }
}

} // namespace
} // namespace corvanel
