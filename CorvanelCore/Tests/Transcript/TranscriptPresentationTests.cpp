/*
 * Follows a transcript through the steps that make it readable: naming the speakers, leaving out
 * and repairing lines, summing up who spoke, and cutting the lines into paragraphs and segments.
 * The static steps are tested first on hand-made lines, later tests build whole presentations and
 * read the maps and lookups derived from them. Much depends on the speaker key, a folded form of
 * the shown name, which joins voices of one name in summaries, spans and timeline bands. Times are
 * in seconds and were chosen to lie on or just beside a limit.
 */
#include "CorvanelCore/Transcript/EchoReference.h"
#include "CorvanelCore/Transcript/TranscriptMerger.h"
#include "CorvanelCore/Transcript/TranscriptPresentation.h"

#include <gtest/gtest.h>
#include <random>

using namespace corvanel;
using Presentation = TranscriptPresentation;

namespace {

Utterance line(AudioSource source, std::optional<SpeakerID> speaker, const std::string& text, double start, double end,
               bool isFinal = true) {
    return Utterance{UUID::random(), source, std::move(speaker), text, start, end, isFinal};
}

Utterance voice(const char* speaker, const std::string& text, double start, double end) {
    return line(AudioSource::system, SpeakerID{speaker}, text, start, end);
}

Utterance nobody(const std::string& text, double start, double end) {
    return line(AudioSource::system, std::nullopt, text, start, end);
}

// Distinct words, so that cleaning finds no repetition to collapse, of exactly `count` characters.
std::string textOf(std::size_t count) {
    std::string text;
    // Each round adds five digits and a blank, six characters, until the text is long enough to be
    // cut.
    for (int i = 0; text.size() < count; ++i)
        text += std::to_string(10000 + i) + " ";
    text.resize(count);
    // The cut can fall behind a blank, as with 180 = 30 * 6, and cleaning would trim that blank
    // and shorten the text. The count must be at least 1, because back() needs a character.
    text.back() = 'x';
    return text;
}

TranscriptDocument documentOf(std::vector<Utterance> lines, std::map<std::string, SpeakerInfo> speakers = {}) {
    return TranscriptDocument(std::move(lines), std::move(speakers), UUID::random());
}

std::vector<std::string> texts(const std::vector<Utterance>& lines) {
    std::vector<std::string> result;
    for (const Utterance& line : lines)
        result.push_back(line.text);
    return result;
}

} // namespace

