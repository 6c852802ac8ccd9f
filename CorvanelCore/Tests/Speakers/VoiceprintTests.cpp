/*
 * Checks the numbers and JSON forms a remembered voice rests on: distance and weighted averaging
 * of voiceprints, conversion of float samples to 16-bit integers, name folding, and the questions
 * asked over a voice's samples. Two builders supply plausible defaults, so a test spells out just
 * the values its expectation depends on. Samples wrap voiceprints, so the later tests on
 * signatures and files lean on the averaging and float writing checked earlier. The tests share no
 * changing state and can run in any order.
 */
#include "CorvanelCore/Model/SpeakerSegment.h"
#include "CorvanelCore/Speakers/PCM16.h"
#include "CorvanelCore/Speakers/RememberedVoice.h"
#include "CorvanelCore/Speakers/Voiceprint.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace corvanel;

namespace {

const std::string currentModelName(Voiceprint::currentModel);

Voiceprint voiceprintOf(std::vector<float> vector, double speech = 10, std::string model = currentModelName) {
    return Voiceprint{std::move(model), std::move(vector), speech};
}

// Default arguments are evaluated at each call, so samples built without a meeting land in
// different random meetings. Tests that count meetings must pass the ID themselves. Leaving out
// the app stands for a voice the user named.
RememberedVoice::Sample sample(std::vector<float> vector, double speech, std::optional<std::string> app = {},
                               Date added = Date{1000}, UUID meeting = UUID::random()) {
    return RememberedVoice::Sample{meeting, SpeakerID::cluster(1), voiceprintOf(std::move(vector), speech),
                                   added, std::move(app)};
}

TEST(VoiceprintTest, DistanceIsOnlyBetweenComparableVoiceprints) {
    EXPECT_EQ(voiceprintOf({1, 0}).distance(voiceprintOf({1, 0})), 0.0f);
    EXPECT_EQ(voiceprintOf({1, 0}).distance(voiceprintOf({-1, 0})), 2.0f);
    // The distance is 1 minus the dot product of unit vectors, so it runs from 0 (same direction)
    // to 2 (opposite). Here the product is 1 * 0.6 + 0 * 0.8 = 0.6.
    EXPECT_EQ(voiceprintOf({1, 0}).distance(voiceprintOf({0.6f, 0.8f})), 1.0f - 0.6f);
    // Vectors from different models share no space, so even identical numbers give no distance.
    EXPECT_EQ(voiceprintOf({1, 0}).distance(voiceprintOf({1, 0}, 10, "other-model")), std::nullopt);
    EXPECT_EQ(voiceprintOf({}).distance(voiceprintOf({})), std::nullopt);
    // 256 values of 0.0625 make a unit vector, since 256 * 0.0625² = 1. Unequal lengths must give
    // no distance, not one worked out over the shared 192 values.
    EXPECT_EQ(voiceprintOf(std::vector<float>(256, 0.0625f))
                  .distance(voiceprintOf(std::vector<float>(192, 0.0625f))),
              std::nullopt);
}

TEST(VoiceprintTest, AverageWeighsUnitVectorsBySpeech) {
    EXPECT_EQ(Voiceprint::average({}, currentModelName), std::nullopt);
    std::vector<float> v{3, 4};
    // Speech is the weight, so a piece with zero seconds leaves nothing to average, just like an
    // empty list.
    std::vector<Voiceprint::Piece> silent{{v, 0}};
    EXPECT_EQ(Voiceprint::average(silent, currentModelName), std::nullopt);

    std::vector<Voiceprint::Piece> one{{v, 4}};
    std::optional<Voiceprint> normalised = Voiceprint::average(one, "m");
    ASSERT_TRUE(normalised);
    EXPECT_EQ(normalised->model, "m");
    // (3, 4) has length 5, so it becomes (0.6, 0.8). Even a single piece is scaled to unit length.
    EXPECT_FLOAT_EQ(normalised->vector[0], 0.6f);
    EXPECT_FLOAT_EQ(normalised->vector[1], 0.8f);
    EXPECT_EQ(normalised->speech, 4);

    std::vector<float> a{1, 0}, b{0, 2}, nan{std::numeric_limits<float>::quiet_NaN(), 0}, longer{1, 0, 0},
        zero{0, 0};
    std::vector<float> empty;
    // The empty piece stands first, so the expected vector length cannot simply come from the
    // first piece. b has length 2 to show that pieces are scaled before weighting: it adds (0, 1),
    // not (0, 2).
    std::vector<Voiceprint::Piece> mixed{{empty, 5}, {a, 9}, {nan, 50}, {longer, 50}, {zero, 50}, {b, 1}};
    std::optional<Voiceprint> mean = Voiceprint::average(mixed, currentModelName);
    ASSERT_TRUE(mean);
    // (9a + b/|b|) normalised; the NaN, longer and zero pieces count no seconds.
    float length = std::sqrt(81.0f + 1.0f);
    EXPECT_FLOAT_EQ(mean->vector[0], 9 / length);
    EXPECT_FLOAT_EQ(mean->vector[1], 1 / length);
    // 9 seconds from a and 1 from b. The empty piece's 5 seconds are left out too.
    EXPECT_EQ(mean->speech, 10);

    std::vector<float> opposite{-1, 0};
    // 2 * (1, 0) + 2 * (-1, 0) is the zero vector, which has no direction and cannot be
    // normalised.
    std::vector<Voiceprint::Piece> cancelling{{a, 2}, {opposite, 2}};
    EXPECT_EQ(Voiceprint::average(cancelling, currentModelName), std::nullopt);
}

TEST(VoiceprintTest, FileFormKeepsFloatsShortAndExact) {
    Voiceprint voiceprint = voiceprintOf({0.1f, -0.333333343f, 1e-8f, 1.0f}, 12.5);
    std::string text = JsonWriter::compact(voiceprint.json());
    // Each float is written with the fewest digits that read back as the same 32-bit value.
    // Written as a double, 0.1f would come out as 0.10000000149011612.
    EXPECT_EQ(text, R"({"model":"redimnet2-b3","vector":[0.1,-0.33333334,1e-08,1],"speech":12.5})");
    EXPECT_EQ(Voiceprint::fromJson(JsonObject::parse(text)), voiceprint);

    VoiceprintMap map{{SpeakerID::you(), voiceprint}, {SpeakerID::cluster(2), voiceprintOf({1, 0}, 3)}};
    EXPECT_EQ(voiceprintsFromJson(JsonObject::parse(JsonWriter::compact(voiceprintsJson(map)))), map);

    const char* broken[] = {
        R"({"model":"m","vector":[1]})",
        R"({"model":"m","vector":[1,"2"],"speech":1})",
        R"({"model":"m","vector":[1e300],"speech":1})", // no 32-bit float holds it
        R"({"vector":[1],"speech":1})",
    };
    for (const char* document : broken)
        EXPECT_THROW(Voiceprint::fromJson(JsonObject::parse(document)), DecodingError) << document;
    // JSON has no form for infinity, so writing fails instead of producing a file that cannot be
    // read back.
    EXPECT_THROW(JsonWriter::compact(voiceprintOf({std::numeric_limits<float>::infinity()}).json()),
                 EncodingError);
}

TEST(VoiceprintTest, Quantize) {
    const float source[] = {0.5f, 9, 1.5f, 9, -2.0f, 9, 1.0f, 9, -1.0f, 9, 0.0f, 9, std::nanf(""), 9};
    std::int16_t out[7] = {1, 1, 1, 1, 1, 1, 1};
    // A stride of 2 takes one channel of interleaved samples. The 9s belong to the other channel
    // and would show up as 32767 if they were read.
    PCM16::quantize(source, 2, 7, out);
    // 0.5 * 32768 = 16384. 1.0 would give 32768, one more than 16 bits hold, so it stops at 32767,
    // while -1.0 fits exactly. NaN becomes silence.
    EXPECT_EQ(std::vector<std::int16_t>(out, out + 7),
              (std::vector<std::int16_t>{16384, 32767, -32768, 32767, -32768, 0, 0}));
    std::int16_t untouched = 5;
    // A count of zero or less must not write to the output.
    PCM16::quantize(source, 1, 0, &untouched);
    PCM16::quantize(source, 1, -3, &untouched);
    EXPECT_EQ(untouched, 5);
}

TEST(VoiceprintTest, SpeakerSegmentJson) {
    SpeakerSegment segment{SpeakerID::cluster(3), 1.25, 7};
    EXPECT_EQ(SpeakerSegment::fromJson(JsonObject::parse(JsonWriter::compact(segment.json()))), segment);
    EXPECT_THROW(SpeakerSegment::fromJson(JsonObject::parse(R"({"speaker":"spk-1","start":1})")),
                 DecodingError);
}

TEST(RememberedVoiceTest, NamesFoldWithoutCaseDiacriticsWidthOrEdges) {
    // The last two use full-width letters and Unicode spaces (ideographic and no-break), which
    // trimming ASCII whitespace alone would miss.
    const char* alike[] = {"Anna", "ANNA", "Ánna", "Ａｎｎａ", "Anna ", " \tanna\n", "\u3000Anna\u00A0"};
    for (const char* name : alike)
        EXPECT_EQ(RememberedVoice::key(name), RememberedVoice::key("anna")) << name;
    EXPECT_NE(RememberedVoice::key("Anna"), RememberedVoice::key("Ana"));
    EXPECT_EQ(RememberedVoice::key("  JOSÉ Müller\n"), "jose muller");

    // Words are folded like keys and split at punctuation as well as spaces. Neighbouring
    // separators such as ", " yield no empty words.
    EXPECT_EQ(nameWords("Anna-Lena  Müller, Jr."), (std::set<std::string>{"anna", "lena", "muller", "jr"}));
    EXPECT_TRUE(nameWords(" -- ").empty());
}

TEST(RememberedVoiceTest, TheUsersOwnVoice) {
    EXPECT_EQ(RememberedVoice::yourID().uuidString(), "5E1F5E1F-0000-4000-8000-000000000001");
    RememberedVoice you{RememberedVoice::yourID(), " you ", {}, {}, std::nullopt};
    EXPECT_TRUE(you.isYou());
    // " you " folds to the placeholder name, so it does not count as a name the user chose.
    EXPECT_EQ(you.chosenName(), std::nullopt);
    EXPECT_FALSE(you.isKept());
    you.name = "ＹＯＵ";
    EXPECT_FALSE(you.isKept());
    you.aliases = {"Sam"};
    EXPECT_TRUE(you.isKept());
    you.aliases.clear();
    you.name = " Sam ";
    // The chosen name comes back as typed. Trimming and folding serve the comparison alone.
    EXPECT_EQ(you.chosenName(), " Sam ");
    EXPECT_TRUE(you.isKept());

    RememberedVoice other{UUID::random(), "Sam", {"Samuel"}, {}, Date{5}};
    EXPECT_FALSE(other.isYou());
    EXPECT_EQ(other.chosenName(), std::nullopt);
    // For another person, a name, an alias and a rename date are not enough to be kept; it takes a
    // sample.
    EXPECT_FALSE(other.isKept());
    other.samples.push_back(sample({1, 0}, 8));
    EXPECT_TRUE(other.isKept());
}

TEST(RememberedVoiceTest, QueriesOverSamples) {
    UUID m1 = UUID::random(), m2 = UUID::random(), m3 = UUID::random();
    RememberedVoice voice{UUID::random(), "Anna Lee", {"Annie"}, {}, std::nullopt};
    voice.samples = {sample({1, 0}, 5, "zoom", Date{10}, m1), sample({1, 0}, 5, "zoom", Date{30}, m1),
                     sample({1, 0}, 5, "teams", Date{20}, m2), sample({1, 0}, 5, "zoom", Date{40}, m3),
                     sample({1, 0}, 5, "teams", Date{50}, m3)};
    EXPECT_EQ(voice.meetingCount(), 3);
    EXPECT_EQ(voice.meetingIDs(), (std::set<UUID>{m1, m2, m3}));
    EXPECT_FALSE(voice.isNamedByUser());
    EXPECT_EQ(voice.confirmedAt(), std::nullopt);
    // zoom has three of the five samples and teams two. The newest sample, at 50, is from teams,
    // so recency does not decide.
    EXPECT_EQ(voice.namingApp(), "zoom");
    EXPECT_EQ(voice.latestSample(), Date{50});
    EXPECT_TRUE(voice.isKnown(" annie "));
    EXPECT_TRUE(voice.isKnown("ANNA LEE"));
    // The whole name or a whole alias must match after folding; a first name alone is not enough.
    EXPECT_FALSE(voice.isKnown("Anna"));

    RememberedVoice confirmed = voice;
    confirmed.samples.push_back(sample({1, 0}, 5, std::nullopt, Date{25}));
    EXPECT_TRUE(confirmed.isNamedByUser());
    EXPECT_EQ(confirmed.namingApp(), std::nullopt);
    // The sample without an app counts as the user's confirmation. Its date is returned although
    // app-named samples are newer.
    EXPECT_EQ(confirmed.confirmedAt(), Date{25});
    confirmed.renamed = Date{70};
    EXPECT_EQ(confirmed.confirmedAt(), Date{70});

    RememberedVoice renamed = voice;
    renamed.renamed = Date{3};
    EXPECT_TRUE(renamed.isNamedByUser());
    EXPECT_EQ(renamed.namingApp(), std::nullopt);
    EXPECT_EQ(renamed.confirmedAt(), Date{3});
}

TEST(RememberedVoiceTest, SignatureUsesTheCurrentModelOnly) {
    RememberedVoice voice{UUID::random(), "Bo", {}, {}, std::nullopt};
    voice.samples = {sample({0, 1}, 4)};
    // With 100 seconds against 4, this older model's vector would dominate the signature if it
    // were mixed in.
    voice.samples.push_back(RememberedVoice::Sample{UUID::random(), SpeakerID::cluster(1),
                                                    voiceprintOf({1, 0}, 100, "old"), Date{1}, std::nullopt});
    std::optional<Voiceprint> signature = voice.signature();
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->model, currentModelName);
    EXPECT_EQ(signature->vector, (std::vector<float>{0, 1}));
    EXPECT_EQ(signature->speech, 4);
    voice.samples.erase(voice.samples.begin());
    // One sample is left, but from another model, so there is no signature.
    EXPECT_EQ(voice.signature(), std::nullopt);
}

