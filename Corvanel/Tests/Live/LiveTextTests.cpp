/*
 * Checks the text that fades in live words. An update compares the old and new characters and
 * flags those that appear and those that only brighten because their words became settled;
 * settling then clears both flags. The two layers are coloured from these flags: the base shows
 * what was already there, and the overlay shows what is fading in. Characters are whole visible
 * ones, so an emoji or accented letter is flagged and coloured as a unit.
 */
#include "Corvanel/Live/LiveText.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using Part = LiveText::Part;
using Flags = std::vector<bool>;

// Sets the half-open range from..to, so equal bounds set nothing. The end must not exceed the
// size, as the loop writes without a check.
Flags flagsAt(std::size_t size, std::size_t from, std::size_t to) {
    Flags flags(size, false);
    for (std::size_t i = from; i < to; ++i)
        flags[i] = true;
    return flags;
}

TEST(LiveText, AnUpdateMarksWhatAppearsAndWhatBrightens) {
    struct Case {
        const char* name;
        std::vector<Part> before, after;
        std::size_t appearingFrom; // every character from here on appears
        Flags brightening;
    };
    // Everything after the first differing character appears, even letters that match again: "the
    // bat sat" appears from 4 on. In the corrected tail, 12 characters of "One two three" are
    // shared and only the last "e" appears, while "two " at 4 to 7 goes from unfinished to settled
    // and brightens. Words taken back leave nothing to animate.
    const Case cases[] = {
        {"a blank and a word added", {{"Hello", true}}, {{"Hello world", true}}, 5, Flags(11, false)},
        {"the same words finished", {{"Hello", false}}, {{"Hello", true}}, 5, Flags(5, true)},
        {"a letter of the second word corrected", {{"the cat sat", true}}, {{"the bat sat", true}}, 4, Flags(11, false)},
        {"finished words and a corrected tail",
         {{"One ", true}, {"two thre", false}},
         {{"One two ", true}, {"three", false}},
         12,
         flagsAt(13, 4, 8)},
        {"words taken back", {{"Hello world", false}}, {{"Hello", false}}, 5, Flags(5, false)},
    };
    for (const Case& row : cases) {
        LiveText text(row.before);
        text.update(row.after);
        EXPECT_EQ(text.text(), LiveText(row.after).text()) << row.name;
        EXPECT_EQ(text.appearing, flagsAt(text.characters.size(), row.appearingFrom, text.characters.size())) << row.name;
        EXPECT_EQ(text.brightening, row.brightening) << row.name;
        EXPECT_EQ(text.isChanging(), row.appearingFrom < text.characters.size() ||
                                         std::find(row.brightening.begin(), row.brightening.end(), true) != row.brightening.end())
            << row.name;
        // Must follow the flag checks above, since it clears both sets of flags and leaves the
        // text equal to one built afresh.
        text.settle();
        EXPECT_FALSE(text.isChanging()) << row.name;
        EXPECT_EQ(text, LiveText(row.after)) << row.name;
    }
}

TEST(LiveText, AnEmojiOrALetterWithACombiningMarkIsOneCharacter) {
    // A thumbs up with a skin tone, a family joined by zero-width joiners, an e with a combining acute.
    const LiveText text({{"\U0001F44D\U0001F3FD \U0001F469\u200D\U0001F469\u200D\U0001F467 cafe\u0301", true}});
    // Thumbs up, blank, family, blank, then four letters make 8, though the string holds many more
    // code points.
    EXPECT_EQ(text.characters.size(), 8u);
    EXPECT_EQ(text.characters.back(), "e\u0301");

    // Adding the mark replaces the whole letter: it fades in as one, never as a bare mark over an "e".
    LiveText plain({{"cafe", true}});
    plain.update({{"cafe\u0301", true}});
    EXPECT_EQ(plain.appearing, (Flags{false, false, false, true}));
}

TEST(LiveText, EachLayerColoursTheCharactersByTheirState) {
    LiveText text;
    // The four lists run in parallel, one entry per character. In the base, appearing characters
    // are clear, brightening ones keep the secondary colour they had, and the rest go by settled.
    // The overlay colours the appearing ones by settled, gives the brightening "c" its new text
    // colour and leaves the rest clear. Neighbours of one colour merge, hence "ab" and "de".
    text.characters = {"a", "b", "c", "d", "e"};
    text.settled = {true, false, true, true, false};
    text.appearing = {true, true, false, false, false};
    text.brightening = {false, false, true, false, false};
    using Colour = LiveText::Colour;
    EXPECT_EQ(text.attributed(LiveText::Layer::base),
              (std::vector<LiveText::Run>{{"ab", Colour::clear}, {"c", Colour::secondary}, {"d", Colour::text}, {"e", Colour::secondary}}));
    EXPECT_EQ(text.attributed(LiveText::Layer::overlay),
              (std::vector<LiveText::Run>{{"a", Colour::text}, {"b", Colour::secondary}, {"c", Colour::text}, {"de", Colour::clear}}));

    // A row that arrives on screen shows nothing in its base until the overlay has faded in.
    LiveText arriving({{"New row", true}});
    arriving.markAllAppearing();
    EXPECT_EQ(arriving.attributed(LiveText::Layer::base), (std::vector<LiveText::Run>{{"New row", Colour::clear}}));
    EXPECT_EQ(arriving.attributed(LiveText::Layer::overlay), (std::vector<LiveText::Run>{{"New row", Colour::text}}));
}

} // namespace
} // namespace corvanel
