/*
 * Checks the echo removal step of the call pass, the runner that makes its work cancellable, and
 * the translation of room progress into call progress. RecordedCall writes two generated tracks as
 * segment files and reads them back; CallPass::cancelEcho works from the files, and its result is
 * compared with those samples or with EchoCanceller run on them directly. The echo estimate
 * reaches the scratch folder only if an echo was removed and the work is not in memory. Stops
 * arrive through a stop token and surface as CancellationError.
 */
#include "CorvanelKit/Passes/CallPass.h"
#include "CorvanelKit/Passes/CallPassTracks.h"
#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Capture/AudioSampleLoader.h"
#include "CorvanelKit/Speech/SpeechModels.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "CorvanelKit/Tests/Echo/GeneratedCall.h"
#include "Platform/AudioFile/AudioFileError.h"
#include "Platform/AudioFile/AudioFileReader.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <sys/resource.h>
#include <unistd.h>

namespace corvanel {
namespace {

constexpr int rate = 16000;

// A call recorded as segment files at 16 kHz, with the samples the pass reads back from them.
struct RecordedCall {
    test::TemporaryFolder folder;
    std::vector<std::filesystem::path> system, microphone;
    std::vector<float> systemSamples, microphoneSamples;
    // Must stay below folder: members are initialized in the order they are declared, and this one
    // uses folder's path.
    std::filesystem::path scratch = folder.path() / "scratch";

