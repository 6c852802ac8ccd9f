/*
 * Checks the state behind the find bar of a transcript: the typed text, the matching lines, the
 * selected match and the counter that asks for a line to be revealed. A fixture of five lines
 * supplies a real presentation to search. The first test follows one state through pointing,
 * presenting and resetting, while the second runs a table in which each case starts from its own
 * state, performs one action and compares every listed field. The actions are plain calls in
 * sequence, so an older result is simply one computed for another text.
 */
#include "CorvanelCore/Transcript/TranscriptFindState.h"

#include <functional>
#include <gtest/gtest.h>

using namespace corvanel;
using Presentation = TranscriptPresentation;

namespace {

// Five lines of which the 1st, 3rd and 5th say "plan".
struct Fixture {
    // Has to stay above the presentation: members are initialised in the order of their
    // declaration, and the presentation is built from these lines.
    std::vector<Utterance> lines;
    Presentation presentation;

    // The lines are passed on without being moved, because id() still reads them after the
    // presentation exists.
    Fixture() : lines(makeLines()), presentation(TranscriptDocument(lines, {}, UUID::random()), {}) {}

    // The ids are random, so expected matches must be taken from the same fixture object. Speakers
    // alternate, and the lines start ten seconds apart and last two, at 0, 10, 20, 30 and 40.
    static std::vector<Utterance> makeLines() {
        std::vector<Utterance> lines;
        const char* texts[] = {"The plan first.", "Nothing here.", "Another plan.", "Still nothing.", "Plan again."};
        for (int i = 0; i < 5; ++i)
            lines.push_back(Utterance{UUID::random(), AudioSource::system, SpeakerID{"spk-" + std::to_string(i % 2 + 1)},
                                      texts[i], i * 10.0, i * 10.0 + 2, true});
        return lines;
    }

    // The index counts from 0, so the lines that say "plan" are 0, 2 and 4.
    UUID id(int line) const { return lines[static_cast<std::size_t>(line)].id; }
};

// Sets the fields directly instead of calling present, so no search has run and the reveal counter
// is still 0. The counts expected in the table depend on that.
TranscriptFindState shown(const std::string& text) {
    TranscriptFindState state;
    state.isPresented = true;
    state.query = text;
    return state;
}

} // namespace

TEST(TranscriptFindStateTest, FreshPointedAndReset) {
    Fixture f;
    TranscriptFindState state;
    EXPECT_FALSE(state.isPresented);
    EXPECT_FALSE(state.selectedMatchID());
    EXPECT_EQ(state.reveal(), (TranscriptFindState::Reveal{std::nullopt, 0}));

    // Pointing works while the bar is hidden: the line becomes the one to reveal and the request
    // number rises from 0 to 1.
    state.point(f.id(3));
    EXPECT_EQ(state.selectedMatchID(), f.id(3));
    EXPECT_EQ(state.reveal(), (TranscriptFindState::Reveal{f.id(3), 1}));

    // Shown without matches, nothing is marked, not even the pointed line.
    state.present("zebra", f.presentation, std::nullopt, std::nullopt);
    EXPECT_TRUE(state.matches.empty());
    EXPECT_FALSE(state.selectedMatchID());

    // Any value other than the default would do here; it shows that the reset leaves this counter
    // alone.
    state.focusRequest = 3;
    state.present("plan", f.presentation, std::nullopt, std::nullopt);
    // Read before the reset, so that the comparison proves the counter survives without fixing how
    // far the earlier calls have raised it.
    std::int64_t reveals = state.revealRequest;
    state.reset();
    // Starts from a default state and puts back only the two counters, so the comparison fails if
    // the reset forgets any other compared field.
    TranscriptFindState expected;
    expected.focusRequest = 3;
    expected.revealRequest = reveals;
    EXPECT_EQ(state, expected);
}

