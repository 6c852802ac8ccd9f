/*
 * Checks text search over a transcript presentation and the rebuilding of paragraphs when live
 * lines arrive. Lines made by the helpers go through a document into a presentation, and the tests
 * compare what it finds with the ids of the lines they kept. A search takes a parsed query, reads
 * the presentation's lines through a token cache that its copies share, and can be stopped at
 * checkpoints. The live tests compare appended paragraphs with the stored ones or with a full
 * build of the same lines.
 */
#include "CorvanelCore/Transcript/TranscriptPresentation.h"

#include <gtest/gtest.h>

using namespace corvanel;
using Presentation = TranscriptPresentation;

namespace {

Utterance findLine(AudioSource source, std::optional<SpeakerID> speaker, const std::string& text,
                   double start, double end) {
    // The id is random, so a test has to keep the returned line if it wants to recognise it in a
    // result later.
    return Utterance{UUID::random(), source, std::move(speaker), text, start, end, true};
}

Utterance findVoice(const char* speaker, const std::string& text, double start, double end) {
    return findLine(AudioSource::system, SpeakerID{speaker}, text, start, end);
}

Presentation findPresentationOf(std::vector<Utterance> lines,
                                std::map<std::string, SpeakerInfo> speakers = {}) {
    return Presentation(TranscriptDocument(std::move(lines), std::move(speakers), UUID::random()), {});
}

// Returns the segment texts untrimmed, so the joining space at the end of a segment stays visible
// to the caller.
std::vector<std::string> textsOf(const Presentation::Paragraph& paragraph) {
    std::vector<std::string> texts;
    for (const Presentation::Segment& segment : paragraph.segments)
        texts.push_back(segment.text);
    return texts;
}

} // namespace

TEST(TranscriptFindTest, FindsLinesByTextAndBySpeakerName) {
    std::vector<Utterance> lines{
        findVoice("spk-1", "The budget is ready.", 0, 2),
        findVoice("spk-2", "Which budget?", 10, 11),
        findVoice("spk-2", "I mean the plan.", 20, 22),
        findVoice("spk-1", "Nothing else.", 30, 31),
    };
    Presentation presentation =
        findPresentationOf(lines, {{"spk-1", {"Anna Weber", 1}}, {"spk-2", {"Bo", 2}}});
    ASSERT_EQ(presentation.paragraphs.size(), 4u);

    Presentation::FindResult budget = presentation.findResult(SearchQuery::parse("budget"));
    EXPECT_EQ(budget.lines, (std::vector<UUID>{lines[0].id, lines[1].id}));
    // A paragraph is known by the id of the line that opens it. With one line in each paragraph,
    // both lists hold the same ids here.
    EXPECT_EQ(budget.paragraphIDs, (std::set<UUID>{lines[0].id, lines[1].id}));
    EXPECT_FALSE(budget.query.findsPartsApart);

    // Searching a person finds the lines they spoke, though the lines do not say the name.
    EXPECT_EQ(presentation.utteranceIDs("anna"), (std::vector<UUID>{lines[0].id, lines[3].id}));
    // The words of a name match in either order.
    EXPECT_EQ(presentation.utteranceIDs("weber anna"), (std::vector<UUID>{lines[0].id, lines[3].id}));

    // Nothing searchable: a result without lines, not an absent one.
    std::optional<Presentation::FindResult> nothing = presentation.runFind(SearchQuery::parse(" ?! "));
    // An absent result is what a cancelled search returns, so a query without words must give a
    // present but empty one for callers to tell the two apart.
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->lines.empty());
    EXPECT_TRUE(nothing->paragraphIDs.empty());
    EXPECT_TRUE(presentation.utteranceIDs("").empty());

    // Terms that no line holds together are tried apart, and the result says so.
    Presentation::FindResult apart = presentation.findResult(SearchQuery::parse("budget zebra"));
    EXPECT_TRUE(apart.query.findsPartsApart);
    EXPECT_EQ(apart.query.text, "budget zebra");
    EXPECT_EQ(apart.lines, (std::vector<UUID>{lines[0].id, lines[1].id}));
    auto [used, ids] = presentation.find(SearchQuery::parse("budget zebra"));
    EXPECT_TRUE(used.findsPartsApart);
    EXPECT_EQ(ids, apart.lines);
    // A single word has no parts to separate, so the flag stays false even though nothing was
    // found.
    Presentation::FindResult single = presentation.findResult(SearchQuery::parse("zebra"));
    EXPECT_FALSE(single.query.findsPartsApart);
    EXPECT_TRUE(single.lines.empty());

    // The document's own shortcut finds the same.
    EXPECT_EQ(presentation.document.utteranceIDs("budget"), budget.lines);
}

