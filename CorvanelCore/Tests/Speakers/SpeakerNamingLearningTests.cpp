/*
 * Checks the list of remembered voices as it is built up and corrected: which speakers of a
 * meeting teach a voice, which person a new sample is filed under, and what tidying throws away.
 * `learnVoices` returns the list, while `fileSample`, `updateRemembered` and
 * `learnYourVoiceFromRooms` change the one they are given. Samples carry their meeting's id, which
 * ties what was learned to the meeting that taught it.
 */
#include "CorvanelCore/Speakers/SpeakerNaming.h"

#include "CorvanelCore/Tests/Speakers/NamingFixtures.h"

#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

const Date now{5000};

// The pass is made with the same `read` list that learning starts from. The default argument
// `meetingOf()` runs anew on each call, so a test that compares meeting ids or teaches twice
// passes in its own `Meeting`.
std::vector<RememberedVoice> learned(const TranscriptDocument& doc, const VoiceprintMap& voiceprints,
                                     std::vector<RememberedVoice> read = {}, const Meeting& meeting = meetingOf(),
                                     std::set<SpeakerID> firmly = {}) {
    auto pass = passOver(doc, meeting, voiceprints, read);
    return SpeakerNaming::learnVoices(read, meeting, pass, voiceprints, firmly, now);
}

// A voice is learned from a name that is no default and did not come from recognition or the
// calendar, given 6.0 s of speech. A name from an application counts only when the speaker is in
// `firmly`, as the last two rows show with the same 30 s.
TEST(LearnVoicesTest, OnlyNamesTheUserGaveWithSixSecondsOfVoiceAreLearned) {
    auto with = [](auto change) {
        SpeakerInfo info = named("Anna");
        change(info);
        return info;
    };
    struct Row {
        const char* what;
        SpeakerInfo info;
        double speech;
        bool firmly;
        bool learns;
    };
    const Row rows[] = {
        {"typed, 6.0 s", named("Anna"), 6.0, false, true},
        {"typed, 5.9 s", named("Anna"), 5.9, false, false},
        {"default name", named("Speaker 1"), 30, false, false},
        {"recognised", with([](SpeakerInfo& i) { i.recognized = true; }), 30, false, false},
        {"calendar", with([](SpeakerInfo& i) { i.fromCalendar = true; }), 30, false, false},
        {"application, not firm", with([](SpeakerInfo& i) { i.meetingApp = "zoom"; }), 30, false, false},
        {"application, firm", with([](SpeakerInfo& i) { i.meetingApp = "zoom"; }), 30, true, true},
    };
    for (const Row& row : rows) {
        Meeting meeting = meetingOf();
        std::set<SpeakerID> firmly;
        if (row.firmly)
            firmly.insert(SpeakerID{"spk-1"});
        // The transcript has no lines, so the seconds of speech can only come from the voiceprint.
        auto voices = learned(document({}, {{"spk-1", row.info}}), {{SpeakerID{"spk-1"}, print(axis(0), row.speech)}}, {},
                              meeting, firmly);
        ASSERT_EQ(voices.size(), row.learns ? 1u : 0u) << row.what;
        if (row.learns) {
            EXPECT_EQ(voices[0].name, "Anna") << row.what;
            EXPECT_EQ(voices[0].samples[0],
                      (RememberedVoice::Sample{meeting.id, SpeakerID{"spk-1"}, print(axis(0), row.speech), now, row.info.meetingApp}))
                << row.what;
        }
    }
}

TEST(LearnVoicesTest, NamingAMeetingAgainReplacesWhatItTaught) {
    Meeting meeting = meetingOf();
    TranscriptDocument doc = document({}, {{"spk-1", named("Anna")}});
    VoiceprintMap voiceprints{{SpeakerID{"spk-1"}, print(axis(0))}};
    auto once = SpeakerNaming::tidyRemembered(learned(doc, voiceprints, {}, meeting));
    // This run starts from a list that already holds the meeting's sample. Appending without
    // replacing would leave two samples and count one conversation twice.
    auto twice = learned(doc, voiceprints, once, meeting);
    ASSERT_EQ(twice.size(), 1u);
    EXPECT_EQ(twice[0].samples.size(), 1u);

    // Once the speaker is no longer named, the voice it alone taught goes at tidying.
    auto renamed = learned(document({}, {{"spk-1", named("Speaker 1")}}), voiceprints, once, meeting);
    EXPECT_TRUE(SpeakerNaming::tidyRemembered(renamed).empty());
}

