/*
 * Checks how shown speakers are tallied for each live voice and when a voice may take one's name.
 * note() adds seconds to a participant under a voice, and speaker() answers from those sums, so
 * the outcome depends on the totals and not on the order of the notes.
 */
#include "CorvanelCore/Speakers/LiveVoiceAppNames.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace corvanel {
namespace {

using Shown = SpeakerActivity::ShownSpeaker;

TEST(LiveVoiceAppNames, AVoiceTakesAParticipantOnlyWhenThatParticipantClearlyLeads) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, double>> noted; // on voice 1, participant ids named after themselves
        std::optional<std::string> speaker;
    };
    const Case cases[] = {
        {"nothing noted", {}, std::nullopt},
        {"2.9 s alone", {{"A", 2.9}}, std::nullopt},
        {"3 s alone", {{"A", 3}}, "A"},
        {"3 s over two lines", {{"A", 1.5}, {"A", 1.5}}, "A"},
        {"4 s against 2.5 s: under twice the runner-up", {{"A", 4}, {"B", 2.5}}, std::nullopt},
        {"5 s against 2.5 s: exactly twice", {{"A", 5}, {"B", 2.5}}, "A"},
        {"6 s against three of 1.5 s: under 0.6 of all", {{"A", 6}, {"B", 1.5}, {"C", 1.5}, {"D", 1.5}}, std::nullopt},
        {"6 s against two of 1.5 s: 0.6 of all reached", {{"A", 6}, {"B", 1.5}, {"C", 1.5}}, "A"},
        {"a tie leads nobody", {{"B", 4}, {"A", 4}}, std::nullopt},
        {"lines without length add nothing", {{"A", 3}, {"B", 0}, {"B", -2}}, "A"},
        {"the leader noted after the others", {{"B", 1}, {"C", 1.2}, {"A", 7}}, "A"},
    };
    for (const Case& row : cases) {
        LiveVoiceAppNames names;
        for (const auto& [id, seconds] : row.noted)
            names.note(1, Shown{id, id}, seconds);
        std::optional<Shown> expected;
        if (row.speaker)
            expected = Shown{*row.speaker, *row.speaker};
        EXPECT_EQ(names.speaker(1), expected) << row.name;
        EXPECT_EQ(names.speaker(2), std::nullopt) << row.name;
    }
}

TEST(LiveVoiceAppNames, TalliesStayPerVoiceAndKeepTheNameLastReported) {
    LiveVoiceAppNames names;
    names.note(1, Shown{"zoom:7", "Ann"}, 2);
    // A note without length must not even create an entry for the voice.
    names.note(2, Shown{"zoom:7", "Ann"}, 0);
    EXPECT_EQ(names.shown.count(2), 0u);
    names.note(2, Shown{"zoom:8", "Bo"}, 4);
    // Tallied by id, 2 + 1.5 reaches 3.5 s; split by name, neither part would reach the 3 s
    // needed.
    names.note(1, Shown{"zoom:7", "Ann Lee"}, 1.5);
    EXPECT_EQ(names.speaker(1), (Shown{"zoom:7", "Ann Lee"}));
    EXPECT_EQ(names.shown.at(1).at("zoom:7").seconds, 3.5);
    EXPECT_EQ(names.speaker(2), (Shown{"zoom:8", "Bo"}));
}

} // namespace
} // namespace corvanel
