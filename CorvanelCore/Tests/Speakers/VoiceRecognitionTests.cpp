/*
 * Pins down how VoiceRecognition decides whose voice a voiceprint is, at and around its limits of
 * distance, speech length and sample count. The recognizer turns remembered voices into a function
 * from a voiceprint to a person or nothing, and names applies such judgement to the speakers of a
 * meeting. Other tests cover which samples may teach the user's voice, which speaker is probably
 * the owner, when two names agree, and how voices stored twice are joined. In doubt the expected
 * answer is no name, since a wrong one would be worse than none.
 */
#include "CorvanelCore/Speakers/VoiceRecognition.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace corvanel;

namespace {

const std::string current(Voiceprint::currentModel);

// Hand-made 4-dimensional voices: a remembered voice whose one sample is a basis vector has exactly that
// vector as its mean, so a voiceprint's distance to it is 1 minus one of its own elements.
std::vector<float> axis(int i) {
    std::vector<float> v(4, 0.0f);
    v[static_cast<std::size_t>(i)] = 1;
    return v;
}

Voiceprint print(std::vector<float> v, double speech = 10) {
    return Voiceprint{current, std::move(v), speech};
}

// Gives the voice exactly one sample, so speech, date and application apply to the whole voice.
// The date matters where two voices compete, and the application marks a name the user did not
// give.
RememberedVoice voice(std::string name, std::vector<float> v, double speech = 10, Date added = Date{100},
                      std::optional<std::string> app = {}, UUID id = UUID::random()) {
    RememberedVoice made{id, std::move(name), {}, {}, std::nullopt};
    made.samples.push_back(RememberedVoice::Sample{UUID::random(), SpeakerID::cluster(1),
                                                   print(std::move(v), speech), added, std::move(app)});
    return made;
}

RememberedVoice you(std::vector<float> v, double speech = 10) {
    return voice("You", std::move(v), speech, Date{100}, std::nullopt, RememberedVoice::yourID());
}

std::optional<std::string> recognisedName(const std::vector<RememberedVoice>& voices, const Voiceprint& v) {
    auto found = VoiceRecognition::recognizer(voices, VoiceRecognition::recognitionSpeech)(v);
    return found ? std::optional(found->name) : std::nullopt;
}

struct RecognitionCase {
    const char* what;
    std::vector<float> v;
    std::optional<std::string> expected;
};

TEST(VoiceRecognitionTest, ThresholdsInThirtyTwoBitFloat) {
    std::vector<RememberedVoice> voices{voice("Anna", axis(0)), voice("Bo", axis(1))};
    // The distance is 1 minus the dot product, without scaling to unit length; scaled, the first
    // two rows would both lie at 0. In single precision 1 - 0.64f equals 0.36f exactly, whereas
    // compared with a double 0.36 it would be slightly too far. The third row is 0.2 from Anna and
    // 0.29 from Bo, too close to call; the fourth is 0.2 and 0.31, which is clear enough.
    const RecognitionCase cases[] = {
        {"nearest exactly 0.36", {0.64f, 0, 0, 0}, "Anna"},
        {"nearest 0.361", {0.639f, 0, 0, 0}, std::nullopt},
        {"next person 0.09 farther", {0.8f, 0.71f, 0, 0}, std::nullopt},
        {"next person 0.11 farther", {0.8f, 0.69f, 0, 0}, "Anna"},
        {"nobody near", {0, 0, 1, 0}, std::nullopt},
    };
    for (const RecognitionCase& row : cases)
        EXPECT_EQ(recognisedName(voices, print(row.v)), row.expected) << row.what;

    EXPECT_EQ(recognisedName(voices, print({1, 0, 0, 0}, 2.9)), std::nullopt) << "too little speech";
    EXPECT_EQ(recognisedName(voices, Voiceprint{"other", axis(0), 10}), std::nullopt) << "another model";
    EXPECT_EQ(recognisedName(voices, print({1, 0, 0})), std::nullopt) << "another length";
}

TEST(VoiceRecognitionTest, TheUsersVoiceIsNeverTheAnswer) {
    EXPECT_EQ(recognisedName({}, print(axis(0))), std::nullopt);
    // The user's voice takes part in the comparison but is not given as an answer. In the next
    // case it lies 0.1 away and Anna 0.3, so the result is nobody, not the second best.
    EXPECT_EQ(recognisedName({you(axis(0))}, print(axis(0))), std::nullopt);
    // Anna is within reach, but the user's voice is nearer.
    EXPECT_EQ(recognisedName({you(axis(0)), voice("Anna", axis(1))}, print({0.9f, 0.7f, 0, 0})),
              std::nullopt);
    EXPECT_EQ(
        VoiceRecognition::names({{SpeakerID::cluster(1), print(axis(0))}}, {you(axis(0))}, false).size(), 0u);
}

TEST(VoiceRecognitionTest, OnePersonStoredTwiceAnswersWithTheNewerVoice) {
    // Means 0.1 apart: one person, so the nearness of the second copy is no reason to refuse.
    float x = 0.9f, y = std::sqrt(1 - 0.81f);
    // The voiceprint below is 0.2 from the old copy and about 0.13 from the new one. That gap of
    // 0.07 would be refused between two people. Here the copy with the later sample answers, even
    // when it is the farther one, as in the first check.
    std::vector<RememberedVoice> voices{voice("Anna (old)", axis(0), 10, Date{200}),
                                        voice("Anna (new)", {x, y, 0, 0}, 10, Date{100}),
                                        voice("Bo", axis(2))};
    // Nearer the copy with the older samples; the copy learned last answers.
    EXPECT_EQ(recognisedName(voices, print({0.8f, 0.35f, 0, 0})), "Anna (old)");
    voices[1].samples[0].added = Date{300};
    EXPECT_EQ(recognisedName(voices, print({0.8f, 0.35f, 0, 0})), "Anna (new)");
}

TEST(VoiceRecognitionTest, NamesOfAMeetingAndTheUserInARoom) {
    std::vector<RememberedVoice> voices{you(axis(0)), voice("Anna", axis(1)), voice("Bo", axis(2))};
    VoiceprintMap meeting{
        {SpeakerID::you(), print(axis(1))},                  // the microphone's owner is never named here
        {SpeakerID::cluster(1), print({0.65f, 0.5f, 0, 0})}, // 0.35 from the user, 0.50 from Anna
        {SpeakerID::cluster(2), print({0.65f, 0.6f, 0, 0})}, // 0.35 from the user, 0.40 from Anna
        {SpeakerID::cluster(3), print(axis(1))},
        {SpeakerID::cluster(4), print(axis(2), 2.9)},
        {SpeakerID::cluster(5), print(axis(2))},
    };
    // Cluster 1 leads by 0.15 and is named; cluster 2 leads by 0.05 and is not. Cluster 4 has Bo's
    // exact voice but 2.9 s of speech. The last argument admits the user as an answer, so in the
    // call below cluster 1 goes without a name and does not fall to Anna.
    std::map<SpeakerID, std::string> room = VoiceRecognition::names(meeting, voices, true);
    EXPECT_EQ(room, (std::map<SpeakerID, std::string>{{SpeakerID::cluster(1), "You"},
                                                      {SpeakerID::cluster(3), "Anna"},
                                                      {SpeakerID::cluster(5), "Bo"}}));
    EXPECT_EQ(VoiceRecognition::yourVoices(meeting, voices), std::set<SpeakerID>{SpeakerID::cluster(1)});

    std::map<SpeakerID, std::string> call = VoiceRecognition::names(meeting, voices, false);
    EXPECT_EQ(call, (std::map<SpeakerID, std::string>{{SpeakerID::cluster(3), "Anna"},
                                                      {SpeakerID::cluster(5), "Bo"}}));
    EXPECT_TRUE(VoiceRecognition::yourVoices(meeting, {voice("Anna", axis(1))}).empty());
}

TEST(VoiceRecognitionTest, AcceptsYourVoice) {
    auto yours = [](int meetings) {
        RememberedVoice made{RememberedVoice::yourID(), "You", {}, {}, std::nullopt};
        for (int i = 0; i < meetings; ++i)
            made.samples.push_back(RememberedVoice::Sample{UUID::random(), SpeakerID::you(),
                                                           print(axis(0), 30), Date{1}, std::nullopt});
        return made;
    };
    // 19.9 s is refused even for a perfect match with five known meetings, so the length of speech
    // is a condition of its own.
    EXPECT_FALSE(VoiceRecognition::acceptsYourVoice(print(axis(0), 19.9), yours(5)));
    EXPECT_TRUE(VoiceRecognition::acceptsYourVoice(print(axis(1), 20), std::nullopt));
    EXPECT_TRUE(VoiceRecognition::acceptsYourVoice(print(axis(1), 20), yours(2))) << "too little known yet";
    // From three meetings on the distance counts: 0.69 gives 0.31 and is refused, 0.7 gives 0.3
    // and passes. With fewer, even a voice at distance 1 is accepted.
    EXPECT_FALSE(VoiceRecognition::acceptsYourVoice(print({0.69f, 0, 0, 0}, 20), yours(3))) << "0.31 away";
    EXPECT_TRUE(VoiceRecognition::acceptsYourVoice(print({0.7f, 0, 0, 0}, 20), yours(3))) << "exactly 0.3";
    EXPECT_FALSE(VoiceRecognition::acceptsYourVoice(Voiceprint{"other", axis(0), 30}, yours(3)));

    // Only the microphone's samples say what the user sounds like.
    RememberedVoice borrowed = yours(3);
    // Once the samples belong to another speaker the voice counts as unknown, so a voiceprint at
    // distance 1 is accepted as if nothing had been learned.
    for (RememberedVoice::Sample& s : borrowed.samples)
        s.speaker = SpeakerID::cluster(2);
    EXPECT_TRUE(VoiceRecognition::acceptsYourVoice(print(axis(1), 20), borrowed));
}

TEST(VoiceRecognitionTest, LikelyOwnerIsTheVoiceOfNearlyEveryMeeting) {
    // Builds a meeting in which cluster i + 1 has the voice of axes[i] and at least 6 s of speech.
    // The microphone and the 5 s cluster 9 share axis(3) in each meeting. If either counted, that
    // voice would be found everywhere and upset the expected owners.
    auto meeting = [](std::vector<int> axes) {
        VoiceprintMap map{{SpeakerID::you(), print(axis(3), 60)}, {SpeakerID::cluster(9), print(axis(3), 5)}};
        for (std::size_t i = 0; i < axes.size(); ++i)
            map[SpeakerID::cluster(static_cast<std::int64_t>(i + 1))] = print(axis(axes[i]), 6 + double(i));
        return map;
    };
    using Owner = std::map<std::size_t, std::set<SpeakerID>>;
    EXPECT_EQ(VoiceRecognition::likelyOwner({meeting({0}), meeting({0})}), std::nullopt);

    // The owner in three of four meetings (0.75), the next voice in two (0.5).
    std::vector<VoiceprintMap> four{meeting({0, 1}), meeting({1, 0}), meeting({2}), meeting({0, 2})};
    // The voice is followed by sound and not by cluster number: axis 0 is cluster 2 in meeting 1.
    // Meeting 2 lacks it and so has no entry.
    EXPECT_EQ(
        VoiceRecognition::likelyOwner(four),
        (Owner{{0, {SpeakerID::cluster(1)}}, {1, {SpeakerID::cluster(2)}}, {3, {SpeakerID::cluster(1)}}}));

    // Axis 0 and axis 1 are each in three of four meetings. With no clear lead there is no owner,
    // although 0.75 was enough above.
    std::vector<VoiceprintMap> rivals{meeting({0, 1}), meeting({0, 1}), meeting({2, 1}), meeting({0})};
    EXPECT_EQ(VoiceRecognition::likelyOwner(rivals), std::nullopt);

    // A meeting with only short voices does not count: three meetings remain, the voice in all of them.
    std::vector<VoiceprintMap> withEmpty{meeting({0}), meeting({}), meeting({0}), meeting({0, 1})};
    EXPECT_EQ(
        VoiceRecognition::likelyOwner(withEmpty),
        (Owner{{0, {SpeakerID::cluster(1)}}, {2, {SpeakerID::cluster(1)}}, {3, {SpeakerID::cluster(1)}}}));
}

TEST(VoiceRecognitionTest, PersonYouNamed) {
    RememberedVoice anna = voice("Anna Lee", axis(0), 10, Date{100}, "zoom");
    std::vector<RememberedVoice> voices{anna, voice("Bo", axis(1))};
    EXPECT_EQ(VoiceRecognition::personYouNamed(print(axis(0)), "Anna", voices), std::nullopt)
        << "the meeting application named that voice";
    // A renaming date makes the name the user's own, although the sample still comes from the
    // application. Then Anna, typed for a voice that matches, finds Anna Lee. The full name in
    // other case brings nothing new and finds nobody, and neither does Bob or a strange voice.
    voices[0].renamed = Date{5};
    EXPECT_EQ(VoiceRecognition::personYouNamed(print(axis(0)), "Anna", voices), voices[0]);
    EXPECT_EQ(VoiceRecognition::personYouNamed(print(axis(0)), " ANNA LEE ", voices), std::nullopt);
    EXPECT_EQ(VoiceRecognition::personYouNamed(print(axis(0)), "Bob", voices), std::nullopt);
    EXPECT_EQ(VoiceRecognition::personYouNamed(print(axis(2)), "Anna", voices), std::nullopt);
}

struct WordCase {
    const char* a;
    const char* b;
    bool mayBe;
};

TEST(VoiceRecognitionTest, NameWordTests) {
    // Whole words are compared, in any order and regardless of case and punctuation, and one
    // name's words must all occur in the other. So Ann does not fit Anna, and an empty name fits
    // nothing.
    const WordCase cases[] = {
        {"Anna", "Anna-Lena Müller", true},
        {"anna lena", "Anna-Lena Müller", true},
        {"MÜLLER", "Anna Müller", true},
        {"Anna", "Ann", false},
        {"", "Anna", false},
        {"Anna", "", false},
        {"Anna Lee", "Lee, Anna", true},
        {"Anna Lee", "Anna Kim", false},
    };
    for (const WordCase& row : cases) {
        EXPECT_EQ(VoiceRecognition::mayBe(row.a, row.b), row.mayBe) << row.a << " / " << row.b;
        EXPECT_EQ(VoiceRecognition::mayBe(row.b, row.a), row.mayBe) << row.b << " / " << row.a;
    }
    // Anna fits through the second alias. The empty alias must not count as a match: otherwise the
    // dash, which has no words, or the Kim with an empty alias below would agree with this voice.
    RememberedVoice lee{UUID::random(), "Dr. Lee", {"", "Anna Lee"}, {}, std::nullopt};
    EXPECT_TRUE(VoiceRecognition::mayBe("Anna", lee));
    EXPECT_FALSE(VoiceRecognition::mayBe(" - ", lee));
    EXPECT_FALSE(VoiceRecognition::mayBe("Kim", lee));
    EXPECT_TRUE(
        VoiceRecognition::namesAgree(lee, RememberedVoice{UUID::random(), "anna", {}, {}, std::nullopt}));
    EXPECT_FALSE(
        VoiceRecognition::namesAgree(lee, RememberedVoice{UUID::random(), "Kim", {""}, {}, std::nullopt}));
}

TEST(VoiceRecognitionTest, MergedJoinsOnePersonOnly) {
    float x = 0.7f, y = std::sqrt(1 - 0.49f); // 0.3 from axis 0
    std::vector<float> near{x, y, 0, 0};

    auto names = [](const std::vector<RememberedVoice>& voices) {
        std::vector<std::string> found;
        for (const RememberedVoice& v : voices)
            found.push_back(v.name);
        return found;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names(VoiceRecognition::merged({voice("Anna", axis(0), 12), voice("Anna Lee", near, 12)})),
              Names{"Anna Lee"})
        << "0.3 apart with agreeing names";
    EXPECT_EQ(names(VoiceRecognition::merged({voice("Anna", axis(0), 12), voice("Bo", near, 12)})),
              (Names{"Anna", "Bo"}));
    EXPECT_EQ(names(VoiceRecognition::merged({voice("Anna", axis(0), 12), voice("Anna", axis(0), 11)})),
              (Names{"Anna", "Anna"}))
        << "11 s of speech is too little to judge";
    // The user's voice is not joined with another person, even at distance 0 with 30 s on both
    // sides.
    EXPECT_EQ(names(VoiceRecognition::merged({you(axis(0), 30), voice("Anna", axis(0), 30)})),
              (Names{"You", "Anna"}));

    // Means 0.1 apart are one person whatever the names; the rest keep their order.
    float cx = 0.9f, cy = std::sqrt(1 - 0.81f);
    std::vector<RememberedVoice> three{voice("Anna", axis(0), 20, Date{1}, "zoom"), voice("Bo", axis(2), 20),
                                       voice("Annie K", {cx, cy, 0, 0}, 20, Date{2}),
                                       voice("Cy", axis(3), 20)};
    // Annie K has the later sample and no application behind it, so it gives the id and the name,
    // and Anna becomes an alias. The joined voice stands where the first of the two stood, ahead
    // of Bo.
    std::vector<RememberedVoice> joined = VoiceRecognition::merged(three);
    EXPECT_EQ(names(joined), (Names{"Annie K", "Bo", "Cy"}));
    EXPECT_EQ(joined[0].id, three[2].id);
    EXPECT_EQ(joined[0].aliases, Names{"Anna"});
    EXPECT_EQ(joined[0].samples.size(), 2u);
}

TEST(VoiceRecognitionTest, MergeVoiceKeepsTheBetterKnownVoice) {
    RememberedVoice confirmed = voice("Anna", axis(0), 10, Date{10});
    confirmed.samples[0].meetingApp.reset();
    confirmed.aliases = {"ÁNNA", "Annie"};
    RememberedVoice fromApp = voice("Anna Lee (Zoom)", axis(0), 10, Date{50}, "zoom");
    fromApp.aliases = {"annie", "A. Lee"};
    // Both orders must give the same result, because the voice not named by an application wins
    // even with the older sample. ÁNNA folds to Anna and is dropped. The losing name goes in
    // before its own aliases, of which annie is already taken.
    for (const auto& [a, b] : {std::pair{confirmed, fromApp}, std::pair{fromApp, confirmed}}) {
        RememberedVoice merged = VoiceRecognition::mergeVoice(a, b);
        EXPECT_EQ(merged.id, confirmed.id);
        EXPECT_EQ(merged.name, "Anna");
        // An alias that folds like the name or like an alias already taken is left out.
        EXPECT_EQ(merged.aliases, (std::vector<std::string>{"Annie", "Anna Lee (Zoom)", "A. Lee"}));
        EXPECT_EQ(merged.samples.size(), 2u);
        EXPECT_EQ(merged.samples[0].added, Date{10});
    }

    RememberedVoice first = voice("Kim", axis(1), 10, Date{5}, "zoom");
    RememberedVoice second = voice("Lee", axis(1), 10, Date{5}, "zoom");
    // Application, date and now the meeting are the same for both, so nothing but the order of the
    // arguments is left to decide.
    second.samples[0].meetingID = first.samples[0].meetingID;
    EXPECT_EQ(VoiceRecognition::mergeVoice(first, second).id, first.id) << "equal ranks keep the first";
    EXPECT_EQ(VoiceRecognition::mergeVoice(second, first).id, second.id);

    RememberedVoice many = voice("Kim", axis(1), 10, Date{0});
    RememberedVoice more = voice("Kim", axis(1), 10, Date{0});
    many.samples.clear();
    more.samples.clear();
    // The dates interleave, even ones in one voice and odd ones in the other, so the thirty
    // samples run from 0 to 29. Keeping 10 to 29 shows that the newest survive, sorted by date and
    // drawn from both voices.
    for (int i = 0; i < 15; ++i) {
        many.samples.push_back(voice("", axis(1), 10, Date{double(2 * i)}).samples[0]);
        more.samples.push_back(voice("", axis(1), 10, Date{double(2 * i + 1)}).samples[0]);
    }
    RememberedVoice kept = VoiceRecognition::mergeVoice(many, more);
    ASSERT_EQ(kept.samples.size(), VoiceRecognition::samplesPerVoice);
    EXPECT_EQ(kept.samples.front().added, Date{10});
    EXPECT_EQ(kept.samples.back().added, Date{29});
}

} // namespace
