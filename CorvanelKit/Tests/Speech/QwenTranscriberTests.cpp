/*
 * Follows the speech model and the aligner through their life in the holder: loading, sharing one
 * load between callers, releasing, and being kept by live sessions. A fake loader counts the reads
 * and can hold or fail them, and time passes only when a test advances the clock. Live sessions
 * are counted: beginning one loads the speech model and protects it, and ending the last starts a
 * delay of thirty seconds before the release. That release runs in the background, so tests call
 * waitForBackgroundWork() after moving the clock and before they read the state.
 */
#include "CorvanelKit/Speech/QwenTranscriber.h"

#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "CorvanelKit/Tests/Speech/FakeModelLoader.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace corvanel {
namespace {

using namespace std::chrono_literals;
using State = QwenTranscriber::State;

// One holder over a fake loader, a hand-moved clock and a gate of its own.
struct Holder {
    // Passing false gives the behavior of a computer with little memory on any machine.
    explicit Holder(bool keepsBothModels = true)
        : holder(QwenTranscriber::Options{
              .loader = loader, .clock = &clock, .gate = &gate, .keepsBothModels = keepsBothModels}) {}

    // The holder's options take the three members above it, so it must be declared last; it is
    // then also destroyed first.
    std::shared_ptr<test::FakeModelLoader> loader = std::make_shared<test::FakeModelLoader>();
    ManualContinuousClock clock;
    GPUAccess gate;
    QwenTranscriber holder;
};

// The file log of each test alone: lines still queued from an earlier test are written out first.
struct Flushed {
    Flushed() { FileLog::flush(); }
};
// As the first base, Flushed does its work before LogLines is constructed.
struct QwenLog : Flushed, test::LogLines {};

// The colon and space matter: lines that name an audio source begin with "qwen[" and are left out.
std::vector<std::string> qwenLines(const test::LogLines& log) { return log.starting("qwen: "); }

TEST(QwenTranscriberLoading, LoadsWhatIsAskedAndNamesTheRequestInTheReadyLine) {
    QwenLog log;
    Holder h;
    auto models = h.holder.loadModels(true, false, {});
    EXPECT_NE(models.speech, nullptr);
    EXPECT_EQ(models.aligner, nullptr);
    EXPECT_EQ(h.loader->prepares(), 1);

    // Both asked while the speech model is there: only the aligner is read, and the line says "models".
    models = h.holder.loadModels(true, true, {});
    EXPECT_NE(models.speech, nullptr);
    EXPECT_NE(models.aligner, nullptr);
    EXPECT_EQ(h.loader->speechLoads(), 1);
    EXPECT_EQ(h.loader->alignerLoads(), 1);

    // Nothing missing: no load at all, and a model not asked for comes back too.
    models = h.holder.loadModels(false, true, {});
    EXPECT_NE(models.speech, nullptr);
    // Three calls but two preparations, because a call that finds all it asked for does not reach
    // the loader.
    EXPECT_EQ(h.loader->prepares(), 2);
    EXPECT_EQ(h.gate.running(), 0);
    // The times read 0.0s because nobody advances the clock during a load.
    EXPECT_EQ(qwenLines(log),
              (std::vector<std::string>{"qwen: speech model ready in 0.0s", "qwen: models ready in 0.0s"}));
}

TEST(QwenTranscriberLoading, TwoCallersAtOnceShareOneLoad) {
    Holder h;
    h.loader->holdLoads();
    auto first = std::async(std::launch::async, [&] { return h.holder.loadModels(true, false, {}); });
    // Without this wait the second caller might arrive first, or find the model already loaded,
    // and the test would not show the sharing.
    h.loader->waitForHeldLoads(1);
    auto second = std::async(std::launch::async, [&] { return h.holder.loadModels(true, false, {}); });
    EXPECT_TRUE(h.holder.state().loading);
    // The second caller has time to reach the load in progress; a load of its own would be counted below.
    std::this_thread::sleep_for(20ms);
    h.loader->proceed();
    const auto a = first.get();
    const auto b = second.get();
    EXPECT_EQ(h.loader->speechLoads(), 1);
    // Both callers get the same model object, not two equal ones.
    EXPECT_EQ(a.speech, b.speech);
    EXPECT_FALSE(h.holder.state().loading);
}

TEST(QwenTranscriberLoading, AlignerAloneOnASmallComputerDropsTheSpeechModelUnlessALiveSessionHoldsIt) {
    {
        QwenLog log;
        Holder h(false);
        h.holder.loadModels(true, false, {});
        // Asking for the aligner alone is what gives up the speech model, and it goes before the
        // aligner is read, as the order of the log lines shows.
        const auto models = h.holder.loadModels(false, true, {});
        EXPECT_EQ(models.speech, nullptr);
        EXPECT_NE(models.aligner, nullptr);
        EXPECT_EQ(qwenLines(log), (std::vector<std::string>{"qwen: speech model ready in 0.0s",
                                                            "qwen: released the speech model for the aligner",
                                                            "qwen: aligner ready in 0.0s"}));
        // And the other way round the aligner goes, without a line of its own.
        const auto again = h.holder.loadModels(true, false, {});
        EXPECT_NE(again.speech, nullptr);
        EXPECT_EQ(again.aligner, nullptr);
        // The three lines from before and one more for the speech model that was read again.
        EXPECT_EQ(qwenLines(log).size(), 4u);
    }
    {
        QwenLog log;
        Holder h(false);
        // Beginning the session loads the speech model itself, so no loadModels call comes before
        // it.
        ASSERT_TRUE(h.holder.beginLiveSession({}));
        const auto models = h.holder.loadModels(false, true, {});
        EXPECT_NE(models.speech, nullptr);
        EXPECT_NE(models.aligner, nullptr);
        // Still one load: the model was kept throughout, not dropped and read again.
        EXPECT_EQ(h.loader->speechLoads(), 1);
        EXPECT_EQ(qwenLines(log), (std::vector<std::string>{"qwen: speech model ready in 0.0s",
                                                            "qwen: aligner ready in 0.0s"}));
    }
    {
        // Asking for both keeps both, whatever the memory.
        Holder h(false);
        h.holder.loadModels(true, false, {});
        const auto models = h.holder.loadModels(true, true, {});
        EXPECT_NE(models.speech, nullptr);
        EXPECT_NE(models.aligner, nullptr);
    }
}

TEST(QwenTranscriberLoading, FailuresAreReportedAndTheNextCallTriesAgain) {
    QwenLog log;
    Holder h;
    // An error the holder does not know is wrapped in a QwenError that names the model and keeps
    // the original, so its type can still be recovered through underlying().
    h.loader->failNextLoad(std::make_exception_ptr(std::runtime_error("no space left on device")));
    try {
        h.holder.loadModels(true, false, {});
        FAIL() << "the load should have failed";
    } catch (const QwenTranscriber::QwenError& error) {
        EXPECT_EQ(error.code(), QwenTranscriber::QwenError::Code::modelLoadFailed);
        EXPECT_STREQ(error.what(), "Loading the speech model failed: no space left on device");
        EXPECT_THROW(std::rethrow_exception(error.underlying()), std::runtime_error);
    }
    // The model code's own errors pass as they are.
    h.loader->failNextLoad(std::make_exception_ptr(
        InferenceError(InferenceError::Code::wrongTensor, "model.safetensors: tensor \"x\": got [3], expected [4]")));
    EXPECT_THROW(h.holder.loadModels(true, false, {}), InferenceError);
    EXPECT_EQ(qwenLines(log),
              (std::vector<std::string>{"qwen: models failed to load — no space left on device",
                                        "qwen: models failed to load — model.safetensors: tensor \"x\": got [3], "
                                        "expected [4]"}));
    // A failed load must give its place at the gate back, or the count would stay above zero for
    // good.
    EXPECT_EQ(h.gate.running(), 0);

    EXPECT_NE(h.holder.loadModels(true, false, {}).speech, nullptr);
    // Attempts are counted, failed ones too: two failures and one success.
    EXPECT_EQ(h.loader->speechLoads(), 3);

    // A live session whose load fails leaves the count as it was.
    h.holder.releaseModels();
    h.loader->failNextLoad(std::make_exception_ptr(std::runtime_error("unreadable")));
    EXPECT_THROW(h.holder.beginLiveSession({}), QwenTranscriber::QwenError);
    EXPECT_EQ(h.holder.state().liveSessions, 0);
}

TEST(QwenTranscriberLoading, KernelsThatMissArithmeticLoadNothing) {
    QwenLog log;
    Holder h;
    h.loader->setKernelsAgree(false);
    try {
        h.holder.loadModels(true, true, {});
        FAIL() << "the load should have failed";
    } catch (const QwenTranscriber::MisbehavingKernels& error) {
        EXPECT_STREQ(error.what(), "The speech model can't run correctly in Corvanel right now. Quit and reopen Corvanel.");
    }
    // The arithmetic check comes before any model is read, so a failing process does not pay for a
    // load.
    EXPECT_EQ(h.loader->speechLoads(), 0);
    EXPECT_EQ(h.gate.running(), 0);
    EXPECT_EQ(qwenLines(log), (std::vector<std::string>{"qwen: MLX's kernels miss plain arithmetic in this "
                                                        "process; the models stay unloaded"}));
}

TEST(QwenTranscriberLoading, ALoadWaitingAtAClosedGateEndsForEveryWaiterWhenItsCallerIsCancelled) {
    Holder h;
    h.gate.set(false);
    std::stop_source creator;
    // This caller starts the load and waits at the gate; its stop token governs the load. The
    // second caller joins that load and has no say over it.
    auto first = std::async(std::launch::async, [&] { return h.holder.loadModels(true, false, creator.get_token()); });
    while (h.gate.waitingCount() == 0)
        std::this_thread::sleep_for(1ms);
    std::stop_source waiter;
    auto second = std::async(std::launch::async, [&] { return h.holder.loadModels(true, false, waiter.get_token()); });
    // Gives the second caller time to join the load before its token is stopped.
    std::this_thread::sleep_for(10ms);
    // Cancelling a caller that only waits changes nothing.
    waiter.request_stop();
    std::this_thread::sleep_for(10ms);
    // A timeout here means the second caller is still waiting although its own token was stopped.
    EXPECT_EQ(second.wait_for(0s), std::future_status::timeout);

    // Stopping the caller that began the load ends it for both, so the joined caller also sees a
    // cancellation it did not ask for.
    creator.request_stop();
    EXPECT_THROW(first.get(), CancellationError);
    EXPECT_THROW(second.get(), CancellationError);
    EXPECT_EQ(h.loader->speechLoads(), 0);
    EXPECT_EQ(h.gate.waitingCount(), 0u);
    EXPECT_EQ(h.gate.running(), 0);
    EXPECT_FALSE(h.holder.state().loading);

    // The cancelled load must be cleared away entirely; otherwise this call would join it and fail
    // too.
    h.gate.set(true);
    EXPECT_NE(h.holder.loadModels(true, false, {}).speech, nullptr);
}

TEST(QwenTranscriberReleasing, ReleasesWhatNoLiveSessionNeeds) {
    struct Case {
        const char* name;
        // The first row says what is set up before the release, the second what must be left after
        // it.
        bool live, speech, aligner;
        bool speechAfter, alignerAfter;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"live, both loaded", true, true, true, true, false,
         {"qwen: released the aligner; live captions keep the speech model"}},
        {"live, speech model only", true, true, false, true, false, {}},
        {"nothing loaded", false, false, false, false, false, {}},
        {"no session, both loaded", false, true, true, false, false, {"qwen: released models"}},
        {"no session, speech model only", false, true, false, false, false, {"qwen: released models"}},
        {"no session, aligner only", false, false, true, false, false, {"qwen: released models"}},
    };
    QwenLog log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Holder h;
        // Beginning the session loads the speech model, so the live cases need no separate request
        // for it; an aligner is added further down.
        if (c.live) {
            ASSERT_TRUE(h.holder.beginLiveSession({}));
        }
        if (!c.live && (c.speech || c.aligner))
            h.holder.loadModels(c.speech, c.aligner, {});
        if (c.live && c.aligner)
            h.holder.loadModels(false, true, {});
        // All cases write to one log, so the lines already there are counted and only the new ones
        // are compared.
        const auto before = qwenLines(log).size();
        h.holder.releaseModels();
        const auto state = h.holder.state();
        EXPECT_EQ(state.speechLoaded, c.speechAfter);
        EXPECT_EQ(state.alignerLoaded, c.alignerAfter);
        const auto lines = qwenLines(log);
        EXPECT_EQ(std::vector<std::string>(lines.begin() + long(before), lines.end()), c.lines);
    }
}