// The user's own voice has a higher floor than the 6 s of a named speaker: 20 s is learned, 19.9 s
// is not. It needs no entry among the transcript's speakers, and a room recording teaches nothing
// even with 20 s.
TEST(LearnVoicesTest, TheMicrophoneJoinsTheUsersVoiceInCallsOnly) {
    VoiceprintMap voiceprints{{SpeakerID::you(), print(axis(0), 20)}};
    auto call = learned(document({}, {}), voiceprints);
    ASSERT_EQ(call.size(), 1u);
    EXPECT_TRUE(call[0].isYou());
    EXPECT_EQ(call[0].samples[0].speaker, SpeakerID::you());

    EXPECT_TRUE(learned(document({}, {}), voiceprints, {}, meetingOf(true)).empty());
    EXPECT_TRUE(learned(document({}, {}), {{SpeakerID::you(), print(axis(0), 19.9)}}).empty()) << "too short to judge";
}

TEST(FileSampleTest, ANameFindsItsVoiceByNameAliasOrApplicationForm) {
    RememberedVoice anna = person("Anna Berg", axis(0), {"Annie"});
    anna.renamed = Date{50};
    std::vector<RememberedVoice> base{anna};

    struct Row {
        const char* what;
        std::string name;
        std::vector<float> voice;
        std::optional<std::string> app;
        bool joinsAnna;
        std::vector<std::string> aliases;
    };
    // Anna's mean lies on axis 0, so the distance is 1 minus the first component: 1 − 0.66 = 0.34
    // is close enough for an alias, 1 − 0.65 = 0.35 is not.
    std::vector<float> aliasNear{0.66f, 0.75f, 0, 0}; // 0.34 from Anna's mean
    std::vector<float> aliasFar{0.65f, 0.76f, 0, 0};  // 0.35
    // The full name joins whatever the voice, here the unlike `axis(3)`; an alias also needs a
    // close voice. `Anna` is neither at first: coming from zoom it joins the matching voice and
    // becomes an alias, but typed by the user it starts a separate person even though the voice is
    // the same.
    const Row rows[] = {
        {"the name in another case", " anna berg", axis(3), {}, true, {"Annie"}},
        {"an alias, voice close", "annie", aliasNear, {}, true, {"Annie"}},
        {"an alias, voice not close enough", "Annie", aliasFar, {}, false, {"Annie"}},
        {"an application's first name for her voice", "Anna", axis(0), "zoom", true, {"Annie", "Anna"}},
        {"the same first name typed by the user", "Anna", axis(0), {}, false, {"Annie"}},
    };
    for (const Row& row : rows) {
        std::vector<RememberedVoice> voices = base;
        SpeakerNaming::fileSample(sample(row.voice, UUID::random(), SpeakerID{"spk-2"}, now, row.app), row.name, voices);
        EXPECT_EQ(voices.size(), row.joinsAnna ? 1u : 2u) << row.what;
        EXPECT_EQ(voices[0].samples.size(), row.joinsAnna ? 2u : 1u) << row.what;
        EXPECT_EQ(voices[0].aliases, row.aliases) << row.what;
        if (!row.joinsAnna) {
            EXPECT_EQ(voices[1].name, row.name) << row.what;
        }
    }
}

TEST(FileSampleTest, YouGoesToTheUsersVoiceAndAFullVoiceDropsItsFirstSample) {
    std::vector<RememberedVoice> voices;
    SpeakerNaming::fileSample(sample(axis(0)), " YOU ", voices);
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_TRUE(voices[0].isYou());
    EXPECT_EQ(voices[0].name, "You");

    RememberedVoice full = person("Bo", axis(1));
    for (int i = 1; i < 20; ++i)
        full.samples.push_back(sample(axis(1), UUID::random(), SpeakerID{"spk-1"}, Date{100.0 + i}));
    UUID second = full.samples[1].meetingID;
    std::vector<RememberedVoice> list{full};
    // A voice holds at most 20 samples, so the new one goes to the back and the front one is
    // dropped. Its date of 10 lies before the 101 to 119 set above, which in a list sorted by date
    // would put it ahead of those.
    SpeakerNaming::fileSample(sample(axis(1), UUID::random(), SpeakerID{"spk-1"}, Date{10}), "Bo", list);
    ASSERT_EQ(list[0].samples.size(), 20u);
    EXPECT_EQ(list[0].samples.front().meetingID, second);
    EXPECT_EQ(list[0].samples.back().added, Date{10}) << "list order, not date order";
}