    RecordedCall(const std::vector<float>& systemTrack, const std::vector<float>& microphoneTrack) {
        system = test::writeSegments(systemTrack, rate, folder.path() / "system", 4);
        microphone = test::writeSegments(microphoneTrack, rate, folder.path() / "microphone", 4);
        // Expected values are taken from the files rather than from the generated tracks, so that
        // any change made by storing them affects both sides of a comparison alike.
        systemSamples = AudioSampleLoader::samples(system);
        microphoneSamples = AudioSampleLoader::samples(microphone);
        std::filesystem::create_directories(scratch);
    }
    // The default token has no stop source behind it and so never reports a stop.
    CallPass::EchoRemoval cancel(bool inMemory, std::stop_token stop = {}) const {
        return CallPass::cancelEcho(system, microphone, inMemory, {}, scratch, 0, std::move(stop));
    }
};

std::vector<float> fileSamples(const std::filesystem::path& file) {
    const auto reader = platform::AudioFileReader::open(file);
    std::vector<float> samples(std::size_t(reader->length()));
    std::size_t at = 0;
    // A read may return fewer samples than asked for, so it is repeated from where it ended. Zero
    // ends the loop before the length is reached.
    while (at < samples.size()) {
        const std::size_t read = reader->readFloat(samples.data() + at, samples.size() - at);
        if (read == 0)
            break;
        at += read;
    }
    // Keeps only what was really read, so a file that ends early shows up as a wrong size in the
    // test.
    samples.resize(at);
    return samples;
}

TEST(CallPassEchoTask, AnEchoIsRemovedInMemoryOrWithItsEstimateInTheScratchFolder) {
    test::LogLines log;
    const test::PureDelayCall call(10 * rate);
    const RecordedCall recorded(call.system, call.microphone);
    // A copy, because the canceller cleans the samples in place and the recorded ones are needed
    // again below.
    std::vector<float> expected = recorded.microphoneSamples;
    const auto expectedOutcome = EchoCanceller::cancel(expected, recorded.systemSamples, {}, 0, rate);
    // Without an applied removal the comparisons below would hold for an untouched microphone too.
    ASSERT_TRUE(expectedOutcome.isApplied);

    // The meeting keeps its earlier playback: nothing is written.
    const CallPass::EchoRemoval inMemory = recorded.cancel(true);
    EXPECT_EQ(inMemory.outcome, expectedOutcome);
    EXPECT_EQ(inMemory.microphone, expected);
    EXPECT_EQ(inMemory.system, recorded.systemSamples);
    EXPECT_EQ(inMemory.echoFile, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(recorded.scratch / "echo.caf"));
    EXPECT_TRUE(inMemory.systemAudible);
    // The microphone heard nothing but the echo: audible as recorded, not once it is cleaned.
    EXPECT_TRUE(SpeechModels::hasTranscribableAudio(recorded.microphoneSamples));
    EXPECT_FALSE(inMemory.microphoneAudible);

    // A new playback will be mixed: the estimate is handed on complete, as long as the microphone.
    const CallPass::EchoRemoval filed = recorded.cancel(false);
    EXPECT_EQ(filed.outcome, expectedOutcome);
    EXPECT_EQ(filed.microphone, expected);
    ASSERT_EQ(filed.echoFile, recorded.scratch / "echo.caf");
    const std::vector<float> estimate = fileSamples(*filed.echoFile);
    EXPECT_EQ(estimate.size(), recorded.microphoneSamples.size());
    // The right length alone would also fit a file of pure silence.
    EXPECT_TRUE(std::any_of(estimate.begin(), estimate.end(), [](float v) { return v != 0; }));
}

TEST(CallPassEchoTask, WithoutAnEchoNothingIsWrittenAndTheMicrophoneIsAsRecorded) {
    struct Row {
        const char* name;
        bool silentSystem, silentMicrophone;
    };
    const test::GeneratedCall headphones = test::generateCall(test::GeneratedCall::Room::headphones, 24);
    for (const Row& row : {Row{"headphones", false, false}, Row{"a silent system track", true, false},
                           Row{"both silent", true, true}}) {
        SCOPED_TRACE(row.name);
        // As long as the generated system track, so that a silent row differs in content and not
        // in duration.
        const std::vector<float> silence(headphones.system.size(), 0.0f);
        const RecordedCall recorded(row.silentSystem ? silence : headphones.system,
                                    row.silentMicrophone ? silence : headphones.microphone);
        // A file is asked for here, yet none may appear: the estimate is written only when a
        // removal was applied.
        const CallPass::EchoRemoval removal = recorded.cancel(false);
        EXPECT_FALSE(removal.outcome.isApplied);
        EXPECT_EQ(removal.microphone, recorded.microphoneSamples);
        EXPECT_EQ(removal.echoFile, std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(recorded.scratch / "echo.caf"));
        // Audibility is judged for each track on its own, so a silent system track does not make
        // the microphone count as silent.
        EXPECT_EQ(removal.systemAudible, !row.silentSystem);
        EXPECT_EQ(removal.microphoneAudible, !row.silentMicrophone);
    }
}

TEST(CallPassEchoTask, FailuresOfTheTracksAndTheEstimateFailTheTask) {
    const test::PureDelayCall call(10 * rate);
    {
        RecordedCall recorded(call.system, call.microphone);
        { std::ofstream(recorded.microphone[1], std::ios::trunc) << "damaged"; }
        // Only the second microphone segment is damaged. The task must fail as a whole rather than
        // go on with the segments it can read.
        EXPECT_THROW(recorded.cancel(true), AudioSampleLoader::LoadError);
    }
    {
        // Something in the way of the estimate: the task fails rather than hand on no file.
        RecordedCall recorded(call.system, call.microphone);
        // A folder with something in it now holds the name of the estimate, so no file can be
        // created there.
        std::filesystem::create_directories(recorded.scratch / "echo.caf" / "in-the-way");
        // Needs the variant that writes a file; in memory the blocked path would not matter.
        EXPECT_THROW(recorded.cancel(false), platform::AudioFileError);
    }
}

TEST(CallPassEchoTask, AStopRequestEndsIt) {
    const test::PureDelayCall call(40 * rate);
    const RecordedCall recorded(call.system, call.microphone);
    // Stopped before the task starts: it must notice this itself and leave no estimate behind.
    std::stop_source before;
    before.request_stop();
    EXPECT_THROW(recorded.cancel(false, before.get_token()), CancellationError);
    EXPECT_FALSE(std::filesystem::exists(recorded.scratch / "echo.caf"));

    // Requested while the task runs on its own thread: it ends at its next check, reading or in the
    // canceller's blocks, wherever that falls.
    std::stop_source during;
    // The references captured here stay valid because running.get() waits for the task before the
    // locals go out of scope.
    auto running = std::async(std::launch::async, [&] {
        return CallPass::runCancellable(
            CallPass::Priority::standard, [&](std::stop_token token) { return recorded.cancel(false, token); },
            during.get_token());
    });
    during.request_stop();
    // get() rethrows on this thread what the task threw on its own.
    EXPECT_THROW(running.get(), CancellationError);
}

TEST(CallPassRunCancellable, RunsApartAndHandsBackTheResultTheFailureOrTheStop) {
    const auto caller = std::this_thread::get_id();
    const int callerNice = ::getpriority(PRIO_PROCESS, 0);
    // Written on the worker and read here without a lock, which works because runCancellable
    // returns only after the operation has ended.
    std::thread::id ranOn;
    int workerNice = 0;
    EXPECT_EQ(CallPass::runCancellable(
                  CallPass::Priority::utility,
                  [&](std::stop_token) {
                      ranOn = std::this_thread::get_id();
                      // On Linux the nice value belongs to a thread, so the worker asks for its
                      // own thread id; the caller's value is read separately.
                      workerNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
                      return 42;
                  },
                  {}),
              42);
    EXPECT_NE(ranOn, caller);
    // Utility work runs 5 steps nicer than its caller, up to the system's maximum of 19: 0 becomes
    // 5, and 16 becomes 19.
    EXPECT_EQ(workerNice, std::min(callerNice + 5, 19));
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), callerNice);

