#include "CorvanelCore/Speakers/SpeakerActivity.h"

#include <gtest/gtest.h>

using namespace corvanel;

namespace {

using Participant = SpeakerActivity::Participant;
using Interval = SpeakerActivity::Interval;
using Span = SpeakerActivity::Span;

SpeakerActivity everyField() {
    return SpeakerActivity{
        .app = "zoom",
        .participants = {Participant{"p1", "Anna", false, std::nullopt},
                         Participant{"p2", std::nullopt, false, "googleMeet"}},
        .speaking = {Interval{"p1", 1.5, 4.25, std::nullopt, std::nullopt},
                     Interval{"p2", 5, 6.1, true, "googleMeet"}},
        .seen = {Span{0, 60}},
        .selfMuted = std::vector<Span>{Span{10, 12.5}},
    };
}

TEST(SpeakerActivityTest, FileFormRoundTripsWithExactKeys) {
    SpeakerActivity activity = everyField();
    EXPECT_EQ(activity.version, 1);
    EXPECT_EQ(activity.encoded(),
              R"({"version":1,"app":"zoom","participants":[{"id":"p1","name":"Anna","isSelf":false},)"
              R"({"id":"p2","isSelf":false,"app":"googleMeet"}],"speaking":[{"participant":"p1","start":1.5,)"
              R"("end":4.25},{"participant":"p2","start":5,"end":6.1,"inferred":true,"app":"googleMeet"}],)"
              R"("seen":[{"start":0,"end":60}],"selfMuted":[{"start":10,"end":12.5}]})");
    EXPECT_EQ(SpeakerActivity::decoded(activity.encoded()), activity);

    // Absent and empty mute lists stay apart.
    activity.selfMuted.reset();
    EXPECT_EQ(activity.encoded().find("selfMuted"), std::string::npos);
    EXPECT_EQ(SpeakerActivity::decoded(activity.encoded()), activity);
    activity.selfMuted.emplace();
    EXPECT_NE(activity.encoded().find(R"("selfMuted":[])"), std::string::npos);
    EXPECT_EQ(SpeakerActivity::decoded(activity.encoded()), activity);

    // A false "inferred" is kept as false rather than read as absent.
    SpeakerActivity decoded = SpeakerActivity::decoded(
        R"({"version":7,"app":"zoom","participants":[],"speaking":[{"participant":"p1","start":0,"end":1,)"
        R"("inferred":false,"name":null,"extra":1}],"seen":[]})");
    EXPECT_EQ(decoded.version, 7);
    EXPECT_EQ(decoded.speaking.at(0).inferred, false);
    EXPECT_NE(decoded.encoded().find(R"("inferred":false)"), std::string::npos);
}

TEST(SpeakerActivityTest, MissingRequiredKeysDoNotDecode) {
    const char* documents[] = {
        R"({"version":1,"app":"zoom","participants":[],"speaking":[]})",             // no "seen"
        R"({"version":1,"app":"zoom","participants":[],"speaking":[],"seen":null})", // null
        R"({"version":1.5,"app":"zoom","participants":[],"speaking":[],"seen":[]})", // not an integer
        R"({"version":1,"participants":[],"speaking":[],"seen":[]})",
        R"({"version":1,"app":"zoom","participants":[{"id":"p1"}],"speaking":[],"seen":[]})",
        R"({"version":1,"app":"zoom","participants":[],"speaking":[{"participant":"p1","start":0}],"seen":[]})",
        R"({"version":1,"app":"zoom","participants":[],"speaking":[],"seen":[{"start":"0","end":1}]})",
        R"([1])",
        R"({"version":1,)",
    };
    for (const char* document : documents)
        EXPECT_THROW(SpeakerActivity::decoded(document), DecodingError) << document;
}

TEST(SpeakerActivityTest, ShiftingMovesClampsAndDrops) {
    SpeakerActivity activity{
        .app = "zoom",
        .participants = {Participant{"a", "A", false, std::nullopt}},
        .speaking = {Interval{"a", 4, 12, true, std::nullopt},
                     Interval{"a", 3, 9, std::nullopt, std::nullopt},
                     Interval{"a", 20, 25, std::nullopt, std::nullopt}},
        .seen = {Span{5, 30}},
        .selfMuted = std::vector<Span>{Span{1, 8}},
    };
    SpeakerActivity shifted = activity.shifted(-10);
    EXPECT_EQ(shifted.speaking, (std::vector<Interval>{Interval{"a", 0, 2, true, std::nullopt},
                                                       Interval{"a", 10, 15, std::nullopt, std::nullopt}}));
    EXPECT_EQ(shifted.seen, (std::vector<Span>{Span{0, 20}}));
    // A present mute list stays present when nothing of it is left.
    ASSERT_TRUE(shifted.selfMuted.has_value());
    EXPECT_TRUE(shifted.selfMuted->empty());
    EXPECT_EQ(shifted.participants, activity.participants);
    EXPECT_EQ(activity.shifted(2.5).speaking.front(), (Interval{"a", 6.5, 14.5, true, std::nullopt}));
}

TEST(SpeakerActivityTest, WithoutSelfRenumbersTheOthers) {
    SpeakerActivity activity{
        .app = "zoom",
        .participants = {Participant{"u", "Me", true, std::nullopt},
                         Participant{"a", "Ann", false, std::nullopt}, Participant{"b", "Bo", false, "teams"},
                         Participant{"a", "Ann B", false, std::nullopt}},
        .speaking = {Interval{"u", 0, 1, std::nullopt, std::nullopt}, Interval{"a", 1, 2, true, std::nullopt},
                     Interval{"x", 2, 3, std::nullopt, std::nullopt},
                     Interval{"b", 3, 4, std::nullopt, "teams"}},
        .seen = {Span{0, 10}},
        .selfMuted = std::vector<Span>{Span{0, 1}},
    };
    SpeakerActivity without = activity.withoutSelf();
    EXPECT_EQ(without.participants,
              (std::vector<Participant>{Participant{"p1", "Ann", false, std::nullopt},
                                        Participant{"p2", "Bo", false, "teams"},
                                        Participant{"p3", "Ann B", false, std::nullopt}}));
    // The second entry under "a" numbers its intervals; the user's and unknown intervals go.
    EXPECT_EQ(without.speaking, (std::vector<Interval>{Interval{"p3", 1, 2, true, std::nullopt},
                                                       Interval{"p2", 3, 4, std::nullopt, "teams"}}));
    EXPECT_EQ(without.seen, activity.seen);
    EXPECT_EQ(without.selfMuted, activity.selfMuted);

    // The stored form keeps the user, numbered with the others.
    SpeakerActivity keyed = activity.withParticipantKeys();
    EXPECT_EQ(keyed.participants.front(), (Participant{"p1", "Me", true, std::nullopt}));
    EXPECT_EQ(keyed.speaking, (std::vector<Interval>{Interval{"p1", 0, 1, std::nullopt, std::nullopt},
                                                     Interval{"p4", 1, 2, true, std::nullopt},
                                                     Interval{"p3", 3, 4, std::nullopt, "teams"}}));

    SpeakerActivity marked = activity.markingSelf("b").withoutSelf();
    EXPECT_EQ(marked.participants.size(), 2u);

    SpeakerActivity alone{.app = "zoom",
                          .participants = {Participant{"u", "Me", true, std::nullopt}},
                          .speaking = {Interval{"u", 0, 1, std::nullopt, std::nullopt}},
                          .seen = {Span{0, 5}},
                          .selfMuted = std::vector<Span>{Span{1, 2}}};
    SpeakerActivity empty = alone.withoutSelf();
    EXPECT_TRUE(empty.participants.empty());
    EXPECT_TRUE(empty.speaking.empty());
    EXPECT_EQ(empty.seen, alone.seen);
    EXPECT_EQ(empty.selfMuted, alone.selfMuted);
}

TEST(SpeakerActivityTest, AppsAndSpeakingTimes) {
    SpeakerActivity none{.app = "zoom"};
    EXPECT_EQ(none.apps(), std::vector<std::string>{"zoom"});
    SpeakerActivity two{
        .app = "zoom",
        .participants = {Participant{"a", "A", false, std::nullopt},
                         Participant{"b", "B", false, "googleMeet"}},
        .speaking = {Interval{"c", 0, 1, std::nullopt, "teams"}},
    };
    EXPECT_EQ(two.apps(), (std::vector<std::string>{"zoom", "googleMeet", "teams"}));

    SpeakerActivity people{
        .app = "zoom",
        .participants = {Participant{"u", "Me", true, std::nullopt},
                         Participant{"j1", "José", false, std::nullopt},
                         Participant{"q", "Quiet", false, std::nullopt},
                         Participant{"n", std::nullopt, false, {}}, Participant{"e", "", false, std::nullopt},
                         Participant{"j2", "JOSE", false, std::nullopt},
                         Participant{"k", "Kim", false, std::nullopt}},
        .speaking = {Interval{"j1", 0, 30, std::nullopt, std::nullopt},
                     Interval{"j2", 30, 70, std::nullopt, {}},
                     Interval{"u", 0, 100, std::nullopt, std::nullopt},
                     Interval{"n", 0, 100, std::nullopt, {}},
                     Interval{"k", 5, 10, std::nullopt, std::nullopt},
                     Interval{"k", 12, 10, std::nullopt, {}}},
    };
    // JOSE spoke longer than José and stands for both; Kim's backwards interval counts negative (3 s);
    // the user and the nameless never appear.
    EXPECT_EQ(people.speakingTimes(), (std::vector<std::string>{"JOSE", "Kim", "Quiet"}));
}

TEST(SpeakerActivityTest, WithoutNonPeopleGoesById) {
    SpeakerActivity activity{
        .app = "zoom",
        .participants = {Participant{"a", "Anna", false, std::nullopt},
                         Participant{"o", "Otter Notetaker", false, std::nullopt},
                         Participant{"n", std::nullopt, false, std::nullopt},
                         Participant{"f", "Fiona", false, std::nullopt},
                         Participant{"f", "Fireflies Notetaker", false, std::nullopt},
                         Participant{"s", "Anna (Presentation)", false, std::nullopt}},
        .speaking = {Interval{"a", 0, 1, {}, {}}, Interval{"o", 1, 2, {}, {}}, Interval{"n", 2, 3, {}, {}},
                     Interval{"f", 3, 4, {}, {}}, Interval{"a", 4, 5, {}, {}}, Interval{"s", 5, 6, {}, {}}},
        .seen = {Span{0, 9}},
        .selfMuted = std::vector<Span>{Span{1, 2}},
    };
    SpeakerActivity cleaned = activity.withoutNonPeople();
    EXPECT_EQ(cleaned.participants,
              (std::vector<Participant>{activity.participants[0], activity.participants[2]}));
    EXPECT_EQ(cleaned.speaking,
              (std::vector<Interval>{activity.speaking[0], activity.speaking[2], activity.speaking[4]}));
    EXPECT_EQ(cleaned.seen, activity.seen);
    EXPECT_EQ(cleaned.selfMuted, activity.selfMuted);

    SpeakerActivity people = cleaned;
    EXPECT_EQ(people.withoutNonPeople(), people);
}

} // namespace
