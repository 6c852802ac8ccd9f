#include "CorvanelKit/Capture/PausedVoices.h"

#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "CorvanelKit/Tests/Capture/SpokenAudio.h"
#include "Platform/Audio/HostTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace corvanel {
namespace {

using platform::HostTime;
using Speech = PausedVoices::Speech;
using Paused = CaptureEngine::PausedAudio;

constexpr std::uint64_t base = 5'000'000'000'000;

// A models folder holding the published voice-activity model where a download puts it.
struct Models {
    test::TemporaryFolder folder;
    SpeechModelFiles files{folder.path() / "Models", {}};
    Models() {
        const auto path = files.toolkitModelPath(SpeechModelFiles::ToolkitModel::voiceActivity);
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::copy_file(CORVANEL_SILERO_VAD, path);
    }
};

// One track's audio as the engine hands it on while paused: chunks of `chunkSeconds`, each stamped with
// the host time of its first frame, plus `jumpAt`/`jump` to move the stamps on from a sample.
struct Feed {
    AudioSource source = AudioSource::microphone;
    test::MonoSamples audio;
    double chunkSeconds = 0.1;
    std::size_t jumpAt = SIZE_MAX;
    double jump = 0;

    std::vector<Paused> chunks() const {
        std::vector<Paused> out;
        const auto frames = std::size_t(chunkSeconds * audio.sampleRate);
        for (std::size_t at = 0; at < audio.samples.size(); at += frames) {
            double seconds = double(at) / audio.sampleRate;
            if (at >= jumpAt)
                seconds += jump;
            out.push_back({source, {test::monoBuffer(audio.samples, audio.sampleRate, at, frames),
                                    base + HostTime::ticks(seconds)}});
        }
        return out;
    }
};

test::MonoSamples silence(double seconds, double rate) {
    return {std::vector<float>(std::size_t(seconds * rate), 0.0f), rate};
}

test::MonoSamples joined(std::initializer_list<test::MonoSamples> parts) {
    test::MonoSamples out{{}, parts.begin()->sampleRate};
    for (const auto& part : parts)
        out.samples.insert(out.samples.end(), part.samples.begin(), part.samples.end());
    return out;
}

// Everything the listener says about the chunks, the two tracks' chunks taken in turn.
std::vector<Speech> listenTo(const SpeechModelFiles& models, const std::vector<Feed>& feeds, bool finish = true) {
    auto audio = std::make_shared<Channel<Paused>>();
    std::vector<std::vector<Paused>> chunks;
    for (const Feed& feed : feeds)
        chunks.push_back(feed.chunks());
    for (std::size_t i = 0;; ++i) {
        bool any = false;
        for (const auto& track : chunks)
            if (i < track.size()) {
                audio->send(track[i]);
                any = true;
            }
        if (!any)
            break;
    }
    auto events = PausedVoices::listen(audio, models);
    std::vector<Speech> heard;
    if (finish)
        audio->finish();
    while (auto speech = events.next()) {
        heard.push_back(*speech);
        if (!finish)
            break;
    }
    return heard;
}

std::vector<Speech> of(const std::vector<Speech>& all, AudioSource source) {
    std::vector<Speech> out;
    for (const Speech& speech : all)
        if (speech.source == source)
            out.push_back(speech);
    return out;
}

double secondsAt(std::uint64_t hostTime) { return HostTime::secondsBetween(base, hostTime); }

// Each speech: one start (start = end), still-going reports with the same start and ends a little later
// each time, one finished event. Answers how many speeches were heard.
int checkSpeeches(const std::vector<Speech>& events) {
    int speeches = 0;
    std::optional<Speech> open;
    for (const Speech& speech : events) {
        SCOPED_TRACE(testing::Message() << "speech from " << secondsAt(speech.start) << " to " << secondsAt(speech.end)
                                        << (speech.isOver ? ", over" : ""));
        if (!open) {
            EXPECT_FALSE(speech.isOver);
            EXPECT_EQ(speech.start, speech.end);
            open = speech;
            continue;
        }
        EXPECT_EQ(speech.start, open->start);
        EXPECT_GE(speech.end, open->end);
        if (speech.isOver) {
            ++speeches;
            open.reset();
        } else {
            // At most every half second of audio (two blocks of 4096 samples), each up to what was heard.
            if (open->end != open->start) {
                EXPECT_LE(secondsAt(speech.end) - secondsAt(open->end), 0.52);
            }
            open = speech;
        }
    }
    EXPECT_FALSE(open) << "a speech was left open";
    return speeches;
}

TEST(PausedVoices, hearsSpeechOnEachTrackWithStillGoingReportsAndCountsIt) {
    test::LogLines log;
    Models models;
    const auto long1 = test::readMono(test::spokenWav(models.folder.path(), "long",
                                                      "The meeting starts at nine tomorrow morning in the small room"));
    const auto short1 = test::readMono(test::spokenWav(models.folder.path(), "short", "Yes please"));
    const double rate = long1.sampleRate;
    const Feed microphone{AudioSource::microphone,
                          joined({silence(1, rate), long1, silence(2, rate), short1, silence(2, rate)})};
    const Feed system{AudioSource::system, joined({silence(2, rate), short1, silence(2, rate)})};

    const auto events = listenTo(models.files, {microphone, system});
    const auto heardOnMicrophone = of(events, AudioSource::microphone);
    ASSERT_FALSE(heardOnMicrophone.empty());
    // The first speech begins about a second in, and is told while it goes on.
    EXPECT_NEAR(secondsAt(heardOnMicrophone.front().start), 1.0, 0.4);
    const auto reports = std::count_if(heardOnMicrophone.begin(), heardOnMicrophone.end(),
                                       [](const Speech& speech) { return !speech.isOver && speech.end != speech.start; });
    const double lasts = double(long1.samples.size()) / rate;
    EXPECT_GE(reports, 4) << "the long sentence lasts " << lasts << " s";
    EXPECT_LE(reports, lasts / 0.512 + 2) << "the long sentence lasts " << lasts << " s";
    EXPECT_EQ(checkSpeeches(heardOnMicrophone), 2);
    EXPECT_EQ(checkSpeeches(of(events, AudioSource::system)), 1);
    EXPECT_NEAR(secondsAt(of(events, AudioSource::system).front().start), 2.0, 0.4);
    EXPECT_EQ(log.starting("pause: "),
              (std::vector<std::string>{"pause: listening for voices",
                                        "pause: stopped listening — speech heard 2 times on the microphone, 1 in "
                                        "the system audio"}));
}

TEST(PausedVoices, aJumpOfMoreThanHalfASecondClosesTheSpeechAndStartsOver) {
    Models models;
    // At 16 kHz in chunks of a quarter second: host times and sample counts agree exactly, so a jump of
    // exactly 0.5 s is no more than that.
    const auto spoken = test::readMono(test::spokenWav(models.folder.path(), "long",
                                                       "The meeting starts at nine tomorrow morning in the small room"));
    BufferConverter converter;
    const auto target = platform::AudioFormat::float32(16000, 1, false);
    auto converted = converter.convert(test::monoBuffer(spoken.samples, spoken.sampleRate, 0, spoken.samples.size()),
                                       target);
    test::MonoSamples speech{{converted->channelData(0), converted->channelData(0) + converted->frameLength()}, 16000};
    if (auto rest = converter.flush(target))
        speech.samples.insert(speech.samples.end(), (*rest)->channelData(0),
                              (*rest)->channelData(0) + (*rest)->frameLength());
    const auto track = joined({silence(1, 16000), speech, silence(2, 16000)});
    const std::size_t jumpAt = 16000 * 2; // a second into the speech

    struct Row {
        const char* label;
        double jump;
        bool startsOver;
    };
    for (const Row& row : {Row{"0.5 s drift", 0.5, false}, Row{"0.5 s behind", -0.5, false},
                           Row{"0.6 s jump", 0.6, true}, Row{"0.6 s back", -0.6, true}}) {
        SCOPED_TRACE(row.label);
        const auto events = listenTo(models.files, {Feed{AudioSource::microphone, track, 0.25, jumpAt, row.jump}});
        const int speeches = checkSpeeches(events);
        ASSERT_FALSE(events.empty());
        if (!row.startsOver) {
            EXPECT_EQ(speeches, 1);
            continue;
        }
        ASSERT_GE(speeches, 2);
        // The first speech ends where the audio before the jump left it; the next one starts after it.
        const auto closed = std::find_if(events.begin(), events.end(), [](const Speech& s) { return s.isOver; });
        EXPECT_LE(secondsAt(closed->end), 2.0 + 1e-6);
        const auto next = std::next(closed);
        ASSERT_NE(next, events.end());
        EXPECT_GE(secondsAt(next->start), 2.0 + row.jump - 1e-6);
    }
}

TEST(PausedVoices, audioThatEndsMidSpeechGivesNoFinishedEvent) {
    test::LogLines log;
    Models models;
    const auto spoken = test::readMono(test::spokenWav(models.folder.path(), "long",
                                                       "The meeting starts at nine tomorrow morning in the small room"));
    auto cut = joined({silence(1, spoken.sampleRate), spoken});
    cut.samples.resize(std::size_t(2.5 * spoken.sampleRate));
    const auto events = listenTo(models.files, {Feed{AudioSource::system, cut}});
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const Speech& s) { return s.isOver; }));
    EXPECT_EQ(log.starting("pause: stopped"),
              std::vector<std::string>{
                  "pause: stopped listening — speech heard 0 times on the microphone, 0 in the system audio"});

    // Letting go of the events while the pause goes on ends the listener too (this would not return).
    const auto unfinished = listenTo(models.files, {Feed{AudioSource::system, cut}}, false);
    EXPECT_FALSE(unfinished.empty());
}

