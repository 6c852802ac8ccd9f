/*
 * Checks the small text helpers shared by the views: durations and pauses worded for a locale,
 * recognition of the user's own name, and the default speaker labels.
 */
#include "Corvanel/Shell/ShellTexts.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(SharedTexts, DurationsInTheUnitsOfTheLocale) {
    struct Case {
        double seconds;
        const char* english;
        const char* german;
    };
    // Seconds are rounded before they are split into units, so 59.5 becomes 60 and reads as one
    // minute. Units that come to zero are left out: 3600 has no minutes part.
    const Case cases[] = {
        {59.4, "59s", "59 Sek."},
        {59.5, "1m", "1 Min."},
        {599, "9m 59s", "9 Min., 59 Sek."},
        {600, "10m", "10 Min."},
        {3600, "1h", "1 Std."},
        {3661, "1h 1m", "1 Std., 1 Min."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formattedDuration(c.seconds, "en"), c.english) << c.seconds;
        EXPECT_EQ(formattedDuration(c.seconds, "de_DE.UTF-8"), c.german) << c.seconds;
    }
    // Only the duration follows the locale; the words around it stay English.
    EXPECT_EQ(pausedForText(Meeting::Pause{0, 90}, "de"), "Paused for 1 Min., 30 Sek.");
}

TEST(SharedTexts, RecognisesTheUsersOwnName) {
    struct Case {
        const char* name;
        bool isYou;
    };
    // Letter case and surrounding whitespace do not count, but a space inside the word does.
    const Case cases[] = {
        {"You", true},  {"you", true},   {"  YOU  ", true}, {"you\n", true}, {"\xEF\xBD\x99\xEF\xBD\x8F\xEF\xBD\x95", true},
        {"your", false}, {"you2", false}, {"", false},       {"Yo u", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isYouName(c.name), c.isYou) << c.name;
}

TEST(SharedTexts, DefaultSpeakerNamesKeepTheGivenNameAsItIs) {
    auto names = defaultSpeakerNames(std::nullopt);
    EXPECT_EQ(names.you, "You");
    EXPECT_EQ(names.others, "Others");
    // The braces are placeholders and come back unfilled.
    EXPECT_EQ(names.numberedSpeaker, "Speaker {number}");
    EXPECT_EQ(names.namedYou, "{name} (You)");
    EXPECT_EQ(names.yourName, std::nullopt);
    // Outer and doubled spaces survive, unlike in isYouName, which ignores the outer ones.
    EXPECT_EQ(defaultSpeakerNames(" Mira  Lind ").yourName, " Mira  Lind ");
}

} // namespace
} // namespace corvanel