TEST(SpeakerNamingTest, DisplayNamesAndKeys) {
    // In order: the user, the other side, the pattern for numbered speakers, the pattern for the
    // user with a known name, and that name, which is missing here.
    Presentation::DefaultNames german{"Du", "Andere", "Sprecher {number}", "{name} (Du)", std::nullopt};
    Presentation::DefaultNames mia = Presentation::DefaultNames::english();
    mia.yourName = "Mia";
    // spk-1, spk-3, spk-5 and spk-6 differ in blanks, case and accent and must still get the key
    // "name:anna". spk-2 stores the default name for its own number, while spk-9 stores that of
    // another number.
    std::map<std::string, SpeakerInfo> speakers{
        {"spk-1", {"Anna", 1}},      {"spk-2", {"Speaker 2", 2}}, {"spk-3", {"  Anna ", 3}},
        {"spk-5", {"ANNA", 5}},      {"spk-6", {"Änna", 6}},      {"spk-7", {"   ", 7}},
        {"spk-8", {"", 8}},          {"spk-9", {"Speaker 7", 9}}, {"spk-10", {" You ", 10}},
        {"spk-11", {"Mia", 11}},     {"you", {"You", 0}},
    };
    // A stored "Speaker 2" on spk-2 counts as unnamed and is shown translated, as "Sprecher 2". On
    // spk-9 "Speaker 7" does not fit the number and is kept as a name somebody gave. For unnamed
    // voices the number is what follows the hyphen; an id without a hyphen is used whole, and an
    // empty one gives "?".
    struct Case {
        const char* name;
        const Presentation::DefaultNames& defaults;
        std::optional<SpeakerID> speaker;
        AudioSource source;
        // The shown name keeps its own spelling apart from outer blanks. The key is lowercased and
        // loses its accents as well.
        const char* displayName;
        const char* key;
    } cases[] = {
        {"no entry", Presentation::DefaultNames::english(), SpeakerID{"spk-4"}, AudioSource::system, "Speaker 4", "name:speaker 4"},
        {"no entry, translated", german, SpeakerID{"spk-4"}, AudioSource::system, "Sprecher 4", "name:sprecher 4"},
        {"blank name", Presentation::DefaultNames::english(), SpeakerID{"spk-7"}, AudioSource::system, "Speaker 7", "name:speaker 7"},
        {"empty name", german, SpeakerID{"spk-8"}, AudioSource::system, "Sprecher 8", "name:sprecher 8"},
        {"stored default reads as unnamed", german, SpeakerID{"spk-2"}, AudioSource::system, "Sprecher 2", "name:sprecher 2"},
        {"another number is a name", german, SpeakerID{"spk-9"}, AudioSource::system, "Speaker 7", "name:speaker 7"},
        {"Anna", german, SpeakerID{"spk-1"}, AudioSource::system, "Anna", "name:anna"},
        {"Anna with blanks", german, SpeakerID{"spk-3"}, AudioSource::system, "Anna", "name:anna"},
        {"ANNA", german, SpeakerID{"spk-5"}, AudioSource::system, "ANNA", "name:anna"},
        {"Änna", german, SpeakerID{"spk-6"}, AudioSource::system, "Änna", "name:anna"},
        {"you without a known name", german, SpeakerID::you(), AudioSource::microphone, "Du", "name:du"},
        {"you with a known name", mia, SpeakerID::you(), AudioSource::microphone, "Mia (You)", "name:mia (you)"},
        {"a voice named You is the user", mia, SpeakerID{"spk-10"}, AudioSource::system, "Mia (You)", "name:mia (you)"},
        {"a voice named like the user stays apart", mia, SpeakerID{"spk-11"}, AudioSource::system, "Mia", "name:mia"},
        {"no hyphen", Presentation::DefaultNames::english(), SpeakerID{"guest"}, AudioSource::system, "Speaker guest", "name:speaker guest"},
        {"empty id", Presentation::DefaultNames::english(), SpeakerID{""}, AudioSource::system, "Speaker ?", "name:speaker ?"},
        {"speakerless system line", german, std::nullopt, AudioSource::system, "Andere", "name:andere"},
        {"speakerless microphone line", mia, std::nullopt, AudioSource::microphone, "Mia (You)", "name:mia (you)"},
    };
    for (const Case& c : cases) {
        // The document has no lines, so the names can come from nothing but the speakers map, the
        // defaults and the line being labelled.
        Presentation::Naming naming(documentOf({}, speakers), c.defaults);
        Presentation::Naming::Label label = naming.label(line(c.source, c.speaker, "x", 0, 1));
        EXPECT_EQ(label.name, c.displayName) << c.name;
        EXPECT_EQ(label.key, c.key) << c.name;
    }
    Presentation::Naming naming(documentOf({}, speakers), mia);
    EXPECT_EQ(naming.youKey(), "name:mia (you)");
    EXPECT_EQ(naming.othersKey(), "name:others");
    // Returns the trimmed name if one was given; a stored default such as "Speaker 2" or "You"
    // does not count as given.
    EXPECT_EQ(naming.explicitName(SpeakerID{"spk-3"}), "Anna");
    EXPECT_FALSE(naming.explicitName(SpeakerID{"spk-2"}));
    EXPECT_FALSE(naming.explicitName(SpeakerID::you()));
    // Exports use the known name without the "(You)" that the reader sees, and the default word
    // when no name is known.
    EXPECT_EQ(mia.yourselfInExports(), "Mia");
    EXPECT_EQ(german.yourselfInExports(), "Du");
    // The inserted text may itself contain the placeholder and must not be replaced again, or the
    // replacement would not come to an end.
    EXPECT_EQ(german.numbered("{number}"), "Sprecher {number}");
}

// Of six lines two remain. The first "Thank you." has no speech near it, and "Bye." comes 79 s
// after the line before it. The microphone line repeats the system line at the same time, and one
// line is not final.
TEST(ReadableLinesTest, LeavesOutWhatNobodyShouldRead) {
    std::vector<Utterance> lines{
        nobody("Thank you.", 0, 1),                                // alone within 30 s: invented
        voice("spk-1", "We start with the budget", 100, 103),
        line(AudioSource::microphone, SpeakerID::you(), "we start with the budget", 100, 103), // echo
        voice("spk-1", "and this is not final yet", 104, 106),
        nobody("Thank you.", 120, 121),                            // 14 s after other speech: said
        nobody("Bye.", 200, 201),
    };
    // Index 3 is the line that says it is not final yet; the helper made it final like the others.
    lines[3].isFinal = false;
    EXPECT_EQ(texts(Presentation::readableUtterances(documentOf(lines))),
              (std::vector<std::string>{"We start with the budget", "Thank you."}));
}

