#include "CorvanelKit/Diarization/LiveRoomVoices.h"

#include "CorvanelKit/Tests/Diarization/LiveVoiceVectors.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace corvanel {
namespace {

using test::at;
using test::voiceAxis;
using Shown = LiveRoomVoices::Shown;
using Told = LiveRoomVoices::Told;

TEST(LiveRoomVoices, ShownLabels) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> voice;
        bool isSomeoneElse;
        std::map<std::int64_t, std::string> names;
        std::set<std::int64_t> voices, someoneElses;
        std::optional<Shown> shown;
    };
    const std::vector<Case> cases = {
        {"no voice, someone else's", std::nullopt, true, {}, {1, 2}, {}, Shown::others()},
        {"no voice", std::nullopt, false, {{1, "Ana"}}, {1, 2}, {1}, std::nullopt},
        {"named You", 3, false, {{3, "You"}}, {3}, {}, Shown::you()},
        {"named You, someone else's", 3, true, {{3, "You"}}, {1, 3}, {3}, Shown::you()},
        {"named", 3, false, {{3, "Ana"}}, {3}, {}, Shown::named(3, "Ana")},
        {"named, whatever the sets", 3, true, {{3, "Ana"}}, {1, 2, 3}, {3}, Shown::named(3, "Ana")},
        {"you in lower case", 3, false, {{3, "you"}}, {3}, {}, Shown::named(3, "you")},
        {"YOU", 3, false, {{3, "YOU"}}, {3}, {}, Shown::named(3, "YOU")},
        {"another voice named", 1, false, {{2, "Ana"}}, {1}, {}, std::nullopt},
        {"one voice alone", 1, false, {}, {1}, {}, std::nullopt},
        {"two voices", 1, false, {}, {1, 2}, {}, Shown::numbered(1)},
        {"one voice, heard as someone else's", 1, false, {}, {1}, {1}, Shown::numbered(1)},
        {"one voice, another someone else's", 1, false, {}, {1}, {2}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LiveRoomVoices::shown(c.voice, c.isSomeoneElse, c.names, c.voices, c.someoneElses), c.shown)
            << c.name;
}

// One second of the room at 16 kHz mono in which every sample holds the second's index, the key the
// scripted embedder answers by.
AudioChunk second(int index) {
    auto buffer = std::make_shared<platform::PcmBuffer>(platform::AudioFormat::float32(16000, 1, false), 16000);
    buffer->setFrameLength(16000);
    std::fill(buffer->channelData(0), buffer->channelData(0) + 16000, float(index));
    return {buffer, 0};
}

// What the room heard from second `from` to second `to`.
std::vector<float> stretch(int from, int to) {
    std::vector<float> samples;
    for (int i = from; i < to; ++i)
        samples.insert(samples.end(), 16000, float(i));
    return samples;
}

TEST(LiveRoomVoices, IdentifiesStretchesOfTheLastTwoMinutes) {
    test::ScriptedEmbedder embedder;
    embedder.say(40, at({{1, 0.05f}}));
    embedder.say(50, voiceAxis(1));
    embedder.say(11, voiceAxis(3));
    embedder.say(120, voiceAxis(3));
    LiveRoomVoices room({}, embedder.source());
    for (int i = 0; i < 60; ++i)
        room.hear(second(i));

    EXPECT_EQ(room.identify(40, 42), (Told{std::nullopt, false, {}, {}})) << "put aside";
    EXPECT_EQ(room.identify(50, 54), (Told{1, false, {{40, 42, 1}}, {}}));
    EXPECT_EQ(embedder.lastSamples(), stretch(50, 54));
    EXPECT_EQ(room.identify(58, 61), std::nullopt) << "past the audio heard";

    for (int i = 60; i < 131; ++i)
        room.hear(second(i));
    // Past 130 s the first 11 s were let go.
    const int runs = embedder.runs;
    EXPECT_EQ(room.identify(5, 8), std::nullopt);
    EXPECT_EQ(room.identify(10.5, 12), std::nullopt);
    EXPECT_EQ(room.identify(20, 20.9), std::nullopt) << "under 1 s";
    EXPECT_EQ(room.identify(129, 132), std::nullopt);
    EXPECT_EQ(embedder.runs, runs) << "nothing was embedded";
    EXPECT_EQ(room.identify(11, 15), (Told{2, false, {}, {}}));
    EXPECT_EQ(room.identify(120, 124), (Told{2, false, {}, {}}));
    EXPECT_EQ(embedder.lastSamples(), stretch(120, 124));
    EXPECT_EQ(room.summary(), "2 voices told apart, 1 line given a voice later");
}

TEST(LiveRoomVoices, HearsTheRoomAtSixteenKilohertz) {
    test::ScriptedEmbedder embedder;
    LiveRoomVoices room({}, embedder.source());
    auto stereo = std::make_shared<platform::PcmBuffer>(platform::AudioFormat::float32(48000, 2, true), 48000);
    stereo->setFrameLength(48000);
    room.hear({stereo, 0});
    room.hear({stereo, 0});
    room.hear({nullptr, 0});
    EXPECT_EQ(room.identify(0, 1.5), std::nullopt) << "the scripted embedder knows no such line";
    EXPECT_EQ(embedder.lastSamples().size(), 24000u);
}

// Run under scripts/test-tsan: the audio arrives on one thread while stretches are identified on another.
TEST(LiveRoomVoices, HearsWhileIdentifying) {
    test::ScriptedEmbedder embedder;
    for (int i = 0; i < 12; ++i)
        embedder.say(float(i), voiceAxis(0));
    LiveRoomVoices room({}, embedder.source());
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int i = 0; i < 12; ++i)
            room.hear(second(i));
        done = true;
    });
    for (int round = 0; !done || round < 2; ++round) {
        for (int from = 0; from + 4 <= 12; from += 4)
            room.identify(from, from + 4);
    }
    audio.join();
    EXPECT_TRUE(room.identify(8, 12));
    EXPECT_NE(room.summary().find("1 voice told apart"), std::string::npos);
}

} // namespace
} // namespace corvanel
