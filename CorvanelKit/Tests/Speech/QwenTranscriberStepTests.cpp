/*
 * Checks when decoded text counts as unreadable and how a passage's decoding step gets through GPU
 * failures, a closed gate and cancellation. StepPass joins a scripted model to a clock and gate of
 * its own; the model's during hook throws, or closes the gate, in the middle of the work. The
 * tests then read what that left behind: the delays slept, the loads made, the running count of
 * the gate and the log lines. Where a decode has to block, it runs on a second thread while the
 * test thread opens the gate or requests the stop.
 */
#include "CorvanelKit/Speech/QwenTranscriber.h"

#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "CorvanelKit/Tests/Speech/FakeModelLoader.h"
#include "CorvanelKit/Tests/Speech/Qwen3Vocabulary.h"
#include "CorvanelKit/Tests/Speech/ScriptedSpeechModel.h"

#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace corvanel {
namespace {

using namespace std::chrono_literals;
using Ids = std::vector<std::int32_t>;
using StepFunction = SpeechRecognitionModel::StepFunction;

struct StepFlushed {
    StepFlushed() { FileLog::flush(); }
};
// The flush has to be the first base, so that it is done before LogLines is constructed.
struct StepLog : StepFlushed, test::LogLines {};

struct StepPass {
    // With the clock running on its own, the delays between tries take no real time but are still
    // recorded. Pass false to keep a decode waiting inside its delay.
    explicit StepPass(std::vector<std::string> replies, bool clockRunsOnItsOwn = true)
        : model(std::make_shared<test::ScriptedSpeechModel>(test::qwen3Tokenizer(), std::move(replies))),
          clock(clockRunsOnItsOwn),
          holder(QwenTranscriber::Options{.loader = loader, .clock = &clock, .gate = &gate, .keepsBothModels = true}) {
        loader->makeSpeechModel = [model = model] { return model; };
    }

    // A missing speech model is loaded on the way, so a test that skips loadModels finds that load
    // in the loader's count.
    QwenTranscriber::PassageText decode(double seconds = 10, std::stop_token stop = {}) {
        return holder.decodePassage(samples, context, seconds, stop);
    }

    std::shared_ptr<test::FakeModelLoader> loader = std::make_shared<test::FakeModelLoader>();
    std::shared_ptr<test::ScriptedSpeechModel> model;
    ManualContinuousClock clock;
    GPUAccess gate;
    QwenTranscriber holder;
    std::vector<float> samples = std::vector<float>(16000, 0.f);
    Ids context = test::qwen3Tokenizer().encode("Vocabulary: Corvanel.");
};

// The kind of failure a step tries again after a delay. Other model errors end the pass at the
// first throw.
InferenceError commandBufferFailure() {
    return InferenceError(InferenceError::Code::backendFailure,
                          "[METAL] Command buffer execution failed: Caused GPU Timeout Error");
}

// The cases fit two rules. More than twelve words a second is unreadable, with anything shorter
// than a second counted as one: 13 words in 0.5 s are too many, 12 are not. So is a piece of four
// or more characters that comes four times in a row within one line: "abcd" four times is a loop,
// three times is not, and "abc" five times is not.
TEST(QwenTranscriberUnreadable, LooksUnreadable) {
    struct Case {
        const char* text;
        double seconds;
        bool unreadable;
    };
    const std::string thirteen = "a b c d e f g h i j k l m";
    const std::string twelve = "a b c d e f g h i j k l";
    std::string twentyFour, twentyFive;
    // All the words differ, so the rate alone decides. In two seconds 24 words are just within the
    // limit, and the one added below goes over it; the trailing space makes no word.
    for (int i = 0; i < 24; ++i)
        twentyFour += "w" + std::to_string(i) + " ";
    twentyFive = twentyFour + "w24";
    std::string thumbs8, thumbs16;
    // The first eight go to one string and the next eight to the other; joining them afterwards
    // gives sixteen. Counted by code points, eight would already look like a loop.
    for (int i = 0; i < 16; ++i)
        (i < 8 ? thumbs8 : thumbs16) += "👍🏽";
    thumbs16 = thumbs8 + thumbs16;
    // The cases hold pointers into the strings above, so those must have their final values before
    // this list is built and must outlive it.
    const std::vector<Case> cases = {
        {thirteen.c_str(), 0.5, true},
        {twelve.c_str(), 0.5, false},
        {twelve.c_str(), 1, false},
        {twentyFour.c_str(), 2, false},
        {twentyFive.c_str(), 2, true},
        {"会议会议记录记录会议会议记录", 1, true}, // 14 characters, each a word
        {"abcdabcdabcdabcd", 10, true},
        {"abcdabcdabcd", 10, false},
        {"abcabcabcabcabc", 10, false},
        {"so we said abcd abcd abcd abcd and left", 10, true},
        {"abcd\nabcd\nabcd\nabcd\n", 10, false},
        {thumbs8.c_str(), 10, false},   // eight characters, though sixteen code points
        {thumbs16.c_str(), 10, true},
        {"", 0, false},
        {"We met at noon and went through the plan.", 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(QwenTranscriber::looksUnreadable(c.text, c.seconds), c.unreadable);
    }
}

TEST(QwenTranscriberUnreadable, APassageIsDecodedAgainWithTheTrigramBanOnlyWhenItLoops) {
    {
        StepPass p({"  We met at noon.\n"});
        // The text is trimmed at both ends, and the flag says whether a second decode was needed.
        EXPECT_EQ(p.decode(), (QwenTranscriber::PassageText{"We met at noon.", false}));
        const auto calls = p.model->calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].options.contextTokens, p.context);
        EXPECT_EQ(calls[0].options.noRepeatNgramSize, 0);
        EXPECT_EQ(p.gate.running(), 0);
    }
    {
        // The second text is taken as it comes, loop or not.
        StepPass p({"abcdabcdabcdabcd", " abcdabcdabcdabcdabcd "});
        EXPECT_EQ(p.decode(), (QwenTranscriber::PassageText{"abcdabcdabcdabcdabcd", true}));
        const auto calls = p.model->calls();
        ASSERT_EQ(calls.size(), 2u);
        // The ban is added to the vocabulary and does not replace it.
        EXPECT_EQ(calls[1].options.contextTokens, p.context);
        EXPECT_EQ(calls[1].options.noRepeatNgramSize, 3);
    }
}

