/*
 * Checks how WordAttribution cuts a transcript line into pieces where the voice changes, using
 * timed words and a scripted answer to who is heard at a given time. The helpers turn a list of
 * words with durations into TimedWord entries and one letter per word into speaker IDs. The tests
 * pass both to split together with a document, then compare the resulting lines and the pieces
 * that tie them to the original line and its words. The last test looks at wordEnds alone, the
 * matching of the line's text to its timed words.
 */
#include "CorvanelKit/Diarization/WordAttribution.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvanel {
namespace {

using WordAttribution::Piece;
using WordAttribution::Range;

// A word and how long it is spoken; words follow each other without gaps from the line's first word on.
struct Said {
    std::string text;
    double seconds;
};

// Each word starts at the very value where the one before it ended. For 0.4 and 0.3 from 10.0 the
// words run from 10.0 to 10.4 and from there to 10.7.
std::vector<TimedWord> timed(const std::vector<Said>& said, double from) {
    std::vector<TimedWord> words;
    for (const Said& s : said) {
        words.push_back({s.text, from, from + s.seconds});
        from += s.seconds;
    }
    return words;
}

// One letter per word: the voice heard during it ("-" for nobody).
WordAttribution::SpeakerOf voicesOf(const std::vector<TimedWord>& words, std::string heard) {
    // Words and letters are captured by value, so the returned function may outlive the arguments.
    return [words, heard](double start, double) -> std::optional<SpeakerID> {
        // Matches the start time exactly, which works as long as the caller passes on a word's
        // start unchanged. Any other time counts as nobody. There must be a letter for every word.
        for (std::size_t w = 0; w < words.size(); ++w)
            if (words[w].start == start && heard[w] != '-')
                return SpeakerID{std::string("spk-") + heard[w]};
        return std::nullopt;
    };
}

// Leaves the speaker unset, so a line that is not split shows up in the table with an empty
// speaker.
Utterance systemLine(std::string text, double start, double end) {
    Utterance line;
    line.id = UUID::random();
    line.source = AudioSource::system;
    line.text = std::move(text);
    line.start = start;
    line.end = end;
    return line;
}

struct Expected {
    std::string text;
    std::string speaker; // "" for none
};

struct SplitCase {
    std::string name;
    std::string text;
    std::vector<Said> words;
    // One letter per entry of words, not per word in text; the two differ in the cases where the
    // text does not match.
    std::string heard;
    std::vector<Expected> lines;
};

TEST(WordAttributionTest, SplitsLinesWhereTheSpeakerChanges) {
    // Change after "How" in "AAABB": the full stop one word earlier takes it, so "How" goes to B.
    // Without punctuation, 0.9 s of A against 1.0 s of B gives the line to B. The tie uses 3 * 0.5
    // and 2 * 0.75, both 1.5 s, because these values are exact in binary and rounding cannot tip
    // it. In "-A-B" the first word has no voice before it and goes with A, the third follows A,
    // and the change before "go" moves back two words to the full stop.
    const std::vector<SplitCase> cases = {
        {"a change after a full stop stays there",
         "Hello there. How are you?",
         {{"Hello", 0.4}, {"there", 0.4}, {"How", 0.3}, {"are", 0.3}, {"you", 0.3}},
         "AABBB",
         {{"Hello there.", "spk-A"}, {"How are you?", "spk-B"}}},
        {"a change a word from punctuation moves to it",
         "Hello there. How are you?",
         {{"Hello", 0.4}, {"there", 0.4}, {"How", 0.3}, {"are", 0.3}, {"you", 0.3}},
         "AAABB",
         {{"Hello there.", "spk-A"}, {"How are you?", "spk-B"}}},
        {"without punctuation the longer side takes the line",
         "one two three four five",
         {{"one", 0.3}, {"two", 0.3}, {"three", 0.3}, {"four", 0.5}, {"five", 0.5}},
         "AAABB",
         {{"one two three four five", "spk-B"}}},
        {"without punctuation equal sides leave it to the earlier",
         "one two three four five",
         {{"one", 0.5}, {"two", 0.5}, {"three", 0.5}, {"four", 0.75}, {"five", 0.75}},
         "AAABB",
         {{"one two three four five", "spk-A"}}},
        {"a voice between the same one is removed",
         "alpha beta gamma",
         {{"alpha", 0.5}, {"beta", 0.5}, {"gamma", 0.5}},
         "ABA",
         {{"alpha beta gamma", "spk-A"}}},
        {"a sliver at the start joins the next run",
         "Oh, we should go",
         {{"Oh", 0.2}, {"we", 0.4}, {"should", 0.4}, {"go", 0.4}},
         "ABBB",
         {{"Oh, we should go", "spk-B"}}},
        {"a sliver at the end joins the run before",
         "We should go, now",
         {{"We", 0.4}, {"should", 0.4}, {"go", 0.4}, {"now", 0.2}},
         "BBBA",
         {{"We should go, now", "spk-B"}}},
        {"a sliver between two speakers stays its own line",
         "We agree. Yes. Then go",
         {{"We", 0.4}, {"agree", 0.4}, {"Yes", 0.2}, {"Then", 0.4}, {"go", 0.4}},
         "AACBB",
         {{"We agree.", "spk-A"}, {"Yes.", "spk-C"}, {"Then go", "spk-B"}}},
        {"an apostrophe at a word's end is no punctuation",
         "The students' books are here",
         {{"The", 0.4}, {"students'", 0.4}, {"books", 0.4}, {"are", 0.4}, {"here", 0.4}},
         "AABBB",
         {{"The students' books are here", "spk-B"}}},
        {"words heard as nobody follow the voice before them",
         "Right. So we go",
         {{"Right", 0.4}, {"So", 0.4}, {"we", 0.4}, {"go", 0.4}},
         "-A-B",
         {{"Right.", "spk-A"}, {"So we go", "spk-B"}}},
        {"no word heard keeps the line as it was",
         "Right. So we go",
         {{"Right", 0.4}, {"So", 0.4}, {"we", 0.4}, {"go", 0.4}},
         "----",
         {{"Right. So we go", ""}}},
        {"digits for spoken numbers keep the line whole",
         "I have 2 cats. You have none",
         {{"I", 0.3}, {"have", 0.3}, {"two", 0.3}, {"cats", 0.3}, {"You", 0.3}, {"have", 0.3}, {"none", 0.3}},
         "AAAABBB",
         {{"I have 2 cats. You have none", ""}}},
        {"a corrected word keeps the line whole",
         "Hallo there. How are you?",
         {{"Hello", 0.4}, {"there", 0.4}, {"How", 0.3}, {"are", 0.3}, {"you", 0.3}},
         "AABBB",
         {{"Hallo there. How are you?", ""}}},
        {"a word without letters keeps the line whole",
         "Well - fine. Good",
         {{"Well", 0.4}, {"-", 0.1}, {"fine", 0.4}, {"Good", 0.4}},
         "AAAB",
         {{"Well - fine. Good", ""}}},
        {"letters compare without case, accents kept",
         "ÉCOLE été. Über alles",
         {{"école", 0.4}, {"ÉTÉ", 0.4}, {"über", 0.4}, {"Alles", 0.4}},
         "AABB",
         {{"ÉCOLE été.", "spk-A"}, {"Über alles", "spk-B"}}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto words = timed(c.words, 10.0);
        TranscriptDocument document;
        // The line starts before its first word at 10.0 and ends well after its last, as the two
        // need not coincide.
        document.utterances.push_back(systemLine(c.text, 9.8, 20.0));
        const auto split = WordAttribution::split(document, {{document.utterances[0].id, words}},
                                                  voicesOf(words, c.heard));
        ASSERT_EQ(split.document.utterances.size(), c.lines.size());
        for (std::size_t k = 0; k < c.lines.size(); ++k) {
            const Utterance& line = split.document.utterances[k];
            EXPECT_EQ(line.text, c.lines[k].text);
            EXPECT_EQ(line.speaker ? line.speaker->rawValue : "", c.lines[k].speaker);
        }
        // A line kept whole still gets its one piece.
        EXPECT_EQ(split.pieces.size(), c.lines.size());
    }
}

TEST(WordAttributionTest, TheFirstPieceKeepsTheLineAndLaterOnesStartAtTheirWords) {
    // Ends at 10.8 for "there" and 11.7 for "you", both different from the line's own 9.8 and
    // 12.5, so the checks below can tell which time was used.
    const auto words = timed({{"Hello", 0.4}, {"there", 0.4}, {"How", 0.3}, {"are", 0.3}, {"you", 0.3}}, 10.0);
    TranscriptDocument document;
    // The spaces around the text and the line break between the sentences must not end up in
    // either piece.
    document.utterances.push_back(systemLine("  Hello there.\n How are you?  ", 9.8, 12.5));
    document.speakers["spk-A"] = SpeakerInfo{};
    // Refers into the input document, which stays valid because split returns its result in a
    // separate document.
    const Utterance& input = document.utterances[0];

    const auto split = WordAttribution::split(document, {{input.id, words}}, voicesOf(words, "AABBB"));

    ASSERT_EQ(split.document.utterances.size(), 2u);
    const Utterance& first = split.document.utterances[0];
    const Utterance& second = split.document.utterances[1];
    // The first piece keeps the ID, so whatever refers to the line still finds it; later pieces
    // need new ones.
    EXPECT_EQ(first.id, input.id);
    EXPECT_EQ(first.text, "Hello there.");
    EXPECT_EQ(first.start, 9.8);
    EXPECT_EQ(first.end, words[1].end);
    EXPECT_NE(second.id, input.id);
    EXPECT_EQ(second.text, "How are you?");
    EXPECT_EQ(second.start, words[2].start);
    // The last piece takes the end of the line, not that of its last word.
    EXPECT_EQ(second.end, 12.5);
    EXPECT_TRUE(second.isFinal);
    EXPECT_EQ(second.source, AudioSource::system);
    // Each piece names its new line, the line it came from and a half-open range of word indices:
    // words 0 and 1, then 2 to 4.
    EXPECT_EQ(split.pieces, (std::vector<Piece>{{input.id, input.id, {0, 2}}, {second.id, input.id, {2, 5}}}));
    EXPECT_EQ(split.document.speakers, document.speakers);
}

// The text and voices would split a final system line, so only the source, the draft state or the
// lack of words can keep these whole.
TEST(WordAttributionTest, LinesNotToSplitAreCopiedWithTheirPiece) {
    const auto words = timed({{"Hello", 0.4}, {"there", 0.4}, {"How", 0.3}, {"are", 0.3}, {"you", 0.3}}, 10.0);
    TranscriptDocument document;
    Utterance microphone = systemLine("Hello there. How are you?", 10, 12);
    microphone.source = AudioSource::microphone;
    Utterance draft = systemLine("Hello there. How are you?", 12, 14);
    draft.isFinal = false;
    Utterance withoutWords = systemLine("Hello there. How are you?", 14, 16);
    Utterance emptyWords = systemLine("Hello there. How are you?", 16, 18);
    document.utterances = {microphone, draft, withoutWords, emptyWords};

    // The line withoutWords has no entry at all, while emptyWords has one with an empty list.
    const std::map<UUID, std::vector<TimedWord>> map = {
        {microphone.id, words}, {draft.id, words}, {emptyWords.id, {}}};
    const auto split = WordAttribution::split(document, map, voicesOf(words, "AABBB"));

    EXPECT_EQ(split.document.utterances, document.utterances);
    // Pieces follow the entries in the map: an empty list gives the range {0, 0}, and a line with
    // no entry gives no piece.
    EXPECT_EQ(split.pieces, (std::vector<Piece>{{microphone.id, microphone.id, {0, 5}},
                                                {draft.id, draft.id, {0, 5}},
                                                {emptyWords.id, emptyWords.id, {0, 0}}}));
}

TEST(WordAttributionTest, WordEndsKeepTrailingPunctuationAndEndAtTheText) {
    const std::string text = "Well… (yes), fine!  ";
    const auto ends = WordAttribution::wordEnds(text, {{"well", 0, 1}, {"yes", 1, 2}, {"fine", 2, 3}});
    ASSERT_TRUE(ends);
    // Offsets count bytes. Closing marks stay with the word before them, while the space and the
    // opening bracket go to the next word. In UTF-8 the ellipsis takes three bytes, so the ends
    // are 7, 14 and 22, the last one including the trailing spaces.
    EXPECT_EQ(*ends, (std::vector<std::size_t>{text.find(" ("), text.find(", ") + 1, text.size()}));

    // Text and timed words must pair up completely: a word left over on either side gives no
    // result instead of a partial one.
    EXPECT_FALSE(WordAttribution::wordEnds("one two", {{"one", 0, 1}}));
    EXPECT_FALSE(WordAttribution::wordEnds("one", {{"one", 0, 1}, {"two", 1, 2}}));
}

} // namespace
} // namespace corvanel