    // The operation's own exception must come through with its type, not wrapped or turned into a
    // cancellation.
    EXPECT_THROW(CallPass::runCancellable(
                     CallPass::Priority::standard, [](std::stop_token) { throw platform::AudioFileError(
                                                       platform::AudioFileError::Code::readFailed, "unreadable"); },
                     {}),
                 platform::AudioFileError);

    // The operation waits until its own token is stopped; the caller's stop must reach it.
    std::stop_source stop;
    // Holds the stop back until the operation has begun; an earlier one could end the run before
    // the operation is entered, and the forwarding would go untested.
    std::promise<void> started;
    auto waiting = std::async(std::launch::async, [&] {
        CallPass::runCancellable(
            CallPass::Priority::standard,
            [&](std::stop_token token) {
                started.set_value();
                std::mutex mutex;
                std::condition_variable_any wake;
                std::unique_lock lock(mutex);
                // The predicate is never true and nobody notifies, so only a stop of this token
                // ends the wait. If the caller's stop were not passed on, the test would hang
                // rather than fail.
                wake.wait(lock, token, [] { return false; });
                // The wait merely returns when stopped; this call turns the stop into the
                // CancellationError expected below.
                checkCancellation(token);
            },
            stop.get_token());
    });
    started.get_future().wait();
    stop.request_stop();
    EXPECT_THROW(waiting.get(), CancellationError);
}

TEST(CallPassProgress, RoomReportsAreTheCallPassOwn) {
    using Room = RoomPass::Step;
    using Call = CallPass::Step;
    // One plan for all rows: it must come back unchanged in each report.
    const CallPass::Plan plan{0, 61, true, true, true};
    struct Row {
        Room room;
        Call call;
    };
    // The room's single transcribing step becomes transcribingSystem, the one kind here that
    // changes its name. For models and speakers the downloading flag has to survive the
    // translation, hence two rows each.
    const std::vector<Row> rows = {
        {Room::preparingModel(true), Call::preparingModel(true)},
        {Room::preparingModel(false), Call::preparingModel(false)},
        {Room::identifyingSpeakers(true), Call::identifyingSpeakers(true)},
        {Room::identifyingSpeakers(false), Call::identifyingSpeakers(false)},
        {Room::of(Room::Kind::readingAudio), Call::of(Call::Kind::readingAudio)},
        {Room::of(Room::Kind::transcribing), Call::of(Call::Kind::transcribingSystem)},
        {Room::of(Room::Kind::preparingPlayback), Call::of(Call::Kind::preparingPlayback)},
    };
    for (const Row& row : rows) {
        std::vector<CallPass::Progress> reports;
        CallPass::reportRoomProgress([&](const CallPass::Progress& p) { reports.push_back(p); },
                                     RoomPass::Progress{row.room, 0.25, "Shall we start?"}, plan);
        // Comparing the whole list also proves that one room report leads to exactly one call
        // report, with fraction and text untouched.
        EXPECT_EQ(reports, (std::vector<CallPass::Progress>{{row.call, 0.25, "Shall we start?", plan}}))
            << int(row.room.kind) << " " << row.room.downloading;
    }
    // Steps differ by whether they download.
    EXPECT_NE(Call::preparingModel(true), Call::preparingModel(false));
    EXPECT_NE(Call::identifyingSpeakers(true), Call::identifyingSpeakers(false));
    EXPECT_NE(Call::preparingModel(false), Call::identifyingSpeakers(false));
    // A step made from its kind alone equals the one that does not download.
    EXPECT_EQ(Call::preparingModel(false), Call::of(Call::Kind::preparingModel));
    EXPECT_EQ(CallPass::PassError::noSpeechRecognized().message(),
              "No speech was recognized this time, so the previous transcript was kept.");
}

} // namespace
} // namespace corvanel
