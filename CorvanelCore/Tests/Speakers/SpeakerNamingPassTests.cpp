/*
 * Checks how names and line corrections reach the speakers of a new transcript from an earlier
 * one, from recognised voices and from a calendar event. `carryNames` and `carryCorrections` match
 * old and new by overlap in time, as ids differ between the two transcripts, while `applyNames`
 * goes by speaker id and `nameOtherPerson` by who spoke long enough. A name already in place is
 * kept, except that one the user typed earlier replaces one from an application.
 */
#include "CorvanelCore/Speakers/SpeakerNaming.h"

#include "CorvanelCore/Tests/Speakers/NamingFixtures.h"

#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// ---- Carrying names

TEST(CarryNamesTest, TheUsersOwnNameGoesFromYouToYouOnlyWhileTheNewOneIsDefault) {
    // The id `you` is matched directly, so no lines are needed. The name keeps its trailing blank,
    // unlike the names of other speakers, which are trimmed on the way. `Sam` below is not a
    // default name and therefore stays.
    TranscriptDocument previous = document({}, {{"you", named("Dana ", 0)}});
    auto pass = passOver(document({}, {{"you", named("You", 7)}}));
    SpeakerNaming::carryNames(previous, pass);
    EXPECT_EQ(pass.document.speakers.at("you"), named("Dana ", 7)) << "as written, with the new colour";

    auto kept = passOver(document({}, {{"you", named("Sam", 0)}}));
    SpeakerNaming::carryNames(previous, kept);
    EXPECT_EQ(nameOf(kept.document, "you"), "Sam");
}

struct OverlapCase {
    const char* what;
    double newEnd;       // the new speaker speaks 0..newEnd
    double previousEnd;  // the named old speaker spoke 0..previousEnd
    bool carried;
};

// Coverage is measured against the new speaker's speech: 5 of its 10 s is enough, 4.99 s is not.
// The old lines lie wholly inside the new ones, so measured against the old speech every row would
// pass. The colour stays the new speaker's 2.
TEST(CarryNamesTest, ANameGoesToTheNewSpeakerWhoseSystemSpeechItCoversByHalf) {
    const OverlapCase cases[] = {
        {"70 %", 10, 7, true},
        {"exactly half", 10, 5, true},
        {"just under half", 10, 4.99, false},
    };
    for (const OverlapCase& row : cases) {
        TranscriptDocument previous = document({line("live-1", 0, row.previousEnd)}, {{"live-1", named("  Anna\n", 4)}});
        auto pass = passOver(document({line("spk-1", 0, row.newEnd)}, {{"spk-1", named("Speaker 1", 2)}}));
        SpeakerNaming::carryNames(previous, pass);
        SpeakerInfo expected = row.carried ? named("Anna", 2) : named("Speaker 1", 2);
        EXPECT_EQ(pass.document.speakers.at("spk-1"), expected) << row.what;
    }
}

TEST(CarryNamesTest, TwoNamesMustBeToldApartByMoreThanAFiftiethOfASecond) {
    // `Anna` covers 3.0 of 6 s in both rows, exactly the half needed, so only the lead over `Bo`
    // decides: 3.0 − 2.96 = 0.04 s is too little, 3.0 − 2.94 = 0.06 s is enough. Without that lead
    // neither name is carried.
    for (auto [second, carried] : {std::pair{2.96, false}, std::pair{2.94, true}}) {
        TranscriptDocument previous = document({line("live-1", 0, 3.0), line("live-2", 3.0, 3.0 + second)},
                                               {{"live-1", named("Anna")}, {"live-2", named("Bo")}});
        auto pass = passOver(document({line("spk-1", 0, 6)}, {{"spk-1", named("Speaker 1")}}));
        SpeakerNaming::carryNames(previous, pass);
        EXPECT_EQ(nameOf(pass.document, "spk-1"), carried ? "Anna" : "Speaker 1") << second;
    }
}