TEST(TranscriptFindTest, LinesOutsideParagraphsComeLastAndAddNoParagraph) {
    std::vector<Utterance> lines{findVoice("spk-1", "plan one", 0, 1), findVoice("spk-2", "plan two", 10, 11),
                                 findVoice("spk-1", "plan three", 20, 21)};
    Presentation presentation = findPresentationOf(lines);
    presentation.readingOrder.erase(lines[0].id);
    presentation.paragraphIndexByUtterance.erase(lines[0].id);
    Presentation::FindResult result = presentation.findResult(SearchQuery::parse("plan"));
    EXPECT_EQ(result.lines, (std::vector<UUID>{lines[1].id, lines[2].id, lines[0].id}));
    EXPECT_EQ(result.paragraphIDs, (std::set<UUID>{lines[1].id, lines[2].id}));
}

TEST(TranscriptFindTest, CancellationIsCheckedEvery64Lines) {
    std::vector<Utterance> lines;
    // "common" matches all 200 lines, while the numbered word lets a single line be searched for.
    for (int i = 0; i < 200; ++i)
        lines.push_back(findVoice("spk-1", "word" + std::to_string(i) + " common", i * 10.0, i * 10.0 + 1));
    Presentation presentation = findPresentationOf(lines);
    ASSERT_EQ(presentation.utterances.size(), 200u);
    SearchQuery query = SearchQuery::parse("common");

    int checks = 0;
    // The callback counts its calls and would stop the search at the hundredth, which four
    // checkpoints don't reach, so the search runs to its end.
    std::optional<Presentation::FindResult> whole = presentation.runFind(query, [&checks] { return ++checks > 99; });
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->lines.size(), 200u);
    EXPECT_EQ(checks, 4); // lines 0, 64, 128 and 192

    for (int stopAt : {1, 2, 4}) {
        // A new presentation for each round, because tokens cached by an earlier search would make
        // the lookups below succeed for lines this search did not reach.
        Presentation fresh = findPresentationOf(lines);
        int asked = 0;
        EXPECT_FALSE(fresh.runFind(query, [&] { return ++asked == stopAt; })) << stopAt;
        EXPECT_EQ(asked, stopAt);
        // The lines before the checkpoint that stopped it were tokenized; none after it.
        std::size_t stoppedAt = static_cast<std::size_t>(stopAt - 1) * 64;
        if (stoppedAt > 0) {
            EXPECT_TRUE(fresh.lineTokens->lookup(stoppedAt - 1)) << stopAt;
        }
        EXPECT_FALSE(fresh.lineTokens->lookup(stoppedAt)) << stopAt;
    }

    // The asynchronous find stops through its task's stop token.
    auto shared = std::make_shared<const Presentation>(presentation);
    std::stop_source stopped;
    // The stop is requested before the search starts, so the outcome does not depend on timing.
    stopped.request_stop();
    EXPECT_FALSE(Presentation::find("common", shared, stopped.get_token()).get());
    std::optional<Presentation::FindResult> found = Presentation::find("word7 ", shared, std::stop_source().get_token()).get();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->lines, (std::vector<UUID>{lines[7].id}));
    // Copies share the token cache that the finds filled.
    EXPECT_TRUE(shared->lineTokens->lookup(199));
    EXPECT_EQ(shared->lineTokens, presentation.lineTokens);
}