TEST(RememberedVoiceTest, FileFormInBothDateForms) {
    RememberedVoice voice{UUID::random(), "Anna", {"Annie"}, {}, *Date::fromISO8601("2025-03-04T09:05:00Z")};
    voice.samples = {sample({0.5f, 0.25f}, 7.5, "zoom", *Date::fromISO8601("2025-03-01T10:00:00Z")),
                     sample({1, 0}, 3, std::nullopt, *Date::fromISO8601("2025-03-02T10:00:00Z"))};
    std::string text = JsonWriter::compact(voice.json());
    EXPECT_NE(text.find(R"("renamed":"2025-03-04T09:05:00Z")"), std::string::npos);
    EXPECT_NE(text.find(R"("added":"2025-03-01T10:00:00Z","meetingApp":"zoom")"), std::string::npos);
    EXPECT_EQ(RememberedVoice::fromJson(JsonObject::parse(text)), voice);

    JsonValue seconds = voice.json(JsonDateForm::secondsSinceReferenceDate);
    EXPECT_TRUE(seconds["renamed"].is_number());
    EXPECT_TRUE(seconds["samples"][0]["added"].is_number());
    // The reader has to be given the date form the file was written in.
    EXPECT_EQ(RememberedVoice::fromJson(seconds, "voice", JsonDateForm::secondsSinceReferenceDate), voice);

    // Optional keys are left out, and read as absent when missing.
    RememberedVoice plain = voice;
    plain.renamed.reset();
    plain.samples[0].meetingApp.reset();
    text = JsonWriter::compact(plain.json());
    EXPECT_EQ(text.find("renamed"), std::string::npos);
    EXPECT_EQ(text.find("meetingApp"), std::string::npos);
    EXPECT_EQ(RememberedVoice::fromJson(JsonObject::parse(text)), plain);

    JsonValue withoutAliases = plain.json();
    withoutAliases.erase("aliases");
    // Aliases are required, unlike the optional keys above: a voice without any still writes the
    // key.
    EXPECT_THROW(RememberedVoice::fromJson(withoutAliases), DecodingError);
    JsonValue badSample = plain.json();
    badSample["samples"][0].erase("added");
    EXPECT_THROW(RememberedVoice::fromJson(badSample), DecodingError);
}

} // namespace