TEST(CarryNamesTest, OnlyNamesTheUserTypedAreCarriedAndOnlyOverDefaultOrApplicationNames) {
    auto automatic = [](auto change) {
        SpeakerInfo info = named("Anna");
        change(info);
        return info;
    };
    const std::pair<const char*, SpeakerInfo> sources[] = {
        {"recognised", automatic([](SpeakerInfo& i) { i.recognized = true; })},
        {"meeting application", automatic([](SpeakerInfo& i) { i.meetingApp = "zoom"; })},
        {"calendar", automatic([](SpeakerInfo& i) { i.fromCalendar = true; })},
        {"default", named("Speaker 1")},
    };
    // The old speaker covers the new one fully, so only the origin of the name can hold it back.
    for (const auto& [what, info] : sources) {
        TranscriptDocument previous = document({line("live-1", 0, 10)}, {{"live-1", info}});
        auto pass = passOver(document({line("spk-1", 0, 10)}, {{"spk-1", named("Speaker 1")}}));
        SpeakerNaming::carryNames(previous, pass);
        EXPECT_EQ(nameOf(pass.document, "spk-1"), "Speaker 1") << what;
    }

    TranscriptDocument previous = document({line("live-1", 0, 10), line("live-2", 10, 20)},
                                           {{"live-1", named("Anna")}, {"live-2", named("Bo")}});
    SpeakerInfo fromApp = named("Annie");
    fromApp.meetingApp = "zoom";
    fromApp.fromCalendar = true;
    auto pass = passOver(document({line("spk-1", 0, 10), line("spk-2", 10, 20), line("spk-3", 0, 10, AudioSource::microphone)},
                                  {{"spk-1", fromApp}, {"spk-2", named("Robert")}, {"spk-3", named("Speaker 3")}}));
    SpeakerNaming::carryNames(previous, pass);
    // Equality with a plain `named("Anna")` also shows that `meetingApp` and `fromCalendar` are
    // both cleared. A mark left behind would make the typed name count as automatic the next time
    // names are carried.
    EXPECT_EQ(pass.document.speakers.at("spk-1"), named("Anna")) << "an application's name gives way";
    EXPECT_EQ(nameOf(pass.document, "spk-2"), "Robert") << "a name from elsewhere stays";
    EXPECT_EQ(nameOf(pass.document, "spk-3"), "Speaker 3") << "microphone lines count nowhere";
}

// `live-1` speaks for 2 s and `live-2` for 6 s, under names that differ only in case and blanks.
// The spelling comes from the one with 6 s, without its trailing blank.
TEST(CarryNamesTest, NamesThatFoldAlikeAreOnePersonWrittenAsTheLongerSpeakerWroteIt) {
    TranscriptDocument previous = document({line("live-1", 0, 2), line("live-2", 2, 8)},
                                           {{"live-1", named("anna")}, {"live-2", named("Anna ")}});
    auto pass = passOver(document({line("spk-1", 0, 8)}, {{"spk-1", named("Speaker 1")}}));
    SpeakerNaming::carryNames(previous, pass);
    EXPECT_EQ(nameOf(pass.document, "spk-1"), "Anna");
}

// ---- Applying recognised names

TEST(ApplyNamesTest, RecognisedNamesReplaceOnlyDefaultNames) {
    // `Guest` counts as a default name just like `Speaker 1` and gives way, while `Zoe` does not.
    // An id the transcript lacks, such as `spk-9`, is passed over and creates no speaker.
    auto pass = passOver(document({}, {{"spk-1", named("Speaker 1", 3)}, {"spk-2", named("Zoe")}, {"guest", named("Guest")}}));
    SpeakerNaming::applyNames({{SpeakerID{"spk-1"}, "Anna"}, {SpeakerID{"spk-2"}, "Bo"}, {SpeakerID{"guest"}, "Cy"},
                               {SpeakerID{"spk-9"}, "Nobody"}},
                              pass);
    SpeakerInfo anna = named("Anna", 3);
    anna.recognized = true;
    EXPECT_EQ(pass.document.speakers.at("spk-1"), anna);
    EXPECT_EQ(nameOf(pass.document, "spk-2"), "Zoe");
    EXPECT_EQ(nameOf(pass.document, "guest"), "Cy");
    EXPECT_FALSE(pass.document.speakers.contains("spk-9"));
}

// ---- Carrying line corrections

TranscriptDocument corrected(std::vector<Utterance> lines, std::map<std::string, SpeakerInfo> speakers,
                             std::map<std::string, SpeakerID> corrections) {
    // `correctedLines` maps a line's id, written as a string, to the speaker the line was
    // corrected to. It is optional, and a pass to which nothing was carried has none.
    TranscriptDocument made = document(std::move(lines), std::move(speakers));
    made.correctedLines = std::move(corrections);
    return made;
}

