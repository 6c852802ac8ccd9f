/*
 * Checks how microphone and system lines become one transcript: cleaning, deciding whether anyone
 * spoke, removing echoes, giving system lines a speaker and numbering the voices. The smaller
 * steps are tested first with tables of cases, then the merge that combines them. Microphone lines
 * made here belong to the user, while system lines start without a speaker and get one from
 * speaker segments or from live voices. Expected lines are recognised by the random ids they were
 * created with.
 */
#include "CorvanelCore/Transcript/EchoReference.h"
#include "CorvanelCore/Transcript/TranscriptMerger.h"

#include <gtest/gtest.h>

using namespace corvanel;

namespace {

Utterance mergerLine(AudioSource source, const std::string& text, double start, double end,
                     std::optional<SpeakerID> speaker = std::nullopt, bool isFinal = true) {
    return Utterance{UUID::random(), source, std::move(speaker), text, start, end, isFinal};
}

Utterance mic(const std::string& text, double start, double end) {
    return mergerLine(AudioSource::microphone, text, start, end, SpeakerID::you());
}

// The speaker is left empty because finding it is part of what the merge tests check.
Utterance sys(const std::string& text, double start, double end, bool isFinal = true) {
    return mergerLine(AudioSource::system, text, start, end, std::nullopt, isFinal);
}

SpeakerSegment segment(const char* speaker, double start, double end) {
    return SpeakerSegment{SpeakerID{speaker}, start, end};
}

} // namespace

// Punctuation alone, a bracketed sound label and a subtitle credit are removed whole; runs of
// blanks inside a real line shrink to one.
TEST(TranscriptMergerTest, CleaningDropsInventedLinesAndKeepsTheRest) {
    Utterance spaced = mergerLine(AudioSource::system, "  hello   there  world ", 1, 2, SpeakerID{"spk-3"});
    std::vector<Utterance> cleaned = TranscriptMerger::cleaned({
        sys("...", 0, 1),
        sys("[Music]", 0, 1),
        sys("Subtitles by the Amara.org community", 0, 1),
        spaced,
    });
    ASSERT_EQ(cleaned.size(), 1u);
    // Comparing the whole line shows that cleaning changes its text and leaves id, times, source
    // and speaker as they were.
    Utterance expected = spaced;
    expected.text = "hello there world";
    EXPECT_EQ(cleaned[0], expected);
}

