#include "CorvanelKit/Passes/CallPassRun.h"

#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Capture/AudioSampleLoader.h"
#include "CorvanelKit/Capture/SegmentedAudioWriter.h"
#include "CorvanelKit/Diarization/VoiceEmbedder.h"
#include "CorvanelKit/Echo/PlaybackExporter.h"
#include "CorvanelKit/Passes/RoomPassSpeakerModels.h"
#include "CorvanelKit/Speech/QwenModelLoader.h"
#include "CorvanelKit/Speech/QwenTranscriber.h"
#include "CorvanelKit/Tests/Echo/GeneratedCall.h"
#include "CorvanelKit/Tests/Inference/NumpyFixtures.h"
#include "CorvanelKit/Tests/Passes/RecordedTracks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace corvanel {
namespace {

namespace fs = std::filesystem;

constexpr int rate = 16000;

// Writes samples (16 kHz) into a track of the meeting through the recorder's own segment writer, in
// segments of 20 s.
std::vector<fs::path> recordSamples(MeetingStore& store, const Meeting& meeting, AudioSource source,
                                    const std::vector<float>& samples) {
    const auto format = platform::AudioFormat::float32(rate, 1, false);
    SegmentedAudioWriter writer(store.audioDirectory(meeting) / std::string(rawValue(source)), format, 20);
    constexpr std::uint32_t block = 1600;
    platform::PcmBuffer buffer(format, block);
    for (std::size_t at = 0; at < samples.size(); at += block) {
        const auto count = std::uint32_t(std::min<std::size_t>(block, samples.size() - at));
        std::copy_n(samples.begin() + std::ptrdiff_t(at), count, buffer.channelData(0));
        buffer.setFrameLength(count);
        writer.write(buffer);
    }
    return writer.finish().segmentURLs;
}

void place(std::vector<float>& track, const std::vector<float>& line, double at) {
    const auto first = std::size_t(at * rate);
    for (std::size_t i = 0; i < line.size() && first + i < track.size(); ++i)
        track[first + i] += line[i];
}

// A call of two far voices on the system track (40 s, from meeting time 0) and a third, the user's, on the
// microphone (from 0.25 s, running on 30 s past the call), which also hears the far side 40 ms late at
// gain 0.3 and a faint room. The tiny models of every kind in their real formats lie where a user who set
// nothing has them.
class CallPassGenerated : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (folder.path() / "data").c_str(), 1);
        const fs::path models = folder.path() / "data" / "Corvanel" / "Models";
        const auto copyFolder = [](const fs::path& from, const fs::path& to) {
            fs::create_directories(to);
            fs::copy(from, to, fs::copy_options::recursive);
        };
        copyFolder(test::numpyOutput("qwen_tiny_model", "Speech") / "community",
                   models / "models" / "mlx-community" / "Qwen3-ASR-0.6B-8bit");
        copyFolder(test::numpyOutput("qwen_tiny_aligner", "Speech") / "community",
                   models / "models" / "mlx-community" / "Qwen3-ForcedAligner-0.6B-8bit");
            fs::create_directories(models / "pyannote-segmentation");
        fs::copy_file(test::numpyOutput("segmentation_models", "Diarization") / "tiny.onnx",
                      models / "pyannote-segmentation" / "pyannote_segmentation.onnx");
        copyFolder(test::numpyOutput("redimnet_tiny", "Diarization") / "pooling",
                   folder.path() / "data" / "Corvanel" / VoiceEmbedder::modelFolderName);
        files.emplace(SpeechModelFiles(models, {}));
        ASSERT_TRUE(files->modelsOnDisk());

        meeting.id = UUID::random();
        meeting.title = "Quarterly review";
        meeting.createdAt = Date{800000000};
        meeting.state = Meeting::State::needsTranscription;
        meeting.duration = 70.25;
        store.create(meeting);
        store.saveTrackStartOffsets(microphoneOffset, 0, meeting.id);
        meeting = store.meeting(meeting.id);

        using test::generated::spoken;
        std::vector<float> system(std::size_t(systemSeconds * rate), 0.0f);
        const std::vector<std::pair<const char*, const char*>> far = {
            {"The quarterly numbers look better than we expected.", "en-us"},
            {"Can everyone see the slides on the screen?", "en-gb"},
            {"We moved the deadline to the end of March.", "en-us"},
            {"Marketing wants a short demo before the conference.", "en-gb"},
            {"The vendor agreed to lower the price.", "en-us"},
            {"Let me walk you through the budget.", "en-gb"},
        };
        double at = 1;
        for (const auto& [text, voice] : far) {
            const std::vector<float> line = spoken(text, voice, 170, 0.1f);
            place(system, line, at);
            at += double(line.size()) / rate + 1.5;
        }
        std::vector<float> microphone(std::size_t(microphoneSeconds * rate), 0.0f);
        // The far side through the speakers: system sample n + s plays with microphone sample n.
        const auto shift = std::int64_t(std::llround(microphoneOffset * rate)) - 640;
        for (std::size_t n = 0; n < microphone.size(); ++n)
            if (const std::int64_t k = std::int64_t(n) + shift; k >= 0 && k < std::int64_t(system.size()))
                microphone[n] += 0.3f * system[std::size_t(k)];
        for (const auto& [text, when] : std::vector<std::pair<const char*, double>>{
                 {"I think we should ship it next week.", 9.5},
                 {"That sounds reasonable to me, go ahead.", 33},
                 {"My team can start on the export tomorrow.", 45},
                 {"Send the draft to me and I will read it tonight.", 55}})
            place(microphone, spoken(text, "en+f3", 170, 0.05f, 1.1), when - microphoneOffset);
        const std::vector<float> noise = test::whiteNoise(microphone.size(), 7, 0.0005f);
        for (std::size_t n = 0; n < microphone.size(); ++n)
            microphone[n] += noise[n];
        recordSamples(store, meeting, AudioSource::system, system);
        recordSamples(store, meeting, AudioSource::microphone, microphone);

        // Muted while only the far side spoke, and again after the call, when the user is in a room.
        SpeakerActivity activity;
        activity.app = "zoom";
        activity.participants = {{"p1", std::string("Dana"), false, std::nullopt}};
        activity.selfMuted = std::vector<SpeakerActivity::Span>{{mutedFrom, mutedTo}, {62, 64}};
        store.saveSpeakerActivity(activity, meeting);
    }

    test::TemporaryFolder folder;
    MeetingStore store{folder.path() / "Library"};
    Meeting meeting;
    std::optional<SpeechModelFiles> files;
    static constexpr double systemSeconds = 40, microphoneSeconds = 70, microphoneOffset = 0.25;
    static constexpr double mutedFrom = 20, mutedTo = 23;
};