// A new line follows the correction when at least half of it is covered: 15 to 25 shares 5 of its
// 10 s with the old 10 to 20, but 15.01 to 25.01 shares only 4.99. It must also be final, on the
// same track and longer than zero.
TEST(CarryCorrectionsTest, ALineCoveredByHalfOnItsTrackFollowsTheCorrection) {
    Utterance old = line("spk-1", 10, 20);
    TranscriptDocument previous = corrected({old}, {{"spk-1", named("Speaker 1")}}, {{old.id.uuidString(), SpeakerID::you()}});
    struct Row {
        const char* what;
        Utterance line;
        bool moved;
    };
    const Row rows[] = {
        {"half covered", line("spk-2", 15, 25), true},
        {"just under half", line("spk-2", 15.01, 25.01), false},
        {"other track", line("spk-2", 10, 20, AudioSource::microphone), false},
        {"not final", line("spk-2", 10, 20, AudioSource::system, false), false},
        {"no length", line("spk-2", 12, 12), false},
    };
    for (const Row& row : rows) {
        auto pass = passOver(document({row.line}, {{"spk-2", named("Speaker 2", 2)}}));
        SpeakerNaming::carryCorrections(previous, pass, false);
        const Utterance& after = pass.document.utterances.front();
        EXPECT_EQ(after.speaker, row.moved ? SpeakerID::you() : SpeakerID{"spk-2"}) << row.what;
        if (row.moved) {
            EXPECT_EQ(pass.document.speakers.at("you"), named("You", 0)) << row.what;
            // The correction is recorded again under the new line's id. Without that, the next
            // pass would have nothing to carry, as it reads `correctedLines` from the transcript
            // before it.
            EXPECT_EQ(pass.document.correctedLines->at(after.id.uuidString()), SpeakerID::you()) << row.what;
        } else {
            EXPECT_FALSE(pass.document.correctedLines) << row.what;
        }
    }
}

// In a room the lines do not go to the id `you`. At first no voice is called "You", so one is made
// with an id of its own and colour 3, past the 1 and 2 in use. The room flag goes to
// `carryCorrections` apart from the meeting given to `passOver`, and the tests keep the two alike.
TEST(CarryCorrectionsTest, InARoomTheUserIsADiarizedVoiceCalledYou) {
    Utterance a = line("spk-1", 0, 10, AudioSource::microphone), b = line("spk-1", 20, 30, AudioSource::microphone);
    TranscriptDocument previous = corrected({a, b}, {}, {{a.id.uuidString(), SpeakerID::you()}, {b.id.uuidString(), SpeakerID::you()}});
    auto pass = passOver(document({line("spk-1", 0, 10, AudioSource::microphone), line("spk-2", 20, 30, AudioSource::microphone)},
                                  {{"spk-1", named("Speaker 1", 1)}, {"spk-2", named("Speaker 2", 2)}}),
                         meetingOf(true));
    SpeakerNaming::carryCorrections(previous, pass, true);
    const auto& lines = pass.document.utterances;
    ASSERT_TRUE(lines[0].speaker && lines[0].speaker->rawValue.starts_with("spk-line-"));
    EXPECT_EQ(lines[1].speaker, lines[0].speaker) << "the speaker made for the first line takes the next";
    EXPECT_EQ(pass.document.speakers.at(lines[0].speaker->rawValue), named("You", 3));

    // With a voice already called "You", the lines go to it.
    auto known = passOver(document({line("spk-1", 0, 10, AudioSource::microphone)}, {{"spk-1", named("you")}}), meetingOf(true));
    SpeakerNaming::carryCorrections(previous, known, true);
    EXPECT_EQ(known.document.utterances[0].speaker, SpeakerID{"spk-1"});
}

// `Bo` and `Anna` each cover 5 of the 10 s, so both reach half and tie. `Speaker 4` covers all 10
// s and would win if default names counted. The winner is looked up by folded name in the new
// transcript: ` anna ` was `spk-3` before and is `spk-8` now.
TEST(CarryCorrectionsTest, TheNameWithMostOverlapWinsAndTiesGoToTheFirstFoldedName) {
    Utterance toBo = line("spk-1", 0, 5), toAnna = line("spk-1", 5, 10), toDefault = line("spk-1", 0, 10);
    TranscriptDocument previous = corrected(
        {toBo, toAnna, toDefault},
        {{"spk-1", named("Speaker 1")}, {"spk-2", named("Bo")}, {"spk-3", named(" anna ")}, {"spk-4", named("Speaker 4")}},
        {{toBo.id.uuidString(), SpeakerID{"spk-2"}},
         {toAnna.id.uuidString(), SpeakerID{"spk-3"}},
         {toDefault.id.uuidString(), SpeakerID{"spk-4"}}});
    auto pass = passOver(document({line("spk-7", 0, 10)}, {{"spk-7", named("Speaker 7", 1)}, {"spk-8", named("Anna", 2)}}));
    SpeakerNaming::carryCorrections(previous, pass, false);
    EXPECT_EQ(pass.document.utterances[0].speaker, SpeakerID{"spk-8"}) << "anna sorts before bo; the default target counts nowhere";

    auto unchanged = passOver(pass.document);
    SpeakerNaming::carryCorrections(document({toBo}, {}), unchanged, false);
    // Comparing whole documents also shows that the corrections already held are not lost.
    EXPECT_EQ(unchanged.document, pass.document) << "a previous transcript without corrections";
}