// Lengths are added up: 7 + 7 = 14 s is too little, 7.5 + 7.5 = 15 s is enough, so the limit
// itself counts. Three lines of 1 s pass by their number. Stock phrases help with neither rule:
// four of them lasting 74 s together still mean that nobody spoke.
TEST(TranscriptMergerTest, SomeoneSpokeNeedsThreeLinesOrFifteenSeconds) {
    struct Case {
        const char* name;
        std::vector<Utterance> lines;
        bool spoke;
    } cases[] = {
        {"nothing", {}, false},
        {"two lines of 7 s", {sys("first point here", 0, 7), sys("second point here", 10, 17)}, false},
        {"two lines of 7.5 s", {sys("first point here", 0, 7.5), sys("second point here", 10, 17.5)}, true},
        {"three short lines", {sys("one", 0, 1), sys("two", 2, 3), sys("three", 4, 5)}, true},
        {"stock phrases only",
         {sys("Thank you.", 0, 30), sys("Thank you.", 40, 70), sys("Thank you.", 80, 90), sys("Bye.", 95, 99)},
         false},
        {"invented lines do not count", {sys("[Music]", 0, 20), sys("one real line", 30, 31)}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranscriptMerger::someoneSpoke(c.lines), c.spoke) << c.name;
}

TEST(TranscriptMergerTest, EchoRules) {
    // Short acknowledgements are treated more strictly, since people say them while someone else
    // talks. "Yeah" over "yeah" is an echo, "yeah" inside a longer sentence is a reply. The same
    // holds for 好的, which is an echo in 好的好的 but not in 好的我们走吧.
    struct Case {
        const char* name;
        Utterance microphone;
        // The reference is built from final lines: the same words at the same time in a non-final
        // system line make no echo.
        std::vector<Utterance> system;
        bool echo;
    } cases[] = {
        {"same words at the same time", mic("Can you hear me now?", 10, 12), {sys("can you hear me now", 10, 12)},
         true},
        {"same words 3 s after the system line", mic("Can you hear me now?", 15, 17),
         {sys("can you hear me now", 10, 12)}, false},
        {"no reference at all", mic("hello", 0, 1), {}, false},
        // 0.05 s shared is not more than half of 0.1 s, so only the coverage (exactly 0.5) and the words decide.
        {"a very short line inside a system line holding it", mic("hello there", 0, 0.05),
         {sys("well hello there everyone", 0, 2)}, true},
        {"a very short line inside a system line without it", mic("hello there", 0, 0.05),
         {sys("something else entirely", 0, 2)}, false},
        {"yeah over yeah", mic("Yeah.", 3, 4), {sys("yeah", 3, 4)}, true},
        {"yeah inside a longer system line", mic("Yeah.", 3, 4), {sys("yeah I think we should", 2.5, 5)}, false},
        {"a reply that is no acknowledgement", mic("Tuesday works", 3, 4),
         {sys("maybe Tuesday works for everyone then", 2.5, 5)}, true},
        {"two of three word pairs", mic("alpha beta gamma delta", 10, 12),
         {sys("alpha beta gamma zulu yankee xray whiskey victor uniform", 9, 14)}, true},
        {"one of three word pairs", mic("alpha beta gamma delta", 10, 12),
         {sys("alpha beta zulu yankee xray whiskey victor uniform", 9, 14)}, false},
        {"word pairs across two system lines", mic("alpha beta gamma delta", 10, 12),
         {sys("zulu yankee alpha beta", 9, 11), sys("gamma delta xray whiskey victor", 11, 14)}, true},
        {"punctuation only, covered", mic("?!", 10, 11), {sys("something", 9.5, 11.5)}, true},
        {"punctuation only, barely covered", mic("?!", 10, 11), {sys("something", 10.6, 11.5)}, false},
        {"non-final system line", mic("Can you hear me now?", 10, 12),
         {sys("can you hear me now", 10, 12, false)}, false},
        {"Chinese line repeated", mic("我们下周再讨论这个问题", 20, 23), {sys("我们下周再讨论这个问题。", 20, 23)},
         true},
        {"Chinese acknowledgement in a short system line", mic("好的", 20, 21), {sys("好的好的", 19.8, 21.2)}, true},
        {"Chinese acknowledgement in a long system line", mic("好的", 20, 21), {sys("好的我们走吧", 19.5, 22)},
         false},
        {"Chinese line in other words", mic("明天见", 20, 21), {sys("我们走吧", 19.5, 22)}, false},
    };
    for (const Case& c : cases) {
        EchoReference reference = EchoReference::build(c.system);
        EXPECT_EQ(reference.isEcho(c.microphone), c.echo) << c.name;
        // For a list of one microphone line, the result is empty exactly when that line is an
        // echo, so both ways of asking must agree.
        EXPECT_EQ(TranscriptMerger::removeEchoes({c.microphone}, c.system).empty(), c.echo) << c.name;
    }
}

TEST(TranscriptMergerTest, CandidatesReachBackByTheLongestReferenceLine) {
    // A long early line still reaches a late microphone line; the bisection must not stop before it.
    std::vector<Utterance> system{sys("a long talk about the budget plans", 0, 60), sys("short", 30, 31),
                                  sys("later", 58, 59), sys("far later", 80, 81)};
    EchoReference reference = EchoReference::build(system);
    // Entries are looked up by start time, and the longest duration tells how far back a start can
    // lie and still reach the microphone line. Here a line that started 59.5 s earlier is still
    // running.
    EXPECT_DOUBLE_EQ(reference.longestDuration, 60);
    std::vector<const EchoReference::Entry*> found = reference.candidates(mic("x", 59.5, 60.5));
    // The line at 58 to 59 ended 0.5 s before the microphone line began and is still a candidate.
    // The one at 30 to 31 starts after the long line but ended far too early.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->start, 0);
    EXPECT_EQ(found[1]->start, 58);
}

// The overlap with the line is added up per speaker and the largest sum wins, however small its
// lead: 2.1 s beats 1.9 s. In "pieces add up" spk-2 has 1.5 + 1 = 2.5 s against 1.5 s. Equal sums
// or no overlap leave the line without a speaker.
TEST(TranscriptMergerTest, SpeakerOfASystemLine) {
    struct Case {
        const char* name;
        std::vector<SpeakerSegment> segments;
        std::optional<SpeakerID> speaker;
    } cases[] = {
        {"no segments", {}, std::nullopt},
        {"tie", {segment("spk-5", 0, 2), segment("spk-2", 2, 4)}, std::nullopt},
        {"a little more", {segment("spk-5", 0, 2.1), segment("spk-2", 2.1, 4)}, SpeakerID{"spk-5"}},
        {"pieces add up", {segment("spk-2", 0, 1.5), segment("spk-5", 1.5, 3), segment("spk-2", 3, 4)},
         SpeakerID{"spk-2"}},
        {"outside the line", {segment("spk-2", 5, 9)}, std::nullopt},
    };
    // Lasts from 0 to 4, so the segments that lie inside it count with their full length.
    Utterance target = sys("words", 0, 4);
    for (const Case& c : cases)
        EXPECT_EQ(TranscriptMerger::speakerForSystemLine(target, c.segments), c.speaker) << c.name;
}

TEST(TranscriptMergerTest, MergedCallIsOrderedAndNumberedByFirstSpeech) {
    Utterance hello = mic("Hello everyone", 0, 2);
    Utterance first = sys("Hi, glad to be here", 2, 4);
    Utterance nobody = sys("Something nobody said", 4.5, 5);
    Utterance second = sys("Morning all", 6, 7);
    Utterance tie = mic("Right on time", 6, 7);
    Utterance echo = mic("glad to be here", 2.2, 4);
    // The system lines are passed out of order on purpose. The echo repeats the end of the first
    // system line while that is spoken, so six lines go in and five come out. The segments cover
    // the first and the second system line and leave a hole from 4.2 to 5.5, where the
    // unattributed line lies.
    TranscriptMerger::Renumbered merged = TranscriptMerger::renumberedDocument(
        {hello, echo, tie}, {second, nobody, first},
        {segment("spk-9", 1.5, 4.2), segment("spk-4", 5.5, 8)});

    const std::vector<Utterance>& lines = merged.document.utterances;
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].id, hello.id);
    EXPECT_EQ(lines[1].id, first.id);
    EXPECT_EQ(lines[1].speaker, SpeakerID{"spk-1"});
    EXPECT_EQ(lines[2].id, nobody.id);
    EXPECT_FALSE(lines[2].speaker);
    EXPECT_EQ(lines[3].id, tie.id); // microphone first on equal times
    EXPECT_EQ(lines[4].id, second.id);
    EXPECT_EQ(lines[4].speaker, SpeakerID{"spk-2"});

    // Maps the ids of the segments to the numbers given in the document: spk-9 is heard before
    // spk-4 and so becomes spk-1.
    EXPECT_EQ(merged.renumbering,
              (TranscriptMerger::Renumbering{{SpeakerID{"spk-9"}, SpeakerID{"spk-1"}},
                                             {SpeakerID{"spk-4"}, SpeakerID{"spk-2"}}}));
    EXPECT_EQ(merged.document.speakers,
              (std::map<std::string, SpeakerInfo>{{"you", SpeakerInfo{"You", 0}},
                                                  {"spk-1", SpeakerInfo{"Speaker 1", 1}},
                                                  {"spk-2", SpeakerInfo{"Speaker 2", 2}}}));
    EXPECT_TRUE(merged.document.generation);
    EXPECT_FALSE(merged.document.correctedLines);
    // Two documents made from the same line must still be told apart by their generation.
    EXPECT_NE(TranscriptMerger::document({hello}, {}, {}).generation,
              TranscriptMerger::document({hello}, {}, {}).generation);
}

