/*
 * Checks how Theme resolves colours for the light and dark appearance, when it signals a change,
 * and how speaker indices map onto its palette. Instance getters follow the last setDark call,
 * while the static lookups take the appearance as an argument, so the last test can compare one
 * with the other.
 */
#include "Corvanel/Views/Shared/Theme.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace corvanel {
namespace {

TEST(Theme, NamedColoursFollowTheAppearance) {
    struct Case {
        const char* name;
        // A pointer to a getter lets one loop read every named colour; a getter added here must be
        // const and take no arguments.
        QColor (Theme::*color)() const;
        const char* dark;
        const char* light;
    };
    const Case cases[] = {
        {"appTeal", &Theme::appTeal, "#4cd3ca", "#0f8a86"},
        {"appDeepTeal", &Theme::appDeepTeal, "#178f88", "#0f8a86"},
        {"appRed", &Theme::appRed, "#ff5a5f", "#e0343c"},
        {"appCrimson", &Theme::appCrimson, "#c52c34", "#d12f37"},
        {"appAmber", &Theme::appAmber, "#ffb340", "#c56a00"},
        {"appCanvas", &Theme::appCanvas, "#0b0b0c", "#ffffff"},
        {"appInk", &Theme::appInk, "#f4f4f5", "#111113"},
        {"appOnInk", &Theme::appOnInk, "#0b0b0c", "#ffffff"},
        {"dayLitFill", &Theme::dayLitFill, "#25423f", "#d5ebea"},
        {"dayLitHoverFill", &Theme::dayLitHoverFill, "#2e5653", "#c2e2e0"},
    };
    // One theme serves all cases and switches appearance twice in each, so a getter that kept an
    // earlier colour would fail.
    Theme theme;
    for (const Case& c : cases) {
        theme.setDark(false);
        EXPECT_EQ((theme.*c.color)(), QColor(c.light)) << c.name;
        EXPECT_EQ((theme.*c.color)().alphaF(), 1.0f) << c.name;
        theme.setDark(true);
        EXPECT_EQ((theme.*c.color)(), QColor(c.dark)) << c.name;
    }
    // The palette's first entry is the teal of the appearance.
    EXPECT_EQ(theme.speakerPalette().size(), 8);
    // The loop above left the theme dark, so this and the next check read the dark palette.
    EXPECT_EQ(theme.speakerPalette().front(), theme.appTeal());
    EXPECT_EQ(theme.speakerPalette().back(), QColor("#c9a58c"));
    theme.setDark(false);
    EXPECT_EQ(theme.speakerPalette()[2], QColor("#6e4fe0"));
    // Shades of the primary colour keep its hue at a fraction of its opacity.
    EXPECT_EQ(theme.primarySoft().rgb(), theme.primary().rgb());
    // The fraction applies to the primary colour's own opacity, not to full opacity.
    EXPECT_NEAR(theme.primarySoft().alphaF(), theme.primary().alphaF() * 0.1, 0.005);
    EXPECT_NEAR(theme.primaryFaint().alphaF(), theme.primary().alphaF() * 0.07, 0.005);
}

TEST(Theme, TellsOnlyAChangeOfAppearance) {
    Theme theme;
    QSignalSpy changed(&theme, &Theme::darkChanged);
    // A new theme is already light, so this call is silent, as is the repeated true below. Only
    // the step from light to dark counts.
    theme.setDark(false);
    theme.setDark(true);
    theme.setDark(true);
    EXPECT_EQ(changed.count(), 1);
}

TEST(Theme, SpeakerColourRepeatsEntriesOneToSeven) {
    struct Case {
        std::optional<std::int64_t> index;
        std::optional<std::size_t> entry;
    };
    // Entry 0 is used once, then entries 1 to 7 repeat: index 8 gives (8 - 1) % 7 + 1 = 1, and 9
    // gives 2. Negative indices fall back to entry 0, and no index gives no entry.
    const Case cases[] = {{0, 0}, {1, 1}, {7, 7}, {8, 1}, {15, 1}, {9, 2}, {-3, 0}, {std::nullopt, std::nullopt}};
    for (const Case& c : cases) {
        // The -999 only labels the case without an index in a failure message.
        EXPECT_EQ(Theme::paletteEntry(c.index), c.entry) << c.index.value_or(-999);
        for (bool dark : {false, true}) {
            QColor expected = c.entry ? Theme::palette[*c.entry].resolved(dark) : Theme::secondaryText.resolved(dark);
            EXPECT_EQ(Theme::speakerColor(c.index, dark), expected);
        }
    }
    // From QML: a number, or nothing for no index.
    Theme theme;
    EXPECT_EQ(theme.speakerColor(QVariant(8)), Theme::palette[1].resolved(false));
    EXPECT_EQ(theme.speakerColor(QVariant()), theme.secondary());
    // A null from QML arrives as a variant holding nullptr, unlike undefined, which is an invalid
    // variant; both must mean no index.
    EXPECT_EQ(theme.speakerColor(QVariant::fromValue(nullptr)), theme.secondary());
}

} // namespace
} // namespace corvanel