TEST(QwenTranscriberReleasing, ReleasingAllForgetsTheLiveSessions) {
    Holder h;
    ASSERT_TRUE(h.holder.beginLiveSession({}));
    ASSERT_TRUE(h.holder.beginLiveSession({}));
    h.holder.loadModels(false, true, {});
    h.holder.releaseAll();
    // Two sessions were open, and the count goes straight to zero. Equality with a fresh State
    // also covers both models and the loading flag.
    EXPECT_EQ(h.holder.state(), State{});
}

TEST(QwenTranscriberLiveSessions, TheLastSessionsEndReleasesThirtySecondsLater) {
    QwenLog log;
    Holder h;
    ASSERT_TRUE(h.holder.beginLiveSession({}));
    ASSERT_TRUE(h.holder.beginLiveSession({}));
    EXPECT_EQ(h.loader->speechLoads(), 1);
    // Only the last session's end waits to release.
    h.holder.endLiveSession();
    // One of two sessions has ended, so even the full thirty seconds must release nothing.
    h.clock.advance(30s);
    h.holder.waitForBackgroundWork();
    EXPECT_TRUE(h.holder.state().speechLoaded);
    h.holder.endLiveSession();
    EXPECT_EQ(h.holder.state().liveSessions, 0);

    // The delay runs from the last session's end, not from the earlier one: after 29 s the model
    // is still there, and the thirtieth second releases it.
    h.clock.advance(29s);
    EXPECT_TRUE(h.holder.state().speechLoaded);
    h.clock.advance(1s);
    // The clock only wakes the background work, so the test must wait until it has finished before
    // looking.
    h.holder.waitForBackgroundWork();
    EXPECT_FALSE(h.holder.state().speechLoaded);
    EXPECT_EQ(qwenLines(log).back(), "qwen: released models");
}

