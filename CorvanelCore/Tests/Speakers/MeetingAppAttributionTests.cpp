/*
 * Pins down how a meeting app's record of who was speaking names the voices of a transcript and
 * moves lines between them. The helpers for spans, firm namings and the user's own participant are
 * tested first; then attribute() runs on whole documents and is judged by its Summary and by the
 * document, which it changes in place. Several tables put one row on a limit and the next just
 * past it, so a changed threshold needs a changed row. The last test holds random meetings against
 * rules that fit any input.
 */
#include "CorvanelCore/Speakers/MeetingAppAttribution.h"

#include <gtest/gtest.h>

#include <random>

using namespace corvanel;
using namespace corvanel::MeetingAppAttribution;

namespace {

using Participant = SpeakerActivity::Participant;
using Interval = SpeakerActivity::Interval;
using Span = SpeakerActivity::Span;

// Zoom's indicator runs 0.4 s late at the start and 0.6 s at the end: `shown` is the interval the
// application records for speech from `from` to `to`.
Interval shown(std::string participant, double from, double to, std::optional<bool> inferred = {}) {
    // The code under test takes both delays off again, which lets rows be written in speech time:
    // shown("p1", 100, 110) is stored as 100.4 to 110.6 and counts as 10 s.
    return Interval{std::move(participant), from + 0.4, to + 0.6, inferred, std::nullopt};
}

// p4 has no name, so it can gather votes but no voice can be named after it. p2 and p5 carry an
// app of their own, which a voice named after them records in place of the meeting's.
std::vector<Participant> people() {
    return {Participant{"p1", "Anna", false, {}}, Participant{"p2", "Ben", false, "googleMeet"},
            Participant{"p3", "Cleo", false, {}}, Participant{"p4", std::nullopt, false, {}},
            Participant{"p5", "Dana", false, "googleMeet"}};
}

// The default span covers all the times used in the hand-written tests, so everything counts as
// seen unless a test narrows it.
SpeakerActivity activity(std::vector<Interval> speaking, std::vector<Span> seen = {Span{0, 1000}}) {
    return SpeakerActivity{
        .app = "zoom", .participants = people(), .speaking = std::move(speaking), .seen = std::move(seen)};
}

// A null voice makes a line without a speaker. The defaults give a remote, final line, the kind
// that attribution may move.
Utterance line(const char* voice, double start, double end, AudioSource source = AudioSource::system,
               bool isFinal = true) {
    Utterance made{UUID::random(), source, std::nullopt, "words", start, end, isFinal};
    if (voice)
        made.speaker = SpeakerID{voice};
    return made;
}

// Keeps line order and uses nullopt for a line without a voice, so one list can state the outcome
// for a whole document.
std::vector<std::optional<std::string>> voicesOf(const TranscriptDocument& document) {
    std::vector<std::optional<std::string>> voices;
    for (const Utterance& line : document.utterances)
        voices.push_back(line.speaker ? std::optional(line.speaker->rawValue) : std::nullopt);
    return voices;
}

// Spans join when one starts no later than the other ends, and the result is sorted whatever order
// came in. A gap of 0.01 s is enough to keep two apart. A span whose end is not after its start is
// dropped, as 5 to 5 and 7 to 6 are.
TEST(MeetingAppAttributionTest, MergedSpansJoinTouchingAndOverlapping) {
    struct Row {
        const char* name;
        std::vector<Span> spans, expected;
    };
    const Row rows[] = {
        {"touching", {Span{0, 1}, Span{1, 2}}, {Span{0, 2}}},
        {"overlapping, out of order", {Span{4, 6}, Span{0, 3}, Span{1, 5}}, {Span{0, 6}}},
        {"contained", {Span{0, 10}, Span{2, 3}}, {Span{0, 10}}},
        {"a gap stays", {Span{0, 1}, Span{1.01, 2}}, {Span{0, 1}, Span{1.01, 2}}},
        {"no length dropped", {Span{5, 5}, Span{7, 6}, Span{1, 2}}, {Span{1, 2}}},
        {"empty", {}, {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(mergedSpans(row.spans), row.expected) << row.name;
}

// A naming is firm from 8 s of evidence and a share of 0.8, with at most 0.15 moved out. The first
// row sits on all three limits, and the next three miss one each.
TEST(MeetingAppAttributionTest, FirmNamings) {
    struct Row {
        Naming naming;
        bool firm;
    };
    const Row rows[] = {
        {Naming{8, 0.8, 0.15}, true},  {Naming{7.99, 0.8, 0.15}, false}, {Naming{8, 0.79, 0.15}, false},
        {Naming{8, 0.8, 0.16}, false}, {Naming{30, 1, 0}, true},
    };
    Summary summary;
    std::int64_t n = 1;
    for (const Row& row : rows) {
        EXPECT_EQ(row.naming.isFirm(), row.firm)
            << row.naming.evidence << " " << row.naming.share << " " << row.naming.movedOut;
        // The rows become clusters 1 to 5 in order, so the firm first and last rows must come back
        // as 1 and 5.
        summary.namings[SpeakerID::cluster(n++)] = row.naming;
    }
    EXPECT_EQ(summary.firmlyNamed(), (std::set<SpeakerID>{SpeakerID::cluster(1), SpeakerID::cluster(5)}));
}

// A participant is taken for the user with at least 10 s shown over the user's own speech,
// provided this is at least 0.6 of all their shown speech, at most 0.2 falls over others and at
// most 0.1 into muted time. In the first row 25, 2 and 1 of 30 s give 0.83, 0.07 and 0.03. If two
// participants qualify, neither is returned.
TEST(MeetingAppAttributionTest, SelfParticipantIsTheOneWhoSpeaksOverTheUser) {
    struct Row {
        const char* name;
        std::vector<Interval> speaking;
        // Given in speech time, like the arguments of shown(). Repeated spans count once: 100 to
        // 109 given twice is 9 s and misses the 10 s, where a plain sum would reach 18.
        std::vector<Span> own, other;
        // Optional, and rows without it are decided by own and other speech alone.
        std::optional<std::vector<Span>> muted;
        std::optional<std::string> expected;
    };
    const Row rows[] = {
        {"30 s, 25 over own, 2 over other, 1 muted",
         {shown("p1", 100, 130)},
         {Span{100, 125}},
         {Span{125, 127}},
         std::vector<Span>{Span{127, 128}},
         "p1"},
        {"two match",
         {shown("p1", 100, 130), shown("p2", 140, 170)},
         {Span{100, 125}, Span{140, 165}},
         {},
         {},
         std::nullopt},
        {"none match", {shown("p1", 100, 130)}, {}, {Span{100, 130}}, {}, std::nullopt},
        {"own 10 s", {shown("p1", 100, 110)}, {Span{100, 110}}, {}, {}, "p1"},
        {"own 9.9 s", {shown("p1", 100, 110)}, {Span{100, 109.9}}, {}, {}, std::nullopt},
        {"own 0.6 of 50 s", {shown("p1", 100, 150)}, {Span{100, 130}}, {}, {}, "p1"},
        {"own under 0.6 of 50 s", {shown("p1", 100, 150)}, {Span{100, 129}}, {}, {}, std::nullopt},
        {"other 0.2 of 50 s", {shown("p1", 100, 150)}, {Span{100, 140}}, {Span{140, 150}}, {}, "p1"},
        {"other over 0.2 of 50 s",
         {shown("p1", 100, 150)},
         {Span{100, 140}},
         {Span{139, 150}},
         {},
         std::nullopt},
        {"muted 0.1 of 50 s",
         {shown("p1", 100, 150)},
         {Span{100, 140}},
         {},
         std::vector<Span>{Span{140, 145}},
         "p1"},
        {"muted over 0.1 of 50 s",
         {shown("p1", 100, 150)},
         {Span{100, 140}},
         {},
         std::vector<Span>{Span{140, 145.5}},
         std::nullopt},
        {"own speech counted once",
         {shown("p1", 100, 110)},
         {Span{100, 109}, Span{100, 109}},
         {},
         {},
         std::nullopt},
        {"own speech merged across touching spans",
         {shown("p1", 100, 110)},
         {Span{105, 110}, Span{100, 105}},
         {},
         {},
         "p1"},
        {"two intervals add up",
         {shown("p1", 100, 105), shown("p1", 110, 115)},
         {Span{100, 115}},
         {},
         {},
         "p1"},
        {"inferred intervals do not count",
         {shown("p1", 100, 130, true)},
         {Span{100, 130}},
         {},
         {},
         std::nullopt},
        {"the marked user takes no part", {shown("me", 100, 130)}, {Span{100, 130}}, {}, {}, std::nullopt},
        {"the marked user does not make two",
         {shown("me", 100, 130), shown("p1", 140, 170)},
         {Span{100, 130}, Span{140, 170}},
         {},
         {},
         "p1"},
        {"an unknown participant", {shown("p9", 100, 130)}, {Span{100, 130}}, {}, {}, std::nullopt},
    };
    for (const Row& row : rows) {
        SpeakerActivity meeting = activity(row.speaking);
        // Both entries join every row. The one marked as the user must neither be found nor block
        // another, and the second p1 shows that the first entry of an id is the one returned.
        meeting.participants.push_back(Participant{"me", "Me", true, {}});
        meeting.participants.push_back(Participant{"p1", "Anna again", false, {}});
        meeting.selfMuted = row.muted;
        auto found = selfParticipant(meeting, row.own, row.other);
        // Fatal on a mismatch, since row.expected is dereferenced below whenever something was
        // found.
        ASSERT_EQ(found.has_value(), row.expected.has_value()) << row.name;
        if (found) { // the first entry of the id
            EXPECT_EQ(*found, (Participant{*row.expected, "Anna", false, {}})) << row.name;
        }
    }
}

TEST(MeetingAppAttributionTest, AVoiceIsNamedWhenOneNamedParticipantLeadsItsVotes) {
    struct Row {
        const char* name;
        std::vector<Interval> speaking;
        std::vector<std::pair<double, double>> lines; // all of spk-1
        // Evidence is the leader's votes in seconds, and the share sets them against all votes, as
        // in 6 / 9 for 6 against 3.
        std::optional<Naming> expected;               // movedOut is 0 throughout
    };
    const Row rows[] = {
        {"1.4 s of votes", {shown("p1", 100, 101.4)}, {{100, 101.4}}, std::nullopt},
        {"1.5 s of votes", {shown("p1", 100, 101.5)}, {{100, 101.5}}, Naming{1.5, 1, 0}},
        {"1.5 s for a nameless participant", {shown("p4", 100, 101.5)}, {{100, 101.5}}, std::nullopt},
        {"seen 20 s, 4 s of votes", {shown("p1", 100, 104)}, {{100, 104}, {110, 126}}, Naming{4, 1, 0}},
        {"seen 20.5 s, 4 s of votes", {shown("p1", 100, 104)}, {{100, 104}, {110, 126.5}}, std::nullopt},
        {"seen 7.5 s, 1.5 s of votes",
         {shown("p1", 100, 101.5)},
         {{100, 101.5}, {110, 116}},
         Naming{1.5, 1, 0}},
        {"seen 8 s, 1.5 s of votes", {shown("p1", 100, 101.5)}, {{100, 101.5}, {110, 116.5}}, std::nullopt},
        {"votes 6 and 3",
         {shown("p1", 100, 106), shown("p2", 110, 113)},
         {{100, 106}, {110, 113}},
         Naming{6, 6.0 / 9, 0}},
        {"votes 6 and 3.5",
         {shown("p1", 100, 106), shown("p2", 110, 113.5)},
         {{100, 106}, {110, 113.5}},
         std::nullopt},
        {"votes 6, 2 and 2",
         {shown("p1", 100, 106), shown("p2", 110, 112), shown("p3", 120, 122)},
         {{100, 106}, {110, 112}, {120, 122}},
         Naming{6, 0.6, 0}},
        {"votes 6, 2 and 2.5",
         {shown("p1", 100, 106), shown("p2", 110, 112), shown("p3", 120, 122.5)},
         {{100, 106}, {110, 112}, {120, 122.5}},
         std::nullopt},
        {"unclear answers vote", {shown("p1", 100, 110, true)}, {{100, 110}}, Naming{5, 1, 0}},
    };
    for (const Row& row : rows) {
        TranscriptDocument document;
        for (auto [start, end] : row.lines)
            document.utterances.push_back(line("spk-1", start, end));
        document.speakers["spk-1"] = SpeakerInfo{"Speaker 1", 1, {}, {}, {}};
        Summary summary = attribute(activity(row.speaking), document);

        EXPECT_EQ(summary.namedVoices, row.expected ? 1 : 0) << row.name;
        EXPECT_EQ(summary.movedLines, 0) << row.name;
        EXPECT_EQ(document.speakers.at("spk-1").name, row.expected ? "Anna" : "Speaker 1") << row.name;
        // An unnamed voice has no entry in namings, so the at() below would throw.
        if (!row.expected) {
            EXPECT_TRUE(summary.namings.empty()) << row.name;
            continue;
        }
        const Naming& naming = summary.namings.at(SpeakerID{"spk-1"});
        // Evidence comes from shifted times such as 100.4 and 102.1, which a double cannot hold
        // exactly, hence the tolerance.
        EXPECT_NEAR(naming.evidence, row.expected->evidence, 1e-9) << row.name;
        EXPECT_NEAR(naming.share, row.expected->share, 1e-9) << row.name;
        EXPECT_EQ(naming.movedOut, 0) << row.name;
    }
}

// Takes one meeting through the choices made for each line. spk-1 becomes Anna and spk-2 Ben, and
// lines that clearly show Anna then go to spk-1. Being on a voice already raises the bar for a
// move: 6.5 s of 10 moves a voiceless line but not one on spk-2.
TEST(MeetingAppAttributionTest, ClearlyShownRemoteLinesMoveToTheirParticipantsVoice) {
    SpeakerActivity meeting = activity({shown("p1", 100, 125), shown("p2", 200, 260), shown("p4", 300, 305),
                                        shown("p1", 400, 406.5), shown("p1", 500, 506.5)});
    TranscriptDocument document;
    document.utterances = {
        line("spk-1", 100, 115),                             // Anna
        line("spk-2", 200, 260),                             // Ben
        line("spk-2", 115, 120),                             // clearly Anna: moves
        line("you", 100, 110, AudioSource::microphone),      // Anna on the microphone: stays
        line("spk-2", 120, 120.8),                           // Anna, not clear: stays
        line("spk-1", 300, 305),                             // a nameless participant: stays
        line(nullptr, 105, 110),                             // clearly Anna without a voice: moves
        line("spk-2", 115, 120, AudioSource::system, false), // a draft: stays
        line("spk-3", 600, 610),                             // nobody shown: stays
        line("spk-2", 400, 410),                             // Anna for 6.5 s of 10 on a voice: stays
        line(nullptr, 500, 510), // the same without a voice is clear enough: moves
        line(nullptr, 700, 710), // nobody shown: stays without a voice
    };
    document.speakers = {{"spk-1", SpeakerInfo{"Speaker 1", 3, true, {}, true}},
                         {"spk-3", SpeakerInfo{"Speaker 3", 1, {}, {}, {}}},
                         {"you", SpeakerInfo{"You", 0, {}, {}, {}}}};
    // The copy is needed to show that the entries of spk-3 and "you" come back untouched, as the
    // document itself is overwritten.
    TranscriptDocument before = document;

    Summary summary = attribute(meeting, document);

    EXPECT_EQ(voicesOf(document), (std::vector<std::optional<std::string>>{
                                      "spk-1", "spk-2", "spk-1", "you", "spk-2", "spk-1", "spk-1", "spk-2",
                                      "spk-3", "spk-2", "spk-1", std::nullopt}));
    // Counts the voices that have remote final lines, which leaves out "you" with its microphone
    // line.
    EXPECT_EQ(summary.voices, 3);
    EXPECT_EQ(summary.namedVoices, 2);
    // These are the third, seventh and eleventh lines.
    EXPECT_EQ(summary.movedLines, 3);
    EXPECT_EQ(summary.addedVoices, 0);
    EXPECT_DOUBLE_EQ(summary.seenShare, 1);

    // A named voice keeps its colour and calendar mark; a voice without an entry takes the next colour.
    EXPECT_EQ(document.speakers.at("spk-1"), (SpeakerInfo{"Anna", 3, std::nullopt, "zoom", true}));
    // Colour 4 follows the highest one in use, 3. Ben's own app is recorded here, while Anna, who
    // has none, got the meeting's.
    EXPECT_EQ(document.speakers.at("spk-2"),
              (SpeakerInfo{"Ben", 4, std::nullopt, "googleMeet", std::nullopt}));
    EXPECT_EQ(document.speakers.at("spk-3"), before.speakers.at("spk-3"));
    EXPECT_EQ(document.speakers.at("you"), before.speakers.at("you"));

    const Naming& anna = summary.namings.at(SpeakerID{"spk-1"});
    EXPECT_NEAR(anna.evidence, 15, 1e-9);
    // Votes for a nameless participant still count in the total: 15 s for Anna and 5 s for p4 give
    // 15 / 20.
    EXPECT_NEAR(anna.share, 0.75, 1e-9);
    EXPECT_EQ(anna.movedOut, 0);
    const Naming& ben = summary.namings.at(SpeakerID{"spk-2"});
    EXPECT_NEAR(ben.evidence, 60, 1e-9);
    // The total of 72.3 s is 60 for Ben plus 5, 0.8 and 6.5 for Anna. The 5 s of the draft are
    // left out.
    EXPECT_NEAR(ben.share, 60 / 72.3, 1e-9);
    // This share is measured on line length, not on votes: 5 s moved away out of 60 + 5 + 0.8 + 10
    // = 75.8 s of remote final lines.
    EXPECT_NEAR(ben.movedOut, 5 / 75.8, 1e-9);
}

// Several voices may carry the same participant's name, but one of them owns the participant and
// receives the lines that move. Lines already on spk-2 or spk-10 stay where they are, both voices
// being named Anna.
TEST(MeetingAppAttributionTest, OneVoiceOwnsEachParticipant) {
    struct Row {
        const char* name;
        double secondVoiceSeconds; // spk-2's seconds of Anna; spk-10 has 10
        // Equal votes are settled by string order, in which "spk-10" comes before "spk-2".
        const char* owner;
    };
    const Row rows[] = {
        {"equal votes: the identifier that sorts first", 10, "spk-10"},
        {"more votes win", 12, "spk-2"},
    };
    for (const Row& row : rows) {
        double end = 120 + row.secondVoiceSeconds;
        SpeakerActivity meeting = activity(
            {shown("p1", 100, 110), shown("p1", 120, end), shown("p2", 200, 220), shown("p1", 230, 233)});
        TranscriptDocument document;
        document.utterances = {line("spk-10", 100, 110), line("spk-2", 120, end), line("spk-3", 200, 220),
                               line("spk-3", 230, 233)};
        Summary summary = attribute(meeting, document);

        // spk-3 has 20 s of Ben against 3 s of Anna, a share of 0.87, so it is Ben's and its Anna
        // line is the one that moves.
        EXPECT_EQ(document.utterances[3].speaker, SpeakerID{row.owner}) << row.name;
        EXPECT_EQ(document.speakers.at("spk-10").name, "Anna") << row.name;
        EXPECT_EQ(document.speakers.at("spk-2").name, "Anna") << row.name;
        EXPECT_EQ(document.speakers.at("spk-3").name, "Ben") << row.name;
        EXPECT_EQ(summary.namedVoices, 3) << row.name;
        EXPECT_EQ(summary.movedLines, 1) << row.name;
    }
}

// A named participant without a voice gets one from at least two clear voiceless lines that add up
// to 5 s: 3 + 2 is enough, 2.5 + 2.4 is not. In the 10 s lines the participant must be shown for 6
// s and anyone else for no more than 1 s. Another's deduced speech is not halved here, or 1.1 s
// would shrink to 0.55 and pass. The last two rows differ just in one directly shown second at
// 126, and it decides whether Cleo gets a voice.
TEST(MeetingAppAttributionTest, AParticipantWithEnoughClearLinesAndNoVoiceGetsOne) {
    struct Row {
        const char* name;
        std::vector<Interval> speaking; // besides Anna's voice on spk-7
        std::vector<std::pair<double, double>> voiceless;
        // Voices are added in order of participant id, so Cleo (p3) comes before Dana (p5) even
        // where Dana speaks first.
        std::vector<std::string> added; // names of the added voices, from spk-13 on
    };
    const Row rows[] = {
        {"two lines of 5 s",
         {shown("p3", 100, 103), shown("p3", 110, 112)},
         {{100, 103}, {110, 112}},
         {"Cleo"}},
        {"two participants in id order",
         {shown("p5", 100, 103), shown("p5", 110, 112), shown("p3", 120, 123), shown("p3", 124, 126)},
         {{100, 103}, {110, 112}, {120, 123}, {124, 126}},
         {"Cleo", "Dana"}},
        {"one line of 5 s", {shown("p3", 100, 105)}, {{100, 105}}, {}},
        {"two lines of 4.9 s",
         {shown("p3", 100, 102.5), shown("p3", 110, 112.4)},
         {{100, 102.5}, {110, 112.4}},
         {}},
        {"a nameless participant",
         {shown("p4", 100, 103), shown("p4", 110, 112)},
         {{100, 103}, {110, 112}},
         {}},
        {"an owned participant never gets a second voice",
         {shown("p1", 100, 103), shown("p1", 110, 112)},
         {{100, 103}, {110, 112}},
         {}},
        {"rechecked: 6 s of 10 with nobody else",
         {shown("p3", 100, 106), shown("p3", 110, 116)},
         {{100, 110}, {110, 120}},
         {"Cleo"}},
        {"rechecked: 5.9 s of 10",
         {shown("p3", 100, 105.9), shown("p3", 110, 115.9)},
         {{100, 110}, {110, 120}},
         {}},
        {"rechecked: another shown for 1 s",
         {shown("p3", 100, 106.5), shown("p2", 106.5, 107.5), shown("p3", 110, 116.5)},
         {{100, 110}, {110, 120}},
         {"Cleo"}},
        {"rechecked: another shown for 1.1 s",
         {shown("p3", 100, 106.5), shown("p2", 106.5, 107.6), shown("p3", 110, 116.5),
          shown("p2", 116.5, 117.6)},
         {{100, 110}, {110, 120}},
         {}},
        {"rechecked: another's deduced 1.1 s counts in full",
         {shown("p3", 100, 106.5), shown("p2", 106.5, 107.6, true), shown("p3", 110, 116.5),
          shown("p2", 116.5, 117.6, true)},
         {{100, 110}, {110, 120}},
         {}},
        {"rechecked: only deduced here, shown directly elsewhere",
         {shown("p3", 100, 120, true), shown("p3", 100, 120, true), shown("p3", 126, 127)},
         {{100, 110}, {110, 120}},
         {"Cleo"}},
        {"rechecked: only ever deduced",
         {shown("p3", 100, 120, true), shown("p3", 100, 120, true)},
         {{100, 110}, {110, 120}},
         {}},
    };
    for (const Row& row : rows) {
        std::vector<Interval> speaking = row.speaking;
        // Gives p1 an owner, spk-7, in every row.
        speaking.push_back(shown("p1", 300, 320));
        TranscriptDocument document;
        document.utterances.push_back(line("spk-7", 300, 320));
        // Carries the highest plain voice number, so numbering has to look at the lines as well as
        // the entries; the next voice is spk-13.
        document.utterances.push_back(line("spk-12", 400, 410)); // a voice without an entry
        for (auto [start, end] : row.voiceless)
            document.utterances.push_back(line(nullptr, start, end));
        // Identifiers other than "spk-" and a number must not steer the numbering, or spk-alone-20
        // would push the next voice to 21. The highest colour here is 4, so added voices start at
        // 5.
        document.speakers = {{"spk-7", SpeakerInfo{"Speaker 7", 4, {}, {}, {}}},
                             {"spk-alone-20", SpeakerInfo{"Speaker 20", 2, {}, {}, {}}},
                             {"spk-x", SpeakerInfo{"X", 1, {}, {}, {}}}};
        Summary summary = attribute(activity(speaking), document);

        EXPECT_EQ(summary.addedVoices, static_cast<std::int64_t>(row.added.size())) << row.name;
        for (std::size_t i = 0; i < row.added.size(); ++i) {
            std::string voice = "spk-" + std::to_string(13 + i);
            // Fatal, since at() below would throw for a missing voice.
            ASSERT_TRUE(document.speakers.contains(voice)) << row.name;
            const SpeakerInfo& info = document.speakers.at(voice);
            EXPECT_EQ(info, (SpeakerInfo{row.added[i], static_cast<std::int64_t>(5 + i), std::nullopt,
                                         row.added[i] == "Dana" ? "googleMeet" : "zoom", std::nullopt}))
                << row.name;
        }
        EXPECT_EQ(document.speakers.size(), 3 + row.added.size())
            << row.name; // spk-7 renamed, spk-12 without
        EXPECT_EQ(document.speakers.at("spk-7").name, "Anna") << row.name;

        // The voiceless lines all went to one voice (an added one, or Anna's), or all stayed.
        std::int64_t moved = 0;
        // The first two lines had voices from the start, so the count begins at the third.
        for (std::size_t i = 2; i < document.utterances.size(); ++i)
            moved += document.utterances[i].speaker.has_value();
        // Where the lines show p1, they go to the voice that already owns Anna, and lines move
        // without a voice being added.
        bool owned = row.speaking.front().participant == "p1";
        EXPECT_EQ(moved, row.added.empty() && !owned ? 0 : static_cast<std::int64_t>(row.voiceless.size()))
            << row.name;
        EXPECT_EQ(summary.movedLines, moved) << row.name;
        if (owned) {
            EXPECT_EQ(document.utterances.back().speaker, SpeakerID{"spk-7"}) << row.name;
        }
    }
}

// An entry goes when attribution takes the voice's last line away, not merely because the voice
// has no lines: spk-1 loses both of its lines and is dropped, while spk-5 had none to lose and
// stays.
TEST(MeetingAppAttributionTest, VoicesLeftWithoutLinesAreDropped) {
    SpeakerActivity meeting = activity({shown("p1", 100, 120), shown("p2", 200, 220), shown("p1", 300, 302),
                                        shown("p2", 310, 312), shown("p1", 400, 402), shown("p2", 410, 412)});
    TranscriptDocument document;
    document.utterances = {
        line("spk-3", 100, 120),
        line("spk-4", 200, 220),
        // spk-1 and spk-2 are split evenly between Anna and Ben, so neither is named, and both lose their
        // remote lines to the owners.
        line("spk-1", 300, 302),
        line("spk-1", 310, 312),
        line("spk-2", 400, 402),
        line("spk-2", 410, 412),
        line("spk-2", 500, 505, AudioSource::microphone),
    };
    for (const char* voice : {"spk-1", "spk-2", "spk-3", "spk-4", "spk-5"})
        document.speakers[voice] = SpeakerInfo{voice, 1, {}, {}, {}};
    Summary summary = attribute(meeting, document);

    EXPECT_EQ(voicesOf(document), (std::vector<std::optional<std::string>>{"spk-3", "spk-4", "spk-3", "spk-4",
                                                                           "spk-3", "spk-4", "spk-2"}));
    EXPECT_FALSE(document.speakers.contains("spk-1"));
    EXPECT_TRUE(document.speakers.contains("spk-2")); // still has its microphone line
    EXPECT_TRUE(document.speakers.contains("spk-5")); // never had a remote line
    // Reflects the state before the moves, as spk-1 and spk-2 have no remote line left afterwards.
    EXPECT_EQ(summary.voices, 4);
    EXPECT_EQ(summary.movedLines, 4);
}

// With nobody shown speaking, even the entry that spk-2 lacks is not filled in.
TEST(MeetingAppAttributionTest, NothingToAttributeLeavesTheDocumentAsItWas) {
    TranscriptDocument document;
    document.utterances = {line("spk-1", 100, 110), line("spk-2", 110, 130), line(nullptr, 130, 140),
                           line("you", 100, 110, AudioSource::microphone)};
    document.speakers["spk-1"] = SpeakerInfo{"Speaker 1", 1, {}, {}, {}};
    TranscriptDocument before = document;

    Summary summary = attribute(activity({}, {Span{100, 120}}), document);
    EXPECT_EQ(document, before);
    // The seen share covers all remote final lines, voiceless ones included: 20 of their 40 s fall
    // between 100 and 120.
    EXPECT_EQ(summary, (Summary{2, 0, 0, 0, 0.5, {}}));

    // Without remote final lines nothing is measured either.
    TranscriptDocument microphoneOnly;
    // The second line is remote but a draft, so the summary keeps its default values even though
    // p1 is shown over it.
    microphoneOnly.utterances = {line("you", 100, 110, AudioSource::microphone),
                                 line("spk-1", 100, 110, AudioSource::system, false)};
    before = microphoneOnly;
    EXPECT_EQ(attribute(activity({shown("p1", 100, 110)}), microphoneOnly), Summary{});
    EXPECT_EQ(microphoneOnly, before);
}

// Random meetings and transcripts: whatever the attribution decides, it touches nothing but the speakers of
// remote final lines and the speakers' entries, and every name it gives is a participant's.
TEST(MeetingAppAttributionTest, RandomMeetingsOnlyChangeRemoteSpeakersToParticipants) {
    // The engine gives the same numbers everywhere, but the standard leaves the algorithms of the
    // distributions open, so a failing round can be replayed by its number just with the same
    // standard library.
    std::mt19937 random(56);
    auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    auto chance = [&](double p) { return std::bernoulli_distribution(p)(random); };
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    // Blank and padded names are mixed in on purpose; the names expected later come from
    // participantNames(), not from this list.
    const char* const names[] = {"Anna", " Ben ", "", "  ", "Cleo\n", "Dana"};
    const char* const apps[] = {"zoom", "slack", "googleMeet", "noSuchApp"};
    const char* const voices[] = {"spk-1", "spk-2", "spk-3", "spk-10", "you", "spk-line-x"};

    std::int64_t named = 0, moved = 0, added = 0;
    for (int round = 0; round < 500; ++round) {
        SpeakerActivity meeting{.app = apps[pick(4)]};
        int people = 1 + pick(5);
        for (int i = 0; i < people; ++i) {
            std::optional<std::string> name;
            if (chance(0.85))
                name = names[pick(6)];
            // Ids are drawn with repeats, so two entries may share an id and another id may have
            // no entry at all.
            meeting.participants.push_back(
                Participant{"p" + std::to_string(1 + pick(people)), name, chance(0.15),
                            chance(0.2) ? std::optional<std::string>(apps[pick(4)]) : std::nullopt});
        }
        // Turns of speech one after another, sometimes overlapping, sometimes only deduced, now and then
        // without length; the lines mostly follow the turns, give or take a second.
        std::vector<Span> turns;
        for (double at = uniform(0, 5); at < 120; at += uniform(-1, 3)) {
            double end = at + (chance(0.05) ? uniform(-1, 0) : uniform(0.5, 15));
            // Drawing from people + 1 also yields an id past the last one, and so speech by
            // someone who is not among the participants.
            meeting.speaking.push_back(
                Interval{"p" + std::to_string(1 + pick(people + 1)), at, end,
                         chance(0.3) ? std::optional(chance(0.8)) : std::nullopt,
                         chance(0.1) ? std::optional<std::string>(apps[pick(4)]) : std::nullopt});
            turns.push_back(Span{at, end});
            // A turn that ends before it starts must not pull the clock back. The step of -1 to 3
            // s that follows then makes overlaps and pauses.
            at = std::max(at, end);
        }
        if (chance(0.7))
            meeting.seen.push_back(Span{0, 130});
        for (int i = pick(3); i > 0; --i) {
            // These spans may start before 0, overlap, or end before they start, so the seen time
            // also arrives unsorted and partly without length.
            double start = uniform(-10, 110);
            meeting.seen.push_back(Span{start, start + uniform(-5, 80)});
        }

        TranscriptDocument document;
        int lines = pick(30);
        for (int i = 0; i < lines; ++i) {
            double start = uniform(0, 130);
            // May lie before the start, which brings in lines without length.
            double end = start + uniform(-0.5, 12);
            if (!turns.empty() && chance(0.7)) {
                const Span& turn = turns[static_cast<std::size_t>(pick(static_cast<int>(turns.size())))];
                start = turn.start + uniform(-0.5, 1);
                end = turn.end + uniform(-1, 0.5);
            }
            // Braced initialisers are evaluated from left to right, so the random draws inside
            // keep a fixed order.
            Utterance made{UUID::random(), chance(0.7) ? AudioSource::system : AudioSource::microphone,
                           std::nullopt,   "line " + std::to_string(i),
                           start,          end,
                           chance(0.9)};
            if (chance(0.7))
                made.speaker = SpeakerID{voices[pick(6)]};
            document.utterances.push_back(std::move(made));
        }
        for (const char* voice : voices) {
            if (chance(0.6))
                document.speakers[voice] =
                    SpeakerInfo{voice, pick(6), std::nullopt, std::nullopt, chance(0.2)};
        }
        // Gives the document a generation of its own, so that the comparison below would notice a
        // change.
        document.generation = UUID::random();
        TranscriptDocument before = document;
        std::set<std::string> participantNames;
        for (const auto& [id, name] : meeting.participantNames())
            participantNames.insert(name);

        Summary summary = attribute(meeting, document);
        SCOPED_TRACE("round " + std::to_string(round));

        // Fatal, because the loop below walks both lists with one index.
        ASSERT_EQ(document.utterances.size(), before.utterances.size());
        EXPECT_EQ(document.generation, before.generation);
        EXPECT_EQ(document.correctedLines, before.correctedLines);
        std::int64_t changedLines = 0;
        for (std::size_t i = 0; i < document.utterances.size(); ++i) {
            const Utterance& now = document.utterances[i];
            Utterance was = before.utterances[i];
            EXPECT_EQ(now.id, was.id);
            EXPECT_EQ(now.source, was.source);
            EXPECT_EQ(now.text, was.text);
            EXPECT_EQ(now.start, was.start);
            EXPECT_EQ(now.end, was.end);
            EXPECT_EQ(now.isFinal, was.isFinal);
            // Microphone lines and drafts must keep their speaker. Skipping them here also keeps
            // them out of changedLines, which has to match movedLines.
            if (was.source == AudioSource::microphone || !was.isFinal) {
                EXPECT_EQ(now.speaker, was.speaker);
                continue;
            }
            if (now.speaker == was.speaker)
                continue;
            ++changedLines;
            // A moved line goes to a voice named after a participant.
            ASSERT_TRUE(now.speaker.has_value());
            ASSERT_TRUE(document.speakers.contains(now.speaker->rawValue));
            EXPECT_TRUE(participantNames.contains(document.speakers.at(now.speaker->rawValue).name));
        }
        EXPECT_EQ(changedLines, summary.movedLines);
        // Entries that were added or altered must carry a participant's name. Dropped entries do
        // not turn up in this walk, which goes over the new map.
        for (const auto& [voice, info] : document.speakers) {
            auto was = before.speakers.find(voice);
            if (was == before.speakers.end() || !(was->second == info)) {
                EXPECT_TRUE(participantNames.contains(info.name)) << voice << " named " << info.name;
            }
        }
        // A naming may belong to a voice that has no entry any more, so the name is checked just
        // where there is one.
        for (const auto& [voice, naming] : summary.namings)
            EXPECT_TRUE(!document.speakers.contains(voice.rawValue) ||
                        participantNames.contains(document.speakers.at(voice.rawValue).name));
        // Summed over all rounds, because a single round may well name, move or add nothing, and
        // the checks above would then pass without having tested much.
        named += summary.namedVoices;
        moved += summary.movedLines;
        added += summary.addedVoices;
    }
    // The rounds reach every road: voices named, lines moved and voices added.
    EXPECT_GT(named, 0);
    EXPECT_GT(moved, 0);
    EXPECT_GT(added, 0);
}

} // namespace