TEST(PausedVoices, withoutAModelNothingIsHeard) {
    test::LogLines log;
    test::TemporaryFolder folder;
    const SpeechModelFiles none(folder.path() / "Models", {});
    auto audio = std::make_shared<Channel<Paused>>();
    test::MonoSamples tone{std::vector<float>(48000, 0.3f), 48000};
    audio->send({AudioSource::microphone, {test::monoBuffer(tone.samples, 48000, 0, 48000), base}});
    auto events = PausedVoices::listen(audio, none);
    // The events end by themselves, with the audio still open.
    EXPECT_EQ(events.next(), std::nullopt);
    EXPECT_EQ(log.starting("pause: "),
              std::vector<std::string>{"pause: no voice-activity model on disk; not listening for voices"});

    // A file that is no model: its own line, and no events either.
    const auto path = SpeechModelFiles(folder.path() / "Models", {})
                          .toolkitModelPath(SpeechModelFiles::ToolkitModel::voiceActivity);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "not a model";
    auto broken = PausedVoices::listen(audio, none);
    EXPECT_EQ(broken.next(), std::nullopt);
    const auto lines = log.starting("pause: voice-activity model unavailable — ");
    EXPECT_EQ(lines.size(), 1u);
}

} // namespace
} // namespace corvanel