TEST(LiveParagraphsTest, RebuildsOnlyFromWhereTheNewLinesReachBack) {
    std::vector<Utterance> shown{findVoice("spk-1", "Opening words.", 0, 2),
                                 findVoice("spk-2", "A reply.", 3, 5),
                                 findVoice("spk-1", "Back to me.", 6, 8)};
    Presentation presentation = findPresentationOf(shown, {{"spk-1", {"Anna", 1}}, {"spk-2", {"Bo", 2}}});
    ASSERT_EQ(presentation.paragraphs.size(), 3u);

    // Nothing new, or only lines that cleaning drops: the paragraphs as they were.
    EXPECT_EQ(presentation.paragraphsAppending({}, {}), presentation.paragraphs);
    EXPECT_EQ(presentation.paragraphsAppending({findVoice("spk-1", "  ", 9, 10)}, {}),
              presentation.paragraphs);

    // After the last line: the last paragraph grows, the ones before it stay as they were.
    Utterance later = findVoice("spk-1", "And one more thing.", 9, 11);
    // The call returns new paragraphs and leaves the presentation as it was, which is why this
    // line is missing from the expectation for the early line below.
    std::vector<Presentation::Paragraph> appended = presentation.paragraphsAppending({later}, {});
    ASSERT_EQ(appended.size(), 3u);
    EXPECT_EQ(appended[0], presentation.paragraphs[0]);
    EXPECT_EQ(appended[1], presentation.paragraphs[1]);
    // The new line starts 1 s after the last one ended and has the same speaker, so it joins that
    // paragraph. The space between them goes to the end of the earlier segment.
    EXPECT_EQ(textsOf(appended[2]), (std::vector<std::string>{"Back to me. ", "And one more thing."}));
    EXPECT_FALSE(appended[2].continuesSpeaker); // Bo spoke before it

    // Before every shown line: everything is laid out again, as a full build would.
    Utterance early = findVoice("spk-2", "Before all of it.", -3, -1);
    std::vector<Presentation::Paragraph> all = presentation.paragraphsAppending({early}, {});
    std::vector<Utterance> together = shown;
    together.insert(together.begin(), early);
    // Paragraphs are compared with their ids, so the full build has to use the same line objects
    // and not new ones with equal text.
    EXPECT_EQ(all, findPresentationOf(together, {{"spk-1", {"Anna", 1}}, {"spk-2", {"Bo", 2}}}).paragraphs);
}

TEST(LiveParagraphsTest, LiveSpeakersJoinWithoutReplacingStoredOnes) {
    std::vector<Utterance> shown{findVoice("spk-1", "Opening words.", 0, 2)};
    Presentation presentation = findPresentationOf(shown, {{"spk-1", {"Anna", 1}}});
    // The live entry for spk-1 contradicts the stored one and must lose; live-4 is unknown to the
    // document and must be taken from here.
    std::map<SpeakerID, SpeakerInfo> live{{SpeakerID{"spk-1"}, {"Someone else", 9}},
                                          {SpeakerID{"live-4"}, {"Carla", 4}}};
    // The first new line starts 0.5 s after the shown one and joins its paragraph, so two new
    // lines give two paragraphs in total.
    std::vector<Presentation::Paragraph> paragraphs = presentation.paragraphsAppending(
        {findVoice("spk-1", "Still Anna.", 2.5, 3), findVoice("live-4", "Carla here.", 10, 12)}, live);
    ASSERT_EQ(paragraphs.size(), 2u);
    EXPECT_EQ(paragraphs[0].name, "Anna");
    EXPECT_EQ(paragraphs[0].segments.size(), 2u);
    EXPECT_EQ(paragraphs[1].name, "Carla");
    EXPECT_EQ(paragraphs[1].speakerKey, "name:carla");
    EXPECT_EQ(paragraphs[1].colorIndex, 4); // from a summary of the new lines alone
    EXPECT_TRUE(paragraphs[1].isBrief);
}