TEST(QwenTranscriberLiveSessions, ASessionBegunWithinThirtySecondsKeepsTheModel) {
    Holder h;
    ASSERT_TRUE(h.holder.beginLiveSession({}));
    h.holder.endLiveSession();
    h.clock.advance(10s);
    ASSERT_TRUE(h.holder.beginLiveSession({}));
    // The session ended at 0 s and another began at 10 s. At 30 s the first delay is over, but the
    // new session must keep the model.
    h.clock.advance(20s);
    h.holder.waitForBackgroundWork();
    EXPECT_TRUE(h.holder.state().speechLoaded);
    EXPECT_EQ(h.loader->speechLoads(), 1);

    h.holder.endLiveSession();
    // The second end starts a full delay of its own, from 30 s to 60 s on this clock.
    h.clock.advance(30s);
    h.holder.waitForBackgroundWork();
    EXPECT_FALSE(h.holder.state().speechLoaded);
}

TEST(QwenTranscriberLiveSessions, EndingAtNoSessionStaysAtZeroAndStillReleases) {
    Holder h;
    h.holder.loadModels(true, true, {});
    // The count stops at zero. At -1 the next session would bring it only to 0 and its model would
    // go unprotected.
    h.holder.endLiveSession();
    EXPECT_EQ(h.holder.state().liveSessions, 0);
    h.clock.advance(30s);
    h.holder.waitForBackgroundWork();
    EXPECT_FALSE(h.holder.state().speechLoaded);
    EXPECT_FALSE(h.holder.state().alignerLoaded);
}