TEST(TranscriptFindStateTest, Rules) {
    Fixture f;
    std::vector<UUID> planLines{f.id(0), f.id(2), f.id(4)};
    // Searches at once and returns the result, which a case can then hand over late, or for a text
    // that is no longer the typed one.
    auto resultFor = [&f](const std::string& text) { return f.presentation.findResult(SearchQuery::parse(text)); };

    // A text without searchable characters and one without matches both give an empty list, and
    // the last field tells them apart: "?!" has no search query, while "zebra" has one. The reveal
    // counter rises with present and with a step that lands on a match, but not with update or
    // apply. Stepping wraps both ways: from 0, a step of -7 over three matches gives 2, as -7 plus
    // 9 is 2.
    struct Case {
        const char* name;
        TranscriptFindState start;
        // The actions refer to the fixture by reference, which is sound because the table is used
        // up before the test function returns.
        std::function<void(TranscriptFindState&)> act;
        std::vector<UUID> matches;
        std::int64_t selected;
        std::int64_t revealRequest;
        std::string foundQuery;
        bool hasSearchQuery;
    } cases[] = {
        {"update finds the typed text", shown("plan"), [&](auto& s) { s.update(&f.presentation); }, planLines, 0, 0,
         "plan", true},
        {"update without a presentation clears",
         [&] { auto s = shown("plan"); s.update(&f.presentation); s.selected = 2; s.query = "pla"; return s; }(),
         [](auto& s) { s.update(nullptr); }, {}, 0, 0, "pla", false},
        {"update while hidden finds nothing",
         [] { TranscriptFindState s; s.query = "plan"; return s; }(), [&](auto& s) { s.update(&f.presentation); },
         {}, 0, 0, "plan", false},
        {"apply adopts a result for the current text", shown("plan"), [&](auto& s) { s.apply(resultFor("plan")); },
         planLines, 0, 0, "plan", true},
        {"apply drops a result for an older text", shown("plan again"), [&](auto& s) { s.apply(resultFor("plan")); },
         {}, 0, 0, "", false},
        {"apply while hidden does nothing", TranscriptFindState{}, [&](auto& s) { s.apply(resultFor("")); }, {}, 0, 0,
         "", false},
        {"a text without searchable characters", shown("?!"), [&](auto& s) { s.apply(resultFor("?!")); }, {}, 0, 0,
         "?!", false},
        {"a selection out of range goes back to the first",
         [] { auto s = shown("plan"); s.selected = 5; return s; }(), [&](auto& s) { s.apply(resultFor("plan")); },
         planLines, 0, 0, "plan", true},
        {"a selection in range stays", [] { auto s = shown("plan"); s.selected = 1; return s; }(),
         [&](auto& s) { s.apply(resultFor("plan")); }, planLines, 1, 0, "plan", true},
        {"step forward", shown("plan"), [&](auto& s) { s.update(&f.presentation); s.step(1); }, planLines, 1, 1,
         "plan", true},
        {"step wraps from the last to the first", shown("plan"),
         [&](auto& s) { s.update(&f.presentation); s.selected = 2; s.step(1); }, planLines, 0, 1, "plan", true},
        {"step back wraps from the first to the last", shown("plan"),
         [&](auto& s) { s.update(&f.presentation); s.step(-1); }, planLines, 2, 1, "plan", true},
        {"a long step still lands on a match", shown("plan"),
         [&](auto& s) { s.update(&f.presentation); s.step(-7); }, planLines, 2, 1, "plan", true},
        {"step without matches changes nothing", shown("zebra"),
         [&](auto& s) { s.update(&f.presentation); s.step(1); }, {}, 0, 0, "zebra", true},
        {"present selects the first match at the line", TranscriptFindState{},
         [&](auto& s) { s.present("plan", f.presentation, f.id(1), std::nullopt); }, planLines, 1, 1, "plan", true},
        {"present at a match selects it", TranscriptFindState{},
         [&](auto& s) { s.present("plan", f.presentation, f.id(4), std::nullopt); }, planLines, 2, 1, "plan", true},
        {"present after every match wraps to the first",
         [] { TranscriptFindState s; s.selected = 2; return s; }(),
         [&](auto& s) {
             Presentation::FindResult two = f.presentation.findResult(SearchQuery::parse("plan"));
             two.lines.pop_back();
             s.present("plan", f.presentation, f.id(4), two);
         },
         {f.id(0), f.id(2)}, 0, 1, "plan", true},
        {"present at a line outside the reading order keeps the selection",
         [] { TranscriptFindState s; s.selected = 1; return s; }(),
         [&](auto& s) { s.present("plan", f.presentation, UUID::random(), std::nullopt); }, planLines, 1, 1, "plan",
         true},
        {"present takes a cached result for its text", TranscriptFindState{},
         [&](auto& s) {
             Presentation::FindResult cached = resultFor("plan");
             // One line instead of three makes the cached result differ from a new search, so the
             // expectation shows which of the two was used.
             cached.lines = {f.id(4)};
             s.present("plan", f.presentation, std::nullopt, cached);
         },
         {f.id(4)}, 0, 1, "plan", true},
        {"present ignores a cached result of another text", TranscriptFindState{},
         [&](auto& s) { s.present("plan", f.presentation, std::nullopt, resultFor("nothing")); }, planLines, 0, 1,
         "plan", true},
    };
    for (Case& c : cases) {
        // Works on a copy, so the starting state in the table stays as written.
        TranscriptFindState state = c.start;
        c.act(state);
        EXPECT_EQ(state.matches, c.matches) << c.name;
        EXPECT_EQ(state.selected, c.selected) << c.name;
        EXPECT_EQ(state.revealRequest, c.revealRequest) << c.name;
        EXPECT_EQ(state.foundQuery, c.foundQuery) << c.name;
        EXPECT_EQ(state.searchQuery.has_value(), c.hasSearchQuery) << c.name;
        // Guards the indexing below, since an empty list has no element at the selected position.
        // For the rest it ties the selected id to the list and the index, which a wrong range
        // check would break.
        if (state.isPresented && !state.matches.empty()) {
            EXPECT_EQ(state.selectedMatchID(), state.matches[static_cast<std::size_t>(state.selected)]) << c.name;
        }
    }
}