TEST(QwenTranscriberUnreadable, TheLoopShareReloadsOnceThenStopsThePass) {
    struct Share {
        int decoded, loops;
        bool tooOften;
    };
    // The cases fit a share of three quarters among at least four passages: 3 of 4 and 6 of 8 are
    // too often, 5 of 8 is not, and 3 of 3 is too few to judge.
    for (const auto& share : std::vector<Share>{{3, 3, false}, {4, 3, true}, {8, 5, false}, {8, 6, true}, {0, 0, false}})
        EXPECT_EQ(QwenTranscriber::loopsTooOften(share.decoded, share.loops), share.tooOften)
            << share.loops << " of " << share.decoded;

    StepLog log;
    StepPass p({""});
    // Five loops in eight are below the share, so the answer is false and nothing is logged.
    EXPECT_FALSE(p.holder.sweepLoadsAgain(AudioSource::system, 1, 8, 5));
    p.holder.loadModels(true, false, {});
    // The call drops the speech model itself, and true tells the caller to load it and sweep
    // again. The test does that loading by hand below.
    EXPECT_TRUE(p.holder.sweepLoadsAgain(AudioSource::system, 1, 4, 3));
    EXPECT_FALSE(p.holder.state().speechLoaded);
    p.holder.loadModels(true, false, {});
    // On the second sweep too high a share throws instead of asking for one more load, so a pass
    // cannot go round for ever. The model is dropped here too.
    EXPECT_THROW(p.holder.sweepLoadsAgain(AudioSource::microphone, 2, 4, 4), QwenTranscriber::UnreadableSpeech);
    EXPECT_FALSE(p.holder.state().speechLoaded);

    const auto lines = log.starting("qwen[");
    ASSERT_EQ(lines.size(), 2u);
    // The memory figure differs from run to run, so the text before and after it is matched
    // separately.
    EXPECT_EQ(lines[0].rfind("qwen[system]: 3 of 4 passages came out as loops — MLX active ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" GB; loading the speech model again"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "qwen[microphone]: 4 of 4 passages came out as loops again — the pass stops");
}

TEST(QwenTranscriberSteps, FiveFailedCommandBuffersWaitLongerEachTimeThenStopThePass) {
    StepLog log;
    StepPass p({"never"});
    p.model->during = [](const StepFunction&, std::size_t) { throw commandBufferFailure(); };
    EXPECT_THROW(p.decode(), QwenTranscriber::GPUFailed);
    // Five tries have four delays between them; the fifth failure throws without waiting.
    EXPECT_EQ(p.clock.sleeps(), (std::vector<std::chrono::nanoseconds>{2s, 10s, 30s, 60s}));
    EXPECT_EQ(p.loader->speechLoads(), 5); // every try on models loaded anew
    EXPECT_EQ(p.gate.running(), 0);
    const std::string failure = "qwen: the GPU failed a step — [METAL] Command buffer execution failed: Caused GPU "
                                "Timeout Error — ";
    EXPECT_EQ(log.starting("qwen: the GPU"), (std::vector<std::string>{
                                                 failure + "it runs again in 2.0s, on the models loaded anew",
                                                 failure + "it runs again in 10.0s, on the models loaded anew",
                                                 failure + "it runs again in 30.0s, on the models loaded anew",
                                                 failure + "it runs again in 60.0s, on the models loaded anew",
                                                 failure + "the pass stops",
                                             }));
}

TEST(QwenTranscriberSteps, AFailedCommandBufferThatRecoversGivesTheText) {
    StepPass p({"We met."});
    // Calls 0 and 1 fail after delays of 2 s and 10 s follow each; call 2 still gets the script's
    // one reply.
    p.model->during = [](const StepFunction&, std::size_t call) {
        if (call < 2)
            throw commandBufferFailure();
    };
    EXPECT_EQ(p.decode().text, "We met.");
    EXPECT_EQ(p.clock.sleeps(), (std::vector<std::chrono::nanoseconds>{2s, 10s}));
}

TEST(QwenTranscriberSteps, AnyOtherFailureOfTheModelStopsAtOnceAndDropsBothModels) {
    StepLog log;
    StepPass p({"never"});
    // Both models are loaded beforehand to show that the aligner goes as well, though it has no
    // part in decoding.
    p.holder.loadModels(true, true, {});
    p.model->during = [](const StepFunction&, std::size_t) {
        throw InferenceError(InferenceError::Code::invalidArgument, "attention: 3 heads for 2 key heads");
    };
    EXPECT_THROW(p.decode(), QwenTranscriber::GPUFailed);
    EXPECT_TRUE(p.clock.sleeps().empty());
    EXPECT_FALSE(p.holder.state().speechLoaded);
    EXPECT_FALSE(p.holder.state().alignerLoaded);
    EXPECT_EQ(log.starting("qwen: the GPU"),
              (std::vector<std::string>{
                  "qwen: the GPU failed a step — attention: 3 heads for 2 key heads — the pass stops"}));
}

TEST(QwenTranscriberSteps, AGateClosedDuringTheWorkPausesTheStepAndRunsItAgainWhenOpened) {
    StepLog log;
    StepPass p({"We met."});
    p.model->during = [&](const StepFunction& step, std::size_t call) {
        // The gate is closed in the first run only. Closing it again in the rerun would leave the
        // passage waiting with nobody to open it.
        if (call == 0) {
            p.gate.set(false);
            // Here step() notices the closed gate and throws out of the model's work.
            step();
        }
    };
    auto passage = std::async(std::launch::async, [&] { return p.decode(); });
    while (p.gate.waitingCount() == 0)
        std::this_thread::sleep_for(1ms);
    // A paused step gives up its place at the gate while it waits, so whoever closed the gate sees
    // no work running.
    EXPECT_EQ(p.gate.running(), 0);
    p.gate.set(true);
    EXPECT_EQ(passage.get().text, "We met.");
    // The interrupted run and one complete rerun; the step does not resume halfway.
    EXPECT_EQ(p.model->calls().size(), 2u);
    EXPECT_EQ(p.gate.running(), 0);
    EXPECT_EQ(p.loader->speechLoads(), 1); // a pause keeps the models
    EXPECT_EQ(log.starting("qwen: paused"),
              (std::vector<std::string>{"qwen: paused with the app; the step runs again on its return"}));
}

TEST(QwenTranscriberSteps, CancellationEndsTheStepDuringItsDelayAndAtTheGate) {
    {
        // This clock stands still, so the decode stays in its first delay until the stop arrives.
        StepPass p({"never"}, false);
        p.model->during = [](const StepFunction&, std::size_t) { throw commandBufferFailure(); };
        std::stop_source stop;
        auto passage = std::async(std::launch::async, [&] { return p.decode(10, stop.get_token()); });
        p.clock.waitForSleepers(1);
        stop.request_stop();
        EXPECT_THROW(passage.get(), CancellationError);
        EXPECT_EQ(p.model->calls().size(), 1u);
    }
    {
        StepPass p({"never"});
        // Loaded while the gate is still open, so that the wait below is the step's and not the
        // load's.
        p.holder.loadModels(true, false, {});
        p.gate.set(false);
        std::stop_source stop;
        auto passage = std::async(std::launch::async, [&] { return p.decode(10, stop.get_token()); });
        while (p.gate.waitingCount() == 0)
            std::this_thread::sleep_for(1ms);
        stop.request_stop();
        EXPECT_THROW(passage.get(), CancellationError);
        EXPECT_EQ(p.gate.running(), 0);
        EXPECT_TRUE(p.model->calls().empty());
    }
}

TEST(QwenTranscriberSteps, TheCheckpointStopsForCancellationAndAClosedGate) {
    StepPass p({""});
    EXPECT_NO_THROW(p.holder.checkpoint({}));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(p.holder.checkpoint(stop.get_token()), CancellationError);
    p.gate.set(false);
    // The checkpoint does not wait at a closed gate; it throws, and waiting is left to the code
    // around the step.
    EXPECT_THROW(p.holder.checkpoint({}), GPUAccess::Closed);
}

} // namespace
} // namespace corvanel