TEST(QwenTranscriberLiveSessions, DelayedReleaseLeavesALoadInProgressAlone) {
    Holder h;
    // Starts a delayed release while nothing is loaded, so that it comes due in the middle of the
    // load below.
    h.holder.endLiveSession();
    h.loader->holdLoads();
    auto load = std::async(std::launch::async, [&] { return h.holder.loadModels(true, false, {}); });
    h.loader->waitForHeldLoads(1);
    h.clock.advance(30s);
    // The delayed release looks while the load runs, so it lets go of nothing.
    while (h.clock.sleepers() != 0 || h.clock.sleeps().empty())
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(10ms);
    h.loader->proceed();
    EXPECT_NE(load.get().speech, nullptr);
    h.holder.waitForBackgroundWork();
    // The load finishes after the release has come and gone, so its model must still be there.
    EXPECT_TRUE(h.holder.state().speechLoaded);
}

TEST(QwenTranscriberLiveSessions, MissingModelsAnswerFalseAndAMissingVoiceModelIsFetched) {
    {
        Holder h;
        h.loader->setOnDisk(false, true);
        EXPECT_FALSE(h.holder.beginLiveSession({}));
        h.holder.waitForBackgroundWork();
        // Without the speech model on disk the answer is false, and the voice model, which is
        // present, is not fetched.
        EXPECT_EQ(h.loader->voiceActivityFetches(), 0);
        EXPECT_EQ(h.holder.state(), State{});
    }
    {
        Holder h;
        h.loader->setOnDisk(true, false);
        EXPECT_FALSE(h.holder.beginLiveSession({}));
        h.holder.waitForBackgroundWork();
        // The fetch goes on in the background and helps a later session. This one is still
        // refused: nothing is loaded and no session is counted.
        EXPECT_EQ(h.loader->voiceActivityFetches(), 1);
        EXPECT_EQ(h.loader->speechLoads(), 0);
        EXPECT_EQ(h.holder.state(), State{});
    }
}

TEST(QwenTranscriberMemory, TwelveGibibytesKeepBothModels) {
    EXPECT_FALSE(QwenTranscriber::keepsBothModels(8ULL << 30));
    // One byte below the limit is too little, while exactly 12 GiB is enough.
    EXPECT_FALSE(QwenTranscriber::keepsBothModels((12ULL << 30) - 1));
    EXPECT_TRUE(QwenTranscriber::keepsBothModels(12ULL << 30));

    test::TemporaryFolder folder;
    // MemTotal is placed second, so the value must be found by its label and not by its position.
    // It is given in kB and returned in bytes, hence the factor of 1024.
    AtomicFile::write(folder.path() / "meminfo", "MemFree:         1000 kB\nMemTotal:       16318504 kB\n");
    EXPECT_EQ(QwenTranscriber::physicalMemory(folder.path() / "meminfo"), 16318504ULL * 1024);
    // A file that cannot be read gives zero and does not throw.
    EXPECT_EQ(QwenTranscriber::physicalMemory(folder.path() / "missing"), 0u);
    EXPECT_GT(QwenTranscriber::physicalMemory(), 0u);
}

} // namespace
} // namespace corvanel
