/*
 * Checks how a transcript paragraph becomes a LiveParagraph: its heading values are carried over,
 * neighbouring segments in the same settled state are joined into one part, and a brief paragraph
 * is an aside only when none of its segments is among the unfinished ids.
 */
#include "Corvanel/Live/LiveParagraph.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using Part = LiveText::Part;

TranscriptPresentation::Segment segment(std::string text, double start) {
    return {UUID::random(), std::move(text), start, start + 1};
}

TEST(LiveParagraph, SegmentsJoinIntoRunsOfSettledAndUnfinishedWords) {
    TranscriptPresentation::Paragraph paragraph;
    paragraph.name = "Ann";
    paragraph.colorIndex = 2;
    paragraph.continuesSpeaker = true;
    paragraph.pauseBefore = Meeting::Pause{30, 12};
    // The texts bring their own trailing spaces, since joining adds none.
    paragraph.segments = {segment("One. ", 4), segment("Two. ", 5), segment("Three ", 6), segment("four", 7)};

    // The second argument holds the ids of unfinished segments; with none, all four segments fall
    // into one settled part.
    const LiveParagraph settled(paragraph, {});
    EXPECT_EQ(settled.name, "Ann");
    EXPECT_EQ(settled.colorIndex, 2);
    EXPECT_EQ(settled.start, 4);
    EXPECT_TRUE(settled.continuesSpeaker);
    EXPECT_EQ(settled.pauseBefore, (Meeting::Pause{30, 12}));
    EXPECT_EQ(settled.parts, (std::vector<Part>{{"One. Two. Three four", true}}));

    // The second and third segments share a state and join, which splits the settled words around
    // them into two parts. The random id matches no segment and changes nothing.
    const LiveParagraph mixed(paragraph, {paragraph.segments[1].id, paragraph.segments[2].id, UUID::random()});
    EXPECT_EQ(mixed.parts, (std::vector<Part>{{"One. ", true}, {"Two. Three ", false}, {"four", true}}));
}

TEST(LiveParagraph, ABriefParagraphIsAnAsideOnlyOnceEveryWordIsSettled) {
    TranscriptPresentation::Paragraph paragraph;
    paragraph.isBrief = true;
    paragraph.segments = {segment("Yes, ", 1), segment("right.", 2)};
    const UUID last = paragraph.segments[1].id;
    struct Case {
        const char* name;
        bool isBrief;
        bool withSegments;
        std::set<UUID> unfinished;
        bool isAside;
    };
    for (const Case& row : {Case{"brief, last words still heard", true, true, {last}, false},
                            Case{"brief, all settled", true, true, {}, true},
                            Case{"brief without words", true, false, {}, true},
                            Case{"not brief", false, true, {}, false}}) {
        // The copy keeps its segment ids, so the id held in last still matches.
        TranscriptPresentation::Paragraph made = paragraph;
        made.isBrief = row.isBrief;
        // Without segments nothing can be unfinished, so being brief is enough to make an aside.
        if (!row.withSegments)
            made.segments.clear();
        EXPECT_EQ(LiveParagraph(made, row.unfinished).isAside, row.isAside) << row.name;
    }
}

} // namespace
} // namespace corvanel