// A voice without samples is dropped unless it is the user's and has a name other than the
// default: `Dana` is kept, ` you ` is not, whatever its blanks and case. Dates go down to the
// whole second below, also under zero: −0.5 becomes −1, where cutting off the fraction would give
// 0.
TEST(TidyRememberedTest, DropsVoicesNotWorthKeepingAndFloorsDates) {
    RememberedVoice anna = person("Anna", axis(0));
    anna.samples[0].added = Date{36000.7};
    anna.renamed = Date{-0.5};
    RememberedVoice empty{UUID::random(), "Gone", {}, {}, std::nullopt};
    RememberedVoice you{RememberedVoice::yourID(), "Dana", {}, {}, std::nullopt};
    RememberedVoice defaultYou{RememberedVoice::yourID(), " you ", {}, {}, std::nullopt};
    auto tidy = SpeakerNaming::tidyRemembered({anna, empty, you});
    ASSERT_EQ(tidy.size(), 2u);
    EXPECT_EQ(tidy[0].samples[0].added, Date{36000});
    EXPECT_EQ(tidy[0].renamed, Date{-1});
    EXPECT_TRUE(tidy[1].isYou());
    EXPECT_TRUE(SpeakerNaming::tidyRemembered({defaultYou}).empty());
}

// The remembered full name replaces the application's short form, which is kept as an alias.
// Comparing whole `SpeakerInfo` values also checks that `meetingApp` is cleared and colour 2
// stays. The second call returns true without touching `voices`, so true can mean that the
// transcript alone changed.
TEST(UpdateRememberedTest, AUserConfirmedNameWinsOverTheApplicationsForm) {
    RememberedVoice anna = person("Anna Berg", axis(0));
    SpeakerInfo shown = named("Anna", 2);
    shown.meetingApp = "zoom";
    TranscriptDocument doc = document({}, {{"spk-1", shown}});
    std::vector<RememberedVoice> voices{anna};
    EXPECT_TRUE(SpeakerNaming::updateRemembered(doc, {{SpeakerID{"spk-1"}, print(axis(0))}}, voices));
    SpeakerInfo expected = named("Anna Berg", 2);
    expected.recognized = true;
    EXPECT_EQ(doc.speakers.at("spk-1"), expected);
    EXPECT_EQ(voices[0].aliases, std::vector<std::string>{"Anna"});

    // Already an alias: only the speaker changes.
    TranscriptDocument again = document({}, {{"spk-1", shown}});
    EXPECT_TRUE(SpeakerNaming::updateRemembered(again, {{SpeakerID{"spk-1"}, print(axis(0))}}, voices));
    EXPECT_EQ(voices[0].aliases, std::vector<std::string>{"Anna"});

    // A person only applications named does not win.
    std::vector<RememberedVoice> unconfirmed{person("Anna Berg", axis(0), {}, "teams")};
    TranscriptDocument kept = document({}, {{"spk-1", shown}});
    EXPECT_FALSE(SpeakerNaming::updateRemembered(kept, {{SpeakerID{"spk-1"}, print(axis(0))}}, unconfirmed));
    EXPECT_EQ(kept.speakers.at("spk-1"), shown);
}

// Speaker ids do not carry over between recordings: the shared voice is `spk-1`, `spk-3` and
// `spk-2` here and is found by its print. `axis(1)` and `axis(2)` occur in one recording each and
// are not taken. Samples come out by creation time, 100, 200, 300, although `rooms` starts with
// 300.
TEST(LearnYourVoiceFromRoomsTest, TheVoiceInEveryRoomRecordingIsTheUsers) {
    auto room = [](double created, VoiceprintMap prints) {
        Meeting meeting = meetingOf(true);
        meeting.createdAt = Date{created};
        return SpeakerNaming::RoomRecording{meeting, std::move(prints)};
    };
    std::vector<SpeakerNaming::RoomRecording> rooms{
        room(300, {{SpeakerID{"spk-1"}, print(axis(0), 30)}, {SpeakerID{"spk-2"}, print(axis(1), 8)}}),
        room(100, {{SpeakerID{"spk-3"}, print(axis(0), 12)}, {SpeakerID{"spk-1"}, print(axis(2), 9)}}),
    };
    Meeting current = meetingOf(true);
    current.createdAt = Date{200};
    VoiceprintMap voiceprints{{SpeakerID{"spk-2"}, print(axis(0), 7)}};

    std::vector<RememberedVoice> voices;
    ASSERT_TRUE(SpeakerNaming::learnYourVoiceFromRooms(rooms, voiceprints, current, voices));
    ASSERT_EQ(voices.size(), 1u);
    ASSERT_TRUE(voices[0].isYou());
    const auto& samples = voices[0].samples;
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0].meetingID, rooms[1].first.id);
    EXPECT_EQ(samples[0].speaker, SpeakerID{"spk-3"});
    EXPECT_EQ(samples[1].meetingID, current.id);
    EXPECT_EQ(samples[1].added, Date{200});
    EXPECT_EQ(samples[2].meetingID, rooms[0].first.id);

    std::vector<RememberedVoice> none;
    // The current recording counts towards the total, so one earlier room makes two, which is too
    // few, and the list stays as it was.
    EXPECT_FALSE(SpeakerNaming::learnYourVoiceFromRooms({rooms[0]}, voiceprints, current, none)) << "two recordings";
    EXPECT_TRUE(none.empty());
}

} // namespace
