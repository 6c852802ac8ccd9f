#include "CorvanelKit/Diarization/LiveVoiceIdentifier.h"

#include "CorvanelKit/Diarization/ReDimNet.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "CorvanelKit/Tests/Diarization/LiveVoiceVectors.h"
#include "CorvanelKit/Tests/Echo/GeneratedCall.h"
#include "CorvanelKit/Tests/Inference/NumpyFixtures.h"

#include <gtest/gtest.h>
#include <thread>

namespace corvanel {
namespace {

using test::at;
using test::voiceAxis;
using test::line;
using Answer = LiveVoiceIdentifier::Answer;
using Line = LiveVoices::Line;
constexpr auto microphone = AudioSource::microphone;
constexpr auto systemTrack = AudioSource::system;

std::optional<std::int64_t> voiceOf(const std::optional<Answer>& answer) {
    EXPECT_TRUE(answer) << "the line was not judged";
    return answer ? answer->voice : std::nullopt;
}

TEST(LiveVoiceIdentifier, SharesNumbersAcrossTheTracksInOrderOfFirstReport) {
    test::ScriptedEmbedder embedder;
    for (int key = 1; key <= 5; ++key)
        embedder.say(float(key), voiceAxis(std::size_t(key - 1)));
    LiveVoiceIdentifier identifier({}, embedder.source());

    EXPECT_EQ(voiceOf(identifier.identify(line(1, 4), microphone, 0, 4)), 1);
    EXPECT_EQ(voiceOf(identifier.identify(line(2, 4), systemTrack, 1, 5)), 2);
    EXPECT_EQ(voiceOf(identifier.identify(line(3, 4), microphone, 6, 10)), 3);
    EXPECT_EQ(voiceOf(identifier.identify(line(4, 2.5), systemTrack, 11, 13.5)), std::nullopt)
        << "2.5 s matches nothing and founds nothing";
    EXPECT_EQ(voiceOf(identifier.identify(line(5, 3.5), systemTrack, 14, 17.5)), 4);
    EXPECT_EQ(voiceOf(identifier.identify(line(2, 2), systemTrack, 18, 20)), 2);
    EXPECT_EQ(voiceOf(identifier.identify(line(1, 1.4), systemTrack, 21, 22.4)), std::nullopt)
        << "a system line under 1.5 s is not matched";
    const auto again = identifier.identify(line(1, 4), microphone, 23, 27);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, (Answer{1, false, {}, {}})) << "no remembered voices: no names";
    EXPECT_EQ(identifier.summary(), "4 voices told apart");
}

TEST(LiveVoiceIdentifier, LinesWithoutAUsableEmbedding) {
    test::ScriptedEmbedder embedder;
    embedder.say(6, voiceAxis(0), voiceAxis(0), at({{0, 0.6f}}));
    embedder.say(7, voiceAxis(0), voiceAxis(0), at({{0, 0.5f}}));
    embedder.say(8, voiceAxis(1), voiceAxis(1), {});
    LiveVoiceIdentifier identifier({}, embedder.source());
    test::LogLines log;

    EXPECT_EQ(identifier.identify(line(6, 5), microphone, 0, 5), Answer{}) << "halves 0.6 apart";
    EXPECT_EQ(identifier.identify(line(6, 5), systemTrack, 0, 5), Answer{});
    EXPECT_EQ(identifier.identify(line(8, 5), microphone, 5, 10), std::nullopt) << "a half is missing";
    EXPECT_EQ(identifier.identify(line(9, 2), microphone, 10, 12), std::nullopt) << "no embedding";
    embedder.fails = true;
    EXPECT_EQ(identifier.identify(line(7, 5), microphone, 12, 17), std::nullopt) << "the embedder failed";
    embedder.fails = false;
    // Nothing of the lines before changed the tracks: halves 0.5 apart found the first voice.
    EXPECT_EQ(voiceOf(identifier.identify(line(7, 5), microphone, 17, 22)), 1);
    EXPECT_EQ(identifier.summary(), "1 voice told apart, 2 lines of two voices left unlabelled");
    EXPECT_TRUE(log.starting("live:").empty()) << "failed embeddings are not logged";
}

TEST(LiveVoiceIdentifier, AnEmbedderThatCannotBeHadEndsIdentification) {
    test::LogLines log;
    int attempts = 0;
    LiveVoiceIdentifier identifier({}, [&]() -> LiveVoiceIdentifier::Embedder {
        ++attempts;
        throw std::runtime_error("The voice model is missing.");
    });
    EXPECT_EQ(identifier.identify(line(1, 4), microphone, 0, 4), std::nullopt);
    EXPECT_EQ(identifier.identify(line(1, 4), systemTrack, 0, 4), std::nullopt);
    EXPECT_EQ(attempts, 1) << "no second load, no embedding";
    EXPECT_EQ(log.starting("live:"),
              std::vector<std::string>{"live: voices not told apart — The voice model is missing."});
    EXPECT_EQ(identifier.summary(), "0 voices told apart");
}

TEST(LiveVoiceIdentifier, NamesVoicesOfBothTracksAndWhenTheyWereNamed) {
    ManualContinuousClock clock;
    clock.advance(std::chrono::seconds(100));
    test::ScriptedEmbedder embedder;
    embedder.say(1, at({{5, 0.38f}})); // too far from Ana to be recognised alone
    embedder.say(2, voiceAxis(5));          // Ana
    embedder.say(3, voiceAxis(7));          // the user
    LiveVoiceIdentifier identifier({test::remembered("Ana", voiceAxis(5)), test::yours(voiceAxis(7), 3)},
                                   embedder.source(), clock);

    EXPECT_EQ(identifier.identify(line(1, 4), systemTrack, 0, 4), (Answer{1, false, {}, {}}));
    clock.advance(std::chrono::seconds(12));
    // A 2 s line of Ana joins the voice and brings its heard lines near enough to her.
    EXPECT_EQ(identifier.identify(line(2, 2), systemTrack, 10, 12), (Answer{1, false, {}, {{1, "Ana"}}}));
    EXPECT_EQ(identifier.identify(line(3, 4), systemTrack, 13, 17), (Answer{2, false, {}, {}}))
        << "the user is not sought among the system's voices";
    EXPECT_EQ(identifier.identify(line(3, 4), microphone, 13, 17), (Answer{3, false, {}, {{3, "You"}}}));
    EXPECT_EQ(identifier.summary(), "3 voices told apart, named 16 s, 4 s after first heard");
}

TEST(LiveVoiceIdentifier, CountsTheRoomsOtherVoicesAndLateLines) {
    test::ScriptedEmbedder embedder;
    embedder.say(1, at({{1, 0.05f}}));
    embedder.say(2, voiceAxis(1));
    LiveVoiceIdentifier identifier({test::yours(voiceAxis(14), 3)}, embedder.source());
    EXPECT_EQ(identifier.identify(line(1, 2), microphone, 3, 5), (Answer{std::nullopt, true, {}, {}}));
    EXPECT_EQ(identifier.identify(line(2, 4), microphone, 6, 10), (Answer{1, true, {{Line{3, 5}, 1}}, {}}));
    EXPECT_EQ(identifier.summary(),
              "1 voice told apart, 2 lines of the room someone else's, 1 line given a voice later");
}

TEST(LiveVoiceIdentifier, SummaryTexts) {
    struct Case {
        LiveVoiceIdentifier::Tally tally;
        const char* text;
    };
    const std::vector<Case> cases = {
        {{0, {}, 0, 0, 0}, "0 voices told apart"},
        {{1, {}, 0, 0, 0}, "1 voice told apart"},
        {{2, {}, 0, 0, 0}, "2 voices told apart"},
        {{3, {12, 40}, 1, 0, 2},
         "3 voices told apart, named 12 s, 40 s after first heard, 1 line of two voices left unlabelled, "
         "2 lines given a voice later"},
        {{1, {7}, 2, 1, 1},
         "1 voice told apart, named 7 s after first heard, 2 lines of two voices left unlabelled, 1 line of the "
         "room someone else's, 1 line given a voice later"},
        {{2, {}, 0, 3, 0}, "2 voices told apart, 3 lines of the room someone else's"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LiveVoiceIdentifier::summary(c.tally), c.text);
}

TEST(LiveVoiceIdentifier, JudgesLinesInTheOrderTheirEmbeddingsComeBack) {
    test::ScriptedEmbedder embedder;
    embedder.say(1, voiceAxis(0));
    embedder.say(2, voiceAxis(1));
    embedder.hold(1);
    LiveVoiceIdentifier identifier({}, embedder.source());
    std::optional<Answer> slow;
    std::thread first([&] { slow = identifier.identify(line(1, 4), microphone, 0, 4); });
    embedder.waitForHeld();
    // The first line is still being embedded; the second is judged meanwhile and founds voice 1.
    EXPECT_EQ(voiceOf(identifier.identify(line(2, 4), systemTrack, 1, 5)), 1);
    embedder.letGo();
    first.join();
    EXPECT_EQ(voiceOf(slow), 2);
}

// The real embedder on the tiny generated ReDimNet, hearing espeak-ng: it plugs in and every line is judged.
TEST(LiveVoiceIdentifier, RunsOnTheVoiceEmbedder) {
    VoiceEmbedder::Environment environment;
    environment.modelURL = test::numpyOutput("redimnet_tiny", "Diarization") / "pooling";
    environment.loader = [](const std::filesystem::path& url, ComputeUnits) -> std::unique_ptr<VoiceEmbedder::Network> {
        return ReDimNet::load(url);
    };
    VoiceEmbedder::Table table(environment);
    LiveVoiceIdentifier identifier({}, [&] {
        return LiveVoiceIdentifier::Embedder::of(table.shared(VoiceEmbedder::Processor::cpu));
    });
    std::vector<float> speech = test::generated::spoken(
        "The quarterly numbers look better than we expected. Can everyone see the slides?", "en-us", 170, 0.1f);
    ASSERT_GT(speech.size(), 4u * 16000);
    speech.resize(4 * 16000);
    EXPECT_TRUE(identifier.identify(speech, microphone, 0, 4));
    EXPECT_TRUE(identifier.identify(std::span(speech).first(2 * 16000), systemTrack, 0, 2));
    EXPECT_TRUE(identifier.identify(std::span(speech).last(2 * 16000), microphone, 2, 4));
}

} // namespace
} // namespace corvanel