// The readable lines fingerprint only the system lines that some microphone line can reach; on a busy
// call of echoes near and far, the result is that of judging every microphone line against all of them.
TEST(ReadableLinesTest, EchoesAreJudgedAgainstEveryNearbySystemLine) {
    // The fixed seed makes the same call in each run, so a failure can be repeated.
    std::mt19937 random(11);
    // Gives a whole number from 0 to count - 1, so count must be at least 1.
    auto pick = [&random](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    const char* words[] = {"plan", "budget", "we", "ship", "next", "week", "我们", "下周", "发布", "yes", "ok"};
    std::vector<Utterance> lines;
    double t = 0;
    for (int i = 0; i < 400; ++i) {
        std::string text;
        // Takes one to six words. About half of them get no blank behind them, which glues words
        // together and mixes Chinese with Latin text.
        for (int w = 1 + pick(6); w > 0; --w)
            text += std::string(words[pick(11)]) + (pick(2) ? " " : "");
        // Gives lengths from 0.2 to 6.1 s.
        double length = 0.2 + pick(60) / 10.0;
        bool system = pick(3) > 0;
        lines.push_back(line(system ? AudioSource::system : AudioSource::microphone,
                             system ? std::optional<SpeakerID>(SpeakerID{"spk-1"}) : std::nullopt, text, t, t + length));
        // About a third of the system lines are repeated by the microphone, starting between 2 s
        // before and 1.9 s after them. Some of these fall close enough to be echoes and others may
        // not.
        if (system && pick(3) == 0) // heard again, sooner or later
            lines.push_back(line(AudioSource::microphone, std::nullopt, text, t + pick(40) / 10.0 - 2, t + length));
        // The next line either follows this one after a pause of up to 2.9 s or starts within 1.9
        // s of its start, so that lines also overlap.
        t += pick(2) ? length + pick(30) / 10.0 : pick(20) / 10.0;
    }
    // An echo told only by a system line that ended a second before the microphone line began.
    t += 100;
    // The late microphone line has seven word pairs. Four of them are in this line, which ended 1
    // s before, and two in the next one, which runs at the same time. Two of seven would not make
    // an echo, so leaving this line out of the reference would let the late line through. The 100
    // s jump keeps the random lines out of it.
    lines.push_back(voice("spk-2", "alpha bravo charlie golf hotel", t, t + 2));
    lines.push_back(voice("spk-2", "delta echo foxtrot", t + 3, t + 7));
    Utterance late = line(AudioSource::microphone, std::nullopt, "alpha bravo charlie golf hotel delta echo foxtrot",
                          t + 3, t + 7);
    lines.push_back(late);
    TranscriptDocument document = documentOf(lines);
    for (const Utterance& each : Presentation::readableUtterances(document))
        EXPECT_NE(each.id, late.id);

    // Works out the expected result the slow way: clean the lines, judge each microphone line
    // against one reference of all system lines, then drop isolated stock phrases and fill speaker
    // gaps in that order.
    std::vector<Utterance> cleaned = TranscriptMerger::cleaned(document.sortedUtterances());
    std::vector<Utterance> system;
    for (const Utterance& each : cleaned)
        if (each.source == AudioSource::system)
            system.push_back(each);
    EchoReference reference = EchoReference::build(system);
    std::vector<Utterance> kept;
    std::size_t echoes = 0;
    for (const Utterance& each : cleaned) {
        // System lines are kept without asking, as they are what the echoes repeat.
        bool echo = each.source == AudioSource::microphone && reference.isEcho(each);
        echoes += echo ? 1 : 0;
        if (!echo)
            kept.push_back(each);
    }
    // With few echoes in the random call the comparison below would show little, so their number
    // is checked first.
    ASSERT_GT(echoes, 20u);
    EXPECT_EQ(Presentation::readableUtterances(document),
              Presentation::fillSpeakerGaps(Presentation::dropIsolatedStockPhrases(kept)));
}

// A speakerless system line takes the speaker around it when both neighbours are the same voice,
// one of them is near and the other not too far. Distances of 2 s and 10 s are filled. 4 s and 4 s
// are not, as neither side is near enough, and 2 s and 16 s fail on the far side.
TEST(ReadableLinesTest, FillsShortSpeakerGaps) {
    struct Case {
        const char* name;
        std::vector<Utterance> lines;
        // One expected speaker per line in the same order, with an empty entry where the line must
        // stay without one.
        std::vector<std::optional<SpeakerID>> speakers;
    } cases[] = {
        {"2 s and 10 s", {voice("spk-1", "a", 0, 10), nobody("b", 12, 14), voice("spk-1", "c", 24, 25)},
         {SpeakerID{"spk-1"}, SpeakerID{"spk-1"}, SpeakerID{"spk-1"}}},
        {"two lines in one gap",
         {voice("spk-1", "a", 0, 10), nobody("b", 12, 14), nobody("c", 16, 17), voice("spk-1", "d", 18, 19)},
         {SpeakerID{"spk-1"}, SpeakerID{"spk-1"}, SpeakerID{"spk-1"}, SpeakerID{"spk-1"}}},
        {"4 s and 4 s", {voice("spk-1", "a", 0, 10), nobody("b", 14, 15), voice("spk-1", "c", 19, 20)},
         {SpeakerID{"spk-1"}, std::nullopt, SpeakerID{"spk-1"}}},
        {"2 s and 16 s", {voice("spk-1", "a", 0, 10), nobody("b", 12, 14), voice("spk-1", "c", 30, 31)},
         {SpeakerID{"spk-1"}, std::nullopt, SpeakerID{"spk-1"}}},
        {"two speakers", {voice("spk-1", "a", 0, 10), nobody("b", 11, 12), voice("spk-2", "c", 13, 14)},
         {SpeakerID{"spk-1"}, std::nullopt, SpeakerID{"spk-2"}}},
        {"before the first speaker", {nobody("a", 0, 1), voice("spk-1", "b", 2, 3)}, {std::nullopt, SpeakerID{"spk-1"}}},
        {"microphone lines stay",
         {voice("spk-1", "a", 0, 10), line(AudioSource::microphone, std::nullopt, "b", 11, 12),
          voice("spk-1", "c", 13, 14)},
         {SpeakerID{"spk-1"}, std::nullopt, SpeakerID{"spk-1"}}},
    };
    for (const Case& c : cases) {
        std::vector<Utterance> filled = Presentation::fillSpeakerGaps(c.lines);
        // Stops here if the sizes differ, since the loop below uses one index for both lists.
        ASSERT_EQ(filled.size(), c.speakers.size()) << c.name;
        for (std::size_t i = 0; i < filled.size(); ++i)
            EXPECT_EQ(filled[i].speaker, c.speakers[i]) << c.name << " line " << i;
    }
}

TEST(SpeakerSummaryTest, VoicesOfOneNameAreOneSpeaker) {
    // Anna and Bo each have two voices whose details disagree somewhere. A flag holds for the
    // joined speaker when both voices carry it, and the naming app when both name the same one.
    std::map<std::string, SpeakerInfo> speakers{
        {"you", {"You", 0}},
        {"spk-2", {"Anna", 4, true, std::string("Zoom"), std::nullopt}},
        {"spk-1", {"ÄNNA", 2, true, std::string("Zoom"), true}},
        {"spk-3", {"Bo", 3, true, std::string("Zoom"), true}},
        {"spk-4", {"Bo", 1, std::nullopt, std::string("Teams"), true}},
    };
    std::vector<Utterance> lines{
        voice("spk-2", "one", 0, 10), voice("spk-1", "two", 10, 15), voice("spk-3", "three", 15, 20),
        voice("spk-4", "four", 20, 30), line(AudioSource::microphone, std::nullopt, "five", 30, 40),
        nobody("six", 40, 50), voice("spk-9", "seven", 50, 45),
    };
    Presentation::Naming naming(documentOf({}, speakers), Presentation::DefaultNames::english());
    std::vector<Presentation::SpeakerSummary> summaries = Presentation::speakerSummaries(lines, naming);
    // Seven lines give five speakers, as the two Annas and the two Bos are joined.
    ASSERT_EQ(summaries.size(), 5u);

    EXPECT_EQ(summaries[0].id, "name:you");
    EXPECT_EQ(summaries[0].colorIndex, 0);
    EXPECT_TRUE(summaries[0].includesMicrophone);
    // The microphone line has no speaker id. It still counts for the user because of its source,
    // which leaves the list of ids empty.
    EXPECT_TRUE(summaries[0].speakerIDs.empty());
    EXPECT_FALSE(summaries[0].isRecognized);
    EXPECT_FALSE(summaries[0].isFromCalendar);

    EXPECT_EQ(summaries[1].id, "name:bo");
    // A joined speaker takes the lowest colour of its voices: Bo 1 out of 3 and 1, Anna 2 out of 4
    // and 2. Summaries are sorted by that colour, so Bo comes before Anna although Anna spoke
    // first.
    EXPECT_EQ(summaries[1].colorIndex, 1);
    EXPECT_EQ(summaries[1].speakerIDs, (std::vector<SpeakerID>{SpeakerID{"spk-3"}, SpeakerID{"spk-4"}}));
    EXPECT_FALSE(summaries[1].isRecognized); // spk-4's recognition is absent
    EXPECT_TRUE(summaries[1].isFromCalendar);
    EXPECT_FALSE(summaries[1].namingApp); // Zoom and Teams disagree

    EXPECT_EQ(summaries[2].id, "name:anna");
    EXPECT_EQ(summaries[2].name, "Anna"); // the first line's
    EXPECT_EQ(summaries[2].colorIndex, 2);
    // The ids are sorted, not listed in the order of speech: spk-2 spoke first.
    EXPECT_EQ(summaries[2].speakerIDs, (std::vector<SpeakerID>{SpeakerID{"spk-1"}, SpeakerID{"spk-2"}}));
    EXPECT_DOUBLE_EQ(summaries[2].speakingTime, 15);
    // Anna has 10 + 5 = 15 s. The total is 10 + 5 + 5 + 10 + 10 + 10 = 50 s, because the line that
    // ends before it starts adds 0 and not -5.
    EXPECT_DOUBLE_EQ(summaries[2].share, 15.0 / 50.0);
    EXPECT_TRUE(summaries[2].isRecognized);
    EXPECT_FALSE(summaries[2].isFromCalendar);
    EXPECT_EQ(summaries[2].namingApp, "Zoom");
    EXPECT_TRUE(summaries[2].isNamed);

    // Without an entry: no colour, sorted by key among the uncoloured, after every coloured one.
    EXPECT_EQ(summaries[3].id, "name:others");
    EXPECT_FALSE(summaries[3].colorIndex);
    EXPECT_EQ(summaries[4].id, "name:speaker 9");
    EXPECT_FALSE(summaries[4].colorIndex);
    EXPECT_DOUBLE_EQ(summaries[4].speakingTime, 0); // ends before it starts
    EXPECT_FALSE(summaries[4].isNamed);
    EXPECT_FALSE(summaries[4].namingApp.has_value());

    // Lines without length make a total of 0 s. The share must then be 0 and not the result of
    // dividing 0 by 0.
    std::vector<Presentation::SpeakerSummary> silent =
        Presentation::speakerSummaries({voice("spk-2", "a", 5, 5), nobody("b", 7, 7)}, naming);
    for (const Presentation::SpeakerSummary& summary : silent)
        EXPECT_EQ(summary.share, 0);
}

TEST(SpeakerSummaryTest, SpeakingSpans) {
    Presentation::Naming naming(documentOf({}), Presentation::DefaultNames::english());
    // Spans of one speaker join across a gap of 0.75 s, from 1 to 1.75, even though another
    // speaker talks in between. The gap from 2 to 2.76 is 0.01 s too long. A line that ends before
    // it starts becomes an empty span at its start.
    std::vector<Presentation::Span> spans = Presentation::speakingSpans(
        {voice("spk-1", "a", 0, 1), voice("spk-2", "b", 1.2, 1.5), voice("spk-1", "c", 1.75, 2),
         voice("spk-1", "d", 2.76, 3), voice("spk-2", "e", 10, 9)},
        naming);
    EXPECT_EQ(spans, (std::vector<Presentation::Span>{{"name:speaker 1", 0, 2},
                                                      {"name:speaker 2", 1.2, 1.5},
                                                      {"name:speaker 1", 2.76, 3},
                                                      {"name:speaker 2", 10, 10}}));
}

TEST(SpeakerSummaryTest, TimelineBands) {
    // With 100 buckets over 100 s a bucket lasts 1 s, so the numbers below can be read as bucket
    // numbers.
    auto bandsOf = [](std::vector<Utterance> lines, std::int64_t buckets, double duration) {
        return Presentation(documentOf(std::move(lines)), {}).timelineBands(buckets, duration);
    };
    using Spans = std::vector<Presentation::Span>;
    // Speech that fills a quarter of a bucket colours it whole, from 10 to 11; 0.24 s in the next
    // case is too little.
    EXPECT_EQ(bandsOf({voice("spk-1", "a", 10, 10.25)}, 100, 100), (Spans{{"name:speaker 1", 10, 11}}));
    EXPECT_EQ(bandsOf({voice("spk-1", "a", 10, 10.24)}, 100, 100), Spans{});
    // One empty bucket between two bands of a speaker is bridged. In the case below two are empty,
    // and the bands stay apart.
    EXPECT_EQ(bandsOf({voice("spk-1", "a", 10, 11), voice("spk-1", "b", 12, 13)}, 100, 100),
              (Spans{{"name:speaker 1", 10, 13}}));
    EXPECT_EQ(bandsOf({voice("spk-1", "a", 10, 11), voice("spk-1", "b", 13, 14)}, 100, 100),
              (Spans{{"name:speaker 1", 10, 11}, {"name:speaker 1", 13, 14}}));
    // Both speakers fill half of the bucket. The tie goes to the lower key, not to the one who
    // spoke first.
    EXPECT_EQ(bandsOf({voice("spk-2", "a", 10, 10.5), voice("spk-1", "b", 10.5, 11)}, 100, 100),
              (Spans{{"name:speaker 1", 10, 11}}));
    // Without buckets or without a duration there is no bucket length to work with, and the result
    // is empty.
    EXPECT_EQ(bandsOf({voice("spk-1", "a", 10, 11)}, 0, 100), Spans{});
    EXPECT_EQ(bandsOf({voice("spk-1", "a", 10, 11)}, 100, 0), Spans{});
    // A span past the duration lands in the last bucket rather than outside.
    EXPECT_EQ(bandsOf({voice("spk-1", "a", 97, 1e300)}, 10, 100), (Spans{{"name:speaker 1", 90, 100}}));
}

namespace {

Presentation presentationOf(std::vector<Utterance> lines, Presentation::Options options = {},
                            std::map<std::string, SpeakerInfo> speakers = {}) {
    return Presentation(documentOf(std::move(lines), std::move(speakers)), options);
}

// Returns how many lines went into each paragraph, in reading order.
std::vector<std::size_t> paragraphSizes(const Presentation& presentation) {
    std::vector<std::size_t> sizes;
    for (const Presentation::Paragraph& paragraph : presentation.paragraphs)
        sizes.push_back(paragraph.segments.size());
    return sizes;
}

} // namespace

// A gap of exactly 4 s still joins two lines. It is measured from the latest end in the paragraph:
// after lines ending at 10 and at 3, a line at 13.5 is 3.5 s away and joins. The length is checked
// before a line is added, so the line that passes the limit still belongs to the paragraph and the
// next one opens a new one.
TEST(TranscriptPresentationTest, ParagraphsBreakAtGapsLimitsAndPauses) {
    using Sizes = std::vector<std::size_t>;
    // The length limit depends on the line about to be added. 180 characters are too many for a
    // Chinese line to follow, so 好 starts a paragraph, and the 100 characters after it join that
    // one.
    struct Case {
        const char* name;
        std::vector<Utterance> lines;
        // A pause splits two lines if it lies before the start of the second, and it may lie a
        // little before the first one too, as 59.4 against 59.8. A pause at the very start of the
        // second line does not split them.
        std::vector<Meeting::Pause> pauses;
        Sizes sizes;
    } cases[] = {
        {"4.0 s apart", {voice("spk-1", "a", 0, 1), voice("spk-1", "b", 5, 6)}, {}, {2}},
        {"4.01 s apart", {voice("spk-1", "a", 0, 1), voice("spk-1", "b", 5.01, 6)}, {}, {1, 1}},
        {"gap from the latest end",
         {voice("spk-1", "a", 0, 10), voice("spk-1", "b", 2, 3), voice("spk-1", "c", 13.5, 14)}, {}, {3}},
        {"another speaker", {voice("spk-1", "a", 0, 1), voice("spk-2", "b", 1, 2), voice("spk-1", "c", 2, 3)}, {},
         {1, 1, 1}},
        {"passes the limit by its last line",
         {voice("spk-1", textOf(399), 0, 1), voice("spk-1", textOf(50), 1, 2), voice("spk-1", "c", 2, 3)}, {},
         {2, 1}},
        {"a line holding CJK has the lower limit",
         {voice("spk-1", textOf(180), 0, 1), voice("spk-1", "好", 1, 2), voice("spk-1", textOf(100), 2, 3)}, {},
         {1, 2}},
        {"pause between", {voice("spk-1", "a", 59.8, 59.9), voice("spk-1", "b", 61, 62)}, {{60.0, 30}}, {1, 1}},
        {"pause just before", {voice("spk-1", "a", 59.8, 59.9), voice("spk-1", "b", 61, 62)}, {{59.4, 30}}, {1, 1}},
        {"pause after the second line starts", {voice("spk-1", "a", 59.8, 59.9), voice("spk-1", "b", 61, 62)},
         {{61.0, 30}}, {2}},
    };
    for (const Case& c : cases) {
        Presentation::Options options;
        options.pauses = c.pauses;
        EXPECT_EQ(paragraphSizes(presentationOf(c.lines, options)), c.sizes) << c.name;
    }

    Presentation::Options options;
    // The pauses are given out of order and both fall between the two lines. They are shown as
    // one, with the earlier time 60.0 and the summed length 30 + 5 = 35.
    options.pauses = {{60.2, 5}, {60.0, 30}};
    Presentation paused = presentationOf({voice("spk-1", "a", 59.8, 59.9), voice("spk-1", "b", 61, 62)}, options);
    ASSERT_EQ(paused.paragraphs.size(), 2u);
    EXPECT_FALSE(paused.paragraphs[0].pauseBefore);
    EXPECT_EQ(paused.paragraphs[1].pauseBefore, (Meeting::Pause{60.0, 35}));
    // After a pause the speaker counts as new even if it is the same voice, so the name is shown
    // again. After a mere gap, as in the next case, the paragraph continues the speaker.
    EXPECT_FALSE(paused.paragraphs[1].continuesSpeaker);

    Presentation apart = presentationOf({voice("spk-1", "a", 0, 1), voice("spk-1", "b", 5.01, 6)});
    EXPECT_FALSE(apart.paragraphs[0].continuesSpeaker);
    EXPECT_TRUE(apart.paragraphs[1].continuesSpeaker);
}

TEST(TranscriptPresentationTest, SegmentsJoinAndEndTheirParagraph) {
    Presentation presentation = presentationOf(
        {voice("spk-1", "Hello there", 0, 1), voice("spk-1", "how are you", 1, 2), voice("spk-2", "我们开始吧，", 3, 4),
         voice("spk-2", "好", 4, 5)});
    ASSERT_EQ(presentation.paragraphs.size(), 2u);
    // Latin segments are joined with a blank, Chinese ones without.
    EXPECT_EQ(presentation.paragraphs[0].text(), "Hello there how are you");
    EXPECT_EQ(presentation.paragraphs[1].segments[0].text, "我们开始吧，");
    // The comma inside the paragraph stays, and the end of a Chinese paragraph gets a full stop if
    // it has none. The English paragraph above is left without one.
    EXPECT_EQ(presentation.paragraphs[1].text(), "我们开始吧，好。");
    EXPECT_EQ(presentation.paragraphs[1].start(), 3);
    EXPECT_EQ(presentation.paragraphs[1].end(), 5);
    // Removes a whole run of commas at the end, full-width, enumeration and plain ones mixed.
    EXPECT_EQ(Presentation::stripTrailingCommas("好，、,,"), "好");
}

// A brief line has up to three words and 17 characters with its punctuation: the sixteen letters
// and a full stop pass, seventeen letters do not. For Chinese, four characters pass and five do
// not. Questions and lines without words are not brief, whatever their length.
TEST(TranscriptPresentationTest, BriefLines) {
    struct Case {
        const char* text;
        bool brief;
    } cases[] = {
        {"Okay.", true},
        {"Sounds good.", true},
        {"Really?", false},
        {"Really？", false},
        {"one two three four", false},
        {"one two three", true},
        {"Abcdefghijklmnopq.", false},
        {"Abcdefghijklmnop.", true},
        {"...", false},
        {"好的好的", true},
        {"我们走吧了", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Presentation::isBriefLine({{UUID::random(), c.text, 0, 1}}), c.brief) << c.text;
    // Two segments are not brief together, even if each would be alone.
    EXPECT_FALSE(Presentation::isBriefLine({{UUID::random(), "Okay.", 0, 1}, {UUID::random(), "Okay.", 1, 2}}));
}

TEST(TranscriptPresentationTest, RoomRecordings) {
    Presentation::Options room;
    room.isRoomRecording = true;
    // One voice is known here, so the speakerless line counts as unattributed. It is shown as
    // brief in spite of its length.
    Presentation withVoices = presentationOf(
        {voice("spk-1", "Let us look at the numbers for this quarter", 0, 5),
         nobody("And then we decided to move on to the next topic", 10, 15)},
        room);
    ASSERT_EQ(withVoices.paragraphs.size(), 2u);
    EXPECT_TRUE(withVoices.paragraphs[1].isUnattributed);
    EXPECT_TRUE(withVoices.paragraphs[1].isBrief);
    EXPECT_FALSE(withVoices.paragraphs[0].isBrief);
    // The speakerless side is left out of the list of speakers but keeps its summary under its
    // key, so its paragraph can still look up a name.
    ASSERT_EQ(withVoices.speakers.size(), 1u);
    EXPECT_EQ(withVoices.speakers[0].id, "name:speaker 1");
    EXPECT_TRUE(withVoices.summaryByKey.count("name:others"));
    EXPECT_EQ(withVoices.speaker("name:others")->name, "Others");

    Presentation nobodyKnown = presentationOf(
        {nobody("And then we decided to move on to the next topic", 10, 15), nobody("Okay.", 20, 21)}, room);
    ASSERT_EQ(nobodyKnown.paragraphs.size(), 2u);
    // Nobody told apart: the side's name shows, as in the live view.
    EXPECT_FALSE(nobodyKnown.paragraphs[0].isUnattributed);
    EXPECT_EQ(nobodyKnown.paragraphs[0].name, "Others");
    EXPECT_FALSE(nobodyKnown.paragraphs[0].isBrief);
    EXPECT_TRUE(nobodyKnown.paragraphs[1].isBrief);
    EXPECT_TRUE(nobodyKnown.speakers.empty());
}

TEST(TranscriptPresentationTest, BuildsMapsNamesAndLookups) {
    Presentation empty = presentationOf({});
    EXPECT_TRUE(empty.paragraphs.empty());
    EXPECT_TRUE(empty.speakers.empty());
    EXPECT_TRUE(empty.spans.empty());
    EXPECT_EQ(empty.duration, 0);
    // Lookups by time must cope with a presentation without lines and return nothing.
    EXPECT_FALSE(empty.utteranceID(5));
    EXPECT_FALSE(empty.line(5, std::nullopt));

    Presentation::Options options;
    options.defaultNames.yourName = "Mia";
    Utterance a = line(AudioSource::microphone, SpeakerID::you(), "Good morning", 1, 2);
    Utterance b = voice("spk-1", "Morning", 3, 4);
    Utterance c = voice("spk-1", "Shall we start", 4.5, 6);
    // The lines are passed as c, a, b. The document keeps that order, while everything derived
    // from it follows the start times.
    TranscriptDocument document = documentOf({c, a, b}, {{"spk-1", {"Dana", 1}}, {"you", {"You", 0}}});
    Presentation presentation(document, options);
    EXPECT_EQ(presentation.document, document);
    EXPECT_EQ(presentation.yourKey, "name:mia (you)");
    EXPECT_EQ(presentation.duration, 6);
    EXPECT_EQ(presentation.utteranceStarts, (std::vector<double>{1, 3, 4.5}));
    EXPECT_EQ(presentation.readingPosition(c.id), 2u);
    // c starts 0.5 s after b ended and has the same speaker, so both are in paragraph 1.
    EXPECT_EQ(presentation.paragraphIndex(c.id), 1u);
    EXPECT_FALSE(presentation.paragraphIndex(UUID::random()));
    EXPECT_EQ(presentation.names.at(a.id), "Mia (You)");
    EXPECT_EQ(presentation.names.at(b.id), "Dana");
    EXPECT_EQ(presentation.paragraphs[0].name, "Mia (You)");
    EXPECT_EQ(presentation.paragraphs[0].colorIndex, 0);
    EXPECT_EQ(presentation.paragraphs[1].colorIndex, 1);

    // Finds the last line that started at or before the time. Nothing has started at 0.5, 3 is the
    // exact start of b, and 100 lies behind the last line.
    EXPECT_FALSE(presentation.utteranceID(0.5));
    EXPECT_EQ(presentation.utteranceID(3), b.id);
    EXPECT_EQ(presentation.utteranceID(100), c.id);
    // 4.46 + 0.05 = 4.51 is past the start of c at 4.5, so c is found although it has not begun
    // yet.
    EXPECT_EQ(presentation.line(4.46, std::nullopt), c.id); // looks 0.05 s ahead
    // A line id that the presentation knows wins over the time. An unknown id is ignored, and the
    // time 3.2 then leads to b.
    EXPECT_EQ(presentation.line(0, a.id), a.id);
    EXPECT_EQ(presentation.line(3.2, UUID::random()), b.id);
    EXPECT_EQ(presentation.line(0, std::nullopt), a.id); // before every line: the first one

    Presentation again(document, options);
    // The id is new with each build even for equal input, so two builds must be compared by their
    // contents.
    EXPECT_NE(again.id, presentation.id);
    EXPECT_EQ(again.paragraphs, presentation.paragraphs);
    EXPECT_EQ(again.speakers, presentation.speakers);
    EXPECT_EQ(Presentation::build(document, options).get().paragraphs, presentation.paragraphs);

    // Copies share one token cache.
    Presentation copy = presentation;
    // Stored through the copy under line index 1, the tokens are visible in the original. The
    // presentation built separately has a cache of its own and does not see them.
    copy.lineTokens->insert(1, SearchText::tokens("morning"));
    EXPECT_EQ(presentation.lineTokens->lookup(1), SearchText::tokens("morning"));
    EXPECT_FALSE(again.lineTokens->lookup(1));
}

TEST(TranscriptPresentationTest, ChineseScriptLeavesJapaneseAlone) {
    Presentation::Options options;
    // The conversion to traditional characters must pass over Japanese lines, whose characters
    // would otherwise be changed as well.
    options.chineseScript = TranscriptText::ChineseScript::traditional;
    Presentation presentation = presentationOf(
        {voice("spk-1", "这个问题很简单", 0, 2), voice("spk-2", "日本語の説明です", 10, 12)}, options);
    ASSERT_EQ(presentation.utterances.size(), 2u);
    EXPECT_EQ(presentation.utterances[0].text, "這個問題很簡單");
    EXPECT_EQ(presentation.utterances[1].text, "日本語の説明です");
    // The converted text is in the presentation's own lines; the document keeps what was said as
    // it was stored.
    EXPECT_EQ(presentation.document.utterances[0].text, "这个问题很简单");
}

TEST(TranscriptPresentationTest, LinesUnderNameWidenToWholeTurns) {
    Presentation::Options options;
    // The pause lies between d, which ends at 31, and e, which starts at 40. It ends the turn of
    // spk-2 there.
    options.pauses = {{39.0, 10}};
    Presentation presentation = presentationOf(
        {voice("spk-1", "a", 0, 1), voice("spk-2", "b", 10, 11), voice("spk-2", "c", 20, 21),
         voice("spk-2", "d", 30, 31), voice("spk-2", "e", 40, 41)},
        options);
    // At 9 s the gaps are too long to join lines, so each of the five is a paragraph.
    ASSERT_EQ(presentation.paragraphs.size(), 5u);
    std::vector<UUID> expected{presentation.utterances[1].id, presentation.utterances[2].id,
                               presentation.utterances[3].id};
    // Starting from paragraph 2, the range grows back to paragraph 1, where spk-2 begins, and on
    // to paragraph 3, the last one before the pause. These are the lines that stand under one
    // shown name.
    EXPECT_EQ(presentation.linesUnderName(2, 2), expected);
    EXPECT_EQ(presentation.linesUnderName(4, 4), (std::vector<UUID>{presentation.utterances[4].id}));
    // Index 5 is one past the last paragraph, and the range below runs backwards. Both give an
    // empty list.
    EXPECT_TRUE(presentation.linesUnderName(3, 5).empty());
    EXPECT_TRUE(presentation.linesUnderName(3, 2).empty());
}
