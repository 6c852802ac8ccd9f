#include "CorvanelCore/Speakers/MicrophoneAlone.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvanel {
namespace {

// A unit vector at cosine distance `distance` from the first axis, leaning towards axis `towards` (of 8).
Voiceprint at(float distance, std::size_t towards, std::string model = std::string(Voiceprint::currentModel)) {
    std::vector<float> v(8, 0.0f);
    v[0] = 1 - distance;
    v[towards] = std::sqrt(1 - v[0] * v[0]);
    return Voiceprint{std::move(model), std::move(v), 10};
}
const Voiceprint tailVoice = at(0, 1);

Utterance spokenLine(std::optional<std::string> speaker, double start, double end) {
    Utterance made{UUID::random(), AudioSource::system, std::nullopt, "words", start, end, true};
    if (speaker)
        made.speaker = SpeakerID{*speaker};
    return made;
}

TEST(MicrophoneAlone, StartsThirtySecondsBeforeTheMicrophoneEnds) {
    EXPECT_EQ(MicrophoneAlone::start(100, 70), std::optional(70.0));
    EXPECT_EQ(MicrophoneAlone::start(99.9, 70), std::nullopt);

    using Span = SpeakerActivity::Span;
    const std::vector<Span> spans = {{60, 80}, {70, 75}, {10, 20}};
    EXPECT_EQ(MicrophoneAlone::before(70.0, spans), (std::vector<Span>{{60, 70}, {10, 20}}));
    EXPECT_EQ(MicrophoneAlone::before(std::nullopt, spans), spans);
}

TEST(MicrophoneAlone, DecidesEachVoiceByItsDistances) {
    const SpeakerID v{"spk-1"}, call1{"spk-1"}, call2{"spk-2"};
    struct Case {
        const char* name;
        std::vector<Voiceprint> yours;
        VoiceprintMap call;
        MicrophoneAlone::Voices expected;
    };
    const std::vector<Case> cases = {
        {"near the user, nearer the call", {at(0.35f, 2)}, {{call1, at(0.30f, 3)}}, {}},
        {"near the user, the call hardly farther", {at(0.2f, 2)}, {{call1, at(0.25f, 3)}}, {}},
        {"the user's alone", {at(0.2f, 2)}, {}, {{v}, {}, {{v, at(0.2f, 2).distance(tailVoice).value()}}}},
        {"the call's, well below the user", {at(0.5f, 2)}, {{call1, at(0.3f, 3)}},
         {{}, {{v, call1}}, {{v, at(0.3f, 3).distance(tailVoice).value()}}}},
        {"no usable distance to the user, runner-up too close",
         {at(0.1f, 2, "other-model")},
         {{call1, at(0.30f, 3)}, {call2, at(0.35f, 4)}},
         {}},
        {"no usable distance to the user, clear lead",
         {at(0.1f, 2, "other-model")},
         {{call1, at(0.30f, 3)}, {call2, at(0.41f, 4)}},
         {{}, {{v, call1}}, {{v, at(0.30f, 3).distance(tailVoice).value()}}}},
        {"no voiceprint of the user, one voice unlike the call", {}, {{call1, at(0.6f, 3)}}, {{v}, {}, {}}},
        {"no voiceprint of the user, one voice of the call", {}, {{call1, at(0.2f, 3)}},
         {{}, {{v, call1}}, {{v, at(0.2f, 3).distance(tailVoice).value()}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MicrophoneAlone::voices({{v, tailVoice}}, c.yours, c.call), c.expected) << c.name;
}

TEST(MicrophoneAlone, TheSingleVoiceRuleNeedsOneVoiceAndNoVoiceprintOfTheUser) {
    const VoiceprintMap two = {{SpeakerID{"spk-1"}, tailVoice}, {SpeakerID{"spk-2"}, at(0.9f, 2)}};
    EXPECT_EQ(MicrophoneAlone::voices(two, {}, {}), MicrophoneAlone::Voices{});
    const VoiceprintMap one = {{SpeakerID{"spk-1"}, tailVoice}};
    EXPECT_EQ(MicrophoneAlone::voices(one, {at(0.9f, 2)}, {}), MicrophoneAlone::Voices{});
}

TEST(MicrophoneAlone, GivesTheLinesToTheUserTheCallOrNewVoices) {
    MicrophoneAlone::Voices voices;
    voices.yours = {SpeakerID{"spk-1"}};
    voices.known = {{SpeakerID{"spk-2"}, SpeakerID{"spk-7"}}};
    const Voiceprint mine = at(0, 1), called = at(0, 2), stranger = at(0, 3);
    const VoiceprintMap prints = {
        {SpeakerID{"spk-1"}, mine}, {SpeakerID{"spk-2"}, called}, {SpeakerID{"spk-12"}, stranger}};
    const std::vector<Utterance> tail = {spokenLine("spk-1", 70, 72),      spokenLine("spk-12", 72, 75),
                                         spokenLine("spk-2", 75, 78),      spokenLine("spk-12", 78, 78),
                                         spokenLine(std::nullopt, 79, 80), spokenLine("spk-12", 80, 82)};

    const MicrophoneAlone::Lines result = MicrophoneAlone::lines(tail, voices, prints);

    ASSERT_EQ(result.microphone.size(), 1u);
    EXPECT_EQ(result.microphone[0].id, tail[0].id);
    EXPECT_EQ(result.microphone[0].source, AudioSource::microphone);
    EXPECT_EQ(result.microphone[0].speaker, SpeakerID::you());
    ASSERT_EQ(result.system.size(), 5u);
    for (std::size_t i = 0; i < result.system.size(); ++i) {
        EXPECT_EQ(result.system[i].id, tail[i + 1].id);
        EXPECT_EQ(result.system[i].source, AudioSource::system);
        EXPECT_EQ(result.system[i].speaker, std::nullopt);
        EXPECT_EQ(result.system[i].text, "words");
    }
    // The line without length and the line without a speaker get no segment.
    EXPECT_EQ(result.segments, (std::vector<SpeakerSegment>{{SpeakerID{"spk-alone-12"}, 72, 75},
                                                            {SpeakerID{"spk-7"}, 75, 78},
                                                            {SpeakerID{"spk-alone-12"}, 80, 82}}));
    EXPECT_EQ(result.voiceprints, (VoiceprintMap{{SpeakerID{"spk-alone-12"}, stranger}}));
}

TEST(MicrophoneAlone, NamesANewVoiceByTheLastPieceOfItsIdentifier) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"spk-3", "spk-alone-3"}, {"spk-3-", "spk-alone-3"}, {"voice", "spk-alone-voice"}, {"-", "spk-alone-?"}};
    for (const auto& [speaker, expected] : cases) {
        const MicrophoneAlone::Lines result = MicrophoneAlone::lines({spokenLine(speaker, 1, 2)}, {}, {});
        ASSERT_EQ(result.segments.size(), 1u) << speaker;
        EXPECT_EQ(result.segments[0].speaker.rawValue, expected) << speaker;
    }
}

} // namespace
} // namespace corvanel