// spk-3 speaks first, but number 1 already belongs to spk-7 from the earlier numbering, so spk-3
// gets the next free number, 2. The returned renumbering holds the old pair and the new one.
TEST(TranscriptMergerTest, RenumberingContinuesAnEarlierOne) {
    TranscriptMerger::Renumbering earlier{{SpeakerID{"spk-7"}, SpeakerID{"spk-1"}}};
    TranscriptMerger::Renumbered result =
        TranscriptMerger::renumbered({mergerLine(AudioSource::system, "a", 0, 1, SpeakerID{"spk-3"}),
                                      mergerLine(AudioSource::system, "b", 1, 2, SpeakerID{"spk-7"})},
                                     earlier);
    EXPECT_EQ(result.document.utterances[0].speaker, SpeakerID{"spk-2"});
    EXPECT_EQ(result.document.utterances[1].speaker, SpeakerID{"spk-1"});
    EXPECT_EQ(result.renumbering.size(), 2u);
    // Colours follow first speech in this list, not the numbers.
    EXPECT_EQ(result.document.speakers.at("spk-2").colorIndex, 1);
    EXPECT_EQ(result.document.speakers.at("spk-1").colorIndex, 2);

    TranscriptDocument empty = TranscriptMerger::document({}, {}, {});
    EXPECT_TRUE(empty.utterances.empty());
    // The user has an entry even in a call without lines.
    EXPECT_EQ(empty.speakers, (std::map<std::string, SpeakerInfo>{{"you", SpeakerInfo{"You", 0}}}));
    EXPECT_TRUE(empty.generation);
}

TEST(TranscriptMergerTest, LiveDocumentTakesTheLiveVoices) {
    Utterance a = sys("Let's begin", 0, 2);
    Utterance b = sys("Sounds good", 3, 4);
    Utterance c = sys("Over to you", 5, 6);
    Utterance own = mic("Thanks for having me", 7, 9);
    // The last argument gives the voice of a system line by the line's id, as a key and a name.
    // The key goes behind "live-" to form the speaker id.
    TranscriptDocument document = TranscriptMerger::liveDocument(
        {own}, {a, b, c}, {{a.id, {"k1", "Dana"}}, {b.id, {"k2", "Lee"}}, {c.id, {"k1", "Dana K"}}});
    ASSERT_EQ(document.utterances.size(), 4u);
    EXPECT_EQ(document.utterances[0].speaker, SpeakerID{"live-k1"});
    EXPECT_EQ(document.utterances[1].speaker, SpeakerID{"live-k2"});
    EXPECT_EQ(document.utterances[2].speaker, SpeakerID{"live-k1"});
    EXPECT_EQ(document.utterances[3].speaker, SpeakerID::you());
    // Lines a and c share the key k1 but bring different names; the name of the first line stays.
    EXPECT_EQ(document.speakers.at("live-k1"), (SpeakerInfo{"Dana", 1}));
    EXPECT_EQ(document.speakers.at("live-k2"), (SpeakerInfo{"Lee", 2}));
    EXPECT_EQ(document.speakers.size(), 3u);
}
