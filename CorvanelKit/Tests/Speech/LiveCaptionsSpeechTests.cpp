#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Passes/GPUAccess.h"
#include "CorvanelKit/Speech/QwenLiveCaptions.h"
#include "CorvanelKit/Speech/QwenModelLoader.h"
#include "CorvanelKit/Speech/QwenTranscriber.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "CorvanelKit/Tests/Echo/GeneratedCall.h"
#include "CorvanelKit/Tests/Inference/NumpyFixtures.h"
#include "CorvanelKit/Tests/Speech/LivePipelineFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using Kind = TranscriptionEvent::Kind;

// A call spoken by espeak-ng on both tracks goes through the published voice-activity model, the live echo
// canceller and a tiny speech model in its real format, as a recording's live audio. The model writes one
// known line whatever it hears, so the drafts and final lines of both streams must carry it; a final decoded
// after its previous line as context ends at once, and arrives as the event that withdraws the line in
// progress instead. The closing line counts the finals decoded on each track.
TEST(LiveCaptionsSpeech, ACallOnBothTracksGivesLinesOnBothStreams) {
    test::LogLines logs;
    test::TemporaryFolder folder;
    const fs::path models = folder.path() / "Models";
    const SpeechModelFiles files(models, {});
    const auto copyFolder = [](const fs::path& from, const fs::path& to) {
        fs::create_directories(to);
        fs::copy(from, to, fs::copy_options::recursive);
    };
    const fs::path writer = test::numpyOutput("qwen_tiny_writer", "Speech");
    copyFolder(writer / "community", files.modelFolder(files.speechRepository()));
    std::string line;
    std::getline(std::ifstream(writer / "line.txt"), line);
    ASSERT_FALSE(line.empty());
    copyFolder(test::numpyOutput("qwen_tiny_aligner", "Speech") / "community",
               files.modelFolder(files.alignerRepository()));
    const fs::path vad = files.toolkitModelPath(SpeechModelFiles::ToolkitModel::voiceActivity);
    fs::create_directories(vad.parent_path());
    fs::copy_file(CORVANEL_SILERO_VAD, vad);

    GPUAccess gate;
    QwenTranscriber holder(QwenTranscriber::Options{
        .loader = std::make_shared<QwenModelLoader>(SpeechModelDownload(files), std::make_shared<ThreadPool>(2)),
        .gate = &gate,
        .keepsBothModels = false});
    ASSERT_TRUE(holder.beginLiveSession({}));

    const test::GeneratedCall call = test::generateCall(test::GeneratedCall::Room::linear, 24);
    LiveAudioQueue microphone(1000), system(1000);
    QwenLiveCaptions::Parts parts = QwenLiveCaptions::product(holder, files, SystemSpeechTranscriber::Recognizers::system(),
                                                               [](std::vector<RememberedVoice>) { return nullptr; });
    QwenLiveCaptions::Streams streams = QwenLiveCaptions::start(
        microphone.stream(), system.stream(), [](std::uint64_t) { return 0.5; }, {}, {}, std::nullopt, true,
        std::move(parts));
    // Both tracks in chunks of 0.1 s, from two threads, as the capture engine hands them on: at twice the
    // pace of speech, so that lines in progress get decoded before their stretch ends.
    auto feed = [](LiveAudioQueue& queue, const std::vector<float>& samples) {
        for (std::size_t at = 0; at < samples.size(); at += 1600) {
            const std::vector<float> chunk(samples.begin() + at, samples.begin() + std::min(samples.size(), at + 1600));
            queue.push(test::chunkOf(chunk, platform::HostTime::now()));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        queue.finish();
    };
    std::thread microphoneFeeder(feed, std::ref(microphone), std::cref(call.microphone));
    std::thread systemFeeder(feed, std::ref(system), std::cref(call.system));
    microphoneFeeder.join();
    systemFeeder.join();

    for (auto* stream : {streams.microphone.get(), streams.system.get()}) {
        const test::Received received = test::receiveAll(*stream);
        SCOPED_TRACE(stream == streams.microphone.get() ? "microphone" : "system");
        EXPECT_EQ(received.error, "");
        const std::vector<Kind> kinds = received.kinds();
        ASSERT_GE(kinds.size(), 3u);
        EXPECT_EQ(kinds[0], Kind::ready);
        EXPECT_EQ(kinds[1], Kind::inputStarted);
        int drafts = 0, finals = 0;
        for (const TranscriptionEvent& event : received.events) {
            if (event.kind == Kind::volatileText && !event.text.empty()) {
                EXPECT_EQ(event.text, line);
                ++drafts;
            }
            if (event.kind == Kind::finalText) {
                ASSERT_TRUE(event.start && event.end);
                EXPECT_LT(*event.start, *event.end);
                EXPECT_LE(*event.end, 24.0);
                EXPECT_EQ(event.text, line);
                ++finals;
            }
        }
        EXPECT_GE(drafts, 1);
        EXPECT_GE(finals, 1);
    }
    streams = {};
    EXPECT_EQ(holder.state().liveSessions, 0);
    const std::vector<std::string> ended = logs.starting("live: ended \u2014 ");
    ASSERT_EQ(ended.size(), 1u);
    int microphoneLines = 0, remoteLines = 0;
    ASSERT_EQ(std::sscanf(ended[0].c_str(), "live: ended \u2014 %d microphone and %d remote lines", &microphoneLines,
                          &remoteLines),
              2)
        << ended[0];
    EXPECT_GE(microphoneLines, 1);
    EXPECT_GE(remoteLines, 1);
}

} // namespace
} // namespace corvanel