// ---- Naming the calendar's other person

struct OtherPersonCase {
    const char* what;
    std::vector<Utterance> lines;
    std::map<std::string, SpeakerInfo> speakers;
    VoiceprintMap voiceprints;
    // `several` blocks naming outright, while `room` blocks it only as long as no speaker is
    // called "You".
    bool several = false;
    bool room = false;
    std::vector<RememberedVoice> remembered;
    std::optional<std::string> named; // the speaker that takes the name
};

TEST(NameOtherPersonTest, TheOneOtherSpeakerOfTenSecondsTakesTheEventsName) {
    // Distance here is 1 minus the product with axis 0, without scaling the vectors to length 1;
    // scaling would turn both into axis 0 and remove the difference. A distance of 0.585 passes as
    // the same voice, 0.605 does not.
    std::vector<float> near(4, 0), far(4, 0);
    near[0] = 0.415f; // distance 0.585 from axis 0
    far[0] = 0.395f;  // distance 0.605
    const std::map<std::string, SpeakerInfo> two{{"spk-1", named("Speaker 1", 4)}, {"spk-2", named("Speaker 2")}};
    // Exactly one other speaker may have 10 s, counted from final system lines or from the
    // voiceprint: 8 s of lines will do with 12 s of voice. The user does not count as the other
    // speaker, even when called "You" in full-width letters with 20 s of lines. A remembered
    // person with a matching name can block the naming: `Anna` is checked against the voice of
    // `Anna Berg`, but not against the user's own, so the last row passes with `far`.
    const OtherPersonCase cases[] = {
        {"one speaker of 10 s", {line("spk-1", 0, 10)}, two, {}, false, false, {}, "spk-1"},
        {"a second of 10 s", {line("spk-1", 0, 10), line("spk-2", 10, 20)}, two, {}, false, false, {}, {}},
        {"a second of 9.9 s", {line("spk-1", 0, 10), line("spk-2", 10, 19.9)}, two, {}, false, false, {}, "spk-1"},
        {"8 s of lines, 12 s of voice", {line("spk-1", 0, 8)}, two, {{SpeakerID{"spk-1"}, print(axis(0), 12)}}, false, false, {}, "spk-1"},
        {"lines that do not count",
         {line("spk-1", 0, 10, AudioSource::microphone), line("spk-1", 0, 10, AudioSource::system, false), line("you", 0, 30)},
         two, {}, false, false, {}, {}},
        {"already named", {line("spk-1", 0, 10)}, {{"spk-1", named("Zoe")}}, {}, false, false, {}, {}},
        {"several heard", {line("spk-1", 0, 10)}, two, {}, true, false, {}, {}},
        {"room without the user", {line("spk-1", 0, 10)}, two, {}, false, true, {}, {}},
        {"room with the user", {line("spk-1", 0, 10), line("spk-2", 10, 30)},
         {{"spk-1", named("Speaker 1", 4)}, {"spk-2", named("ＹＯＵ")}}, {}, false, true, {}, "spk-1"},
        {"a remembered namesake sounds different", {line("spk-1", 0, 10)}, two,
         {{SpeakerID{"spk-1"}, print(far)}}, false, false, {person("Anna Berg", axis(0))}, {}},
        {"a remembered namesake close enough", {line("spk-1", 0, 10)}, two,
         {{SpeakerID{"spk-1"}, print(near)}}, false, false, {person("Anna Berg", axis(0))}, "spk-1"},
        {"the user's own voice is never asked", {line("spk-1", 0, 10)}, two,
         {{SpeakerID{"spk-1"}, print(far)}}, false, false,
         {RememberedVoice{RememberedVoice::yourID(), "Anna", {}, {sample(axis(0))}, std::nullopt}}, "spk-1"},
    };
    for (const OtherPersonCase& row : cases) {
        TranscriptDocument doc = document(row.lines, row.speakers);
        bool result = SpeakerNaming::nameOtherPerson(" Anna", doc, row.voiceprints, row.several, row.remembered, row.room);
        EXPECT_EQ(result, row.named.has_value()) << row.what;
        if (row.named) {
            // Starting from the row's own entry means that colour 4 has to survive. The event's
            // name goes in as given, with its leading blank.
            SpeakerInfo expected = row.speakers.at(*row.named);
            expected.name = " Anna";
            expected.fromCalendar = true;
            EXPECT_EQ(doc.speakers.at(*row.named), expected) << row.what;
        } else {
            EXPECT_EQ(doc.speakers, row.speakers) << row.what;
        }
    }
}

} // namespace