TEST_F(CallPassGenerated, TheTinyModelsTakeARecordedCallToItsTranscriptAndPlayback) {
    ManualContinuousClock clock{true};
    GPUAccess gate;
    QwenTranscriber holder(QwenTranscriber::Options{
        .loader = std::make_shared<QwenModelLoader>(SpeechModelDownload(*files), std::make_shared<ThreadPool>(2)),
        .clock = &clock,
        .gate = &gate,
        .keepsBothModels = false});
    const fs::path scratch = folder.path() / "scratch";
    fs::create_directories(scratch);
    std::vector<CallPass::Progress> reports;
    int outcomes = 0;

    const CallPass::Outcome outcome = CallPass::run(
        meeting, store, holder, CallPass::Options{}, scratch,
        [&](const CallPass::Progress& p) { reports.push_back(p); }, [&](const CallPass::Outcome&) { ++outcomes; },
        RoomPass::SpeakerModels::standard(SpeechModelDownload(*files)));

    const Meeting saved = store.meeting(meeting.id);
    EXPECT_EQ(outcome.meeting, saved);
    EXPECT_EQ(outcomes, 1);
    EXPECT_EQ(saved.state, Meeting::State::enhanced);
    EXPECT_EQ(saved.playbackRevision, PlaybackExporter::mixRevision);
    const std::optional<TranscriptDocument> transcript = store.transcript(meeting.id);
    ASSERT_TRUE(transcript);
    EXPECT_EQ(saved.playbackGeneration, transcript->generation);
    EXPECT_GE(saved.duration, microphoneOffset + microphoneSeconds - 0.01);

    // The playback file covers both tracks in meeting time.
    const std::vector<float> playback = AudioSampleLoader::samples({store.playbackURL(saved)}, 48000);
    EXPECT_NEAR(double(playback.size()) / 48000, microphoneOffset + microphoneSeconds, 0.1);

    // Each line lies within its own track; each voiceprint belongs to a speaker of the document.
    if (!outcome.isRoom)
        for (const Utterance& line : transcript->utterances) {
            const double start = line.source == AudioSource::microphone ? microphoneOffset : 0;
            const double end = start + (line.source == AudioSource::microphone ? microphoneSeconds : systemSeconds);
            EXPECT_GE(line.start, start - 1e-6) << line.text;
            EXPECT_LE(line.end, end + 1e-6) << line.text;
        }
    for (const auto& [speaker, voiceprint] : store.voiceprints(saved))
        EXPECT_TRUE(transcript->speakers.count(speaker.rawValue)) << speaker.rawValue;

    // The muted stretch of the call reads back as zeros; the one after the call was kept.
    const std::vector<std::int16_t> stored =
        test::storedSamples(store.segmentURLs(saved, AudioSource::microphone));
    const auto index = [](double meetingTime) { return std::size_t((meetingTime - microphoneOffset) * rate); };
    EXPECT_TRUE(std::all_of(stored.begin() + std::ptrdiff_t(index(mutedFrom) + 1),
                            stored.begin() + std::ptrdiff_t(index(mutedTo) - 1), [](std::int16_t v) { return v == 0; }));
    EXPECT_FALSE(std::all_of(stored.begin() + std::ptrdiff_t(index(62) + 1), stored.begin() + std::ptrdiff_t(index(64) - 1),
                             [](std::int16_t v) { return v == 0; }));
    EXPECT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().step, CallPass::Step::of(CallPass::Step::Kind::readingAudio));
}

} // namespace
} // namespace corvanel
