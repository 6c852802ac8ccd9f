#include "Corvanel/Session/PassQueue.h"
#include "CorvanelCore/Foundation/ManualMainQueue.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <map>
#include <memory>

namespace corvanel {
namespace {

using namespace std::chrono_literals;
using Job = PassQueue::Job;
using Ending = PassQueue::Ending;
using Holds = PassQueue::Holds;
using JobKind = PassQueue::Kind;
using Step = SessionState::ProcessingStatus::Step;
using StageKind = SessionState::ProcessingStatus::Stage::Kind;

// A queue whose jobs each take one minute on the manual clock and end as the test says, or `stopped`
// when their stop is requested.
class PassQueueTest : public ::testing::Test {
protected:
    PassQueueTest() { makeQueue(); }

    void makeQueue() {
        queue.reset();
        queue = std::make_unique<PassQueue>(mainQueue, defaults, [this] { return modelsOnDisk; });
        queue->perform = [this](Job job, std::stop_token stop) { return run(job, stop); };
        queue->onJobEnded = [this](const Job& job, const Ending& ending) { ended.emplace_back(job, ending); };
    }

    Task<Ending> run(Job job, std::stop_token stop) {
        started.push_back(job);
        bool finished = co_await sleepFor(mainQueue, 1min, stop);
        if (!finished)
            co_return Ending::stopped();
        co_return endings.count(job.meetingID) ? endings[job.meetingID] : Ending::done();
    }

    std::map<std::string, std::int64_t> journal() const { return PassQueue::readJournal(defaults); }

    test::TemporaryFolder folder;
    UserDefaults defaults{folder.path() / "defaults.json"};
    ManualMainQueue mainQueue;
    bool modelsOnDisk = true;
    std::vector<Job> started;
    std::vector<std::pair<Job, Ending>> ended;
    std::map<UUID, Ending> endings;
    std::unique_ptr<PassQueue> queue;
    const UUID a = UUID::random(), b = UUID::random(), c = UUID::random();
};

TEST_F(PassQueueTest, NothingStartsUntilTheLaunchHoldIsReleased) {
    EXPECT_EQ(queue->holds(), Holds::launch());
    ASSERT_TRUE(queue->enqueuePass(a, false));
    ASSERT_TRUE(queue->enqueueCompaction(b));
    mainQueue.runDue();
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(queue->statuses().at(a).stage.kind, StageKind::queued);
    EXPECT_EQ(journal(), (std::map<std::string, std::int64_t>{{a.uuidString(), 0}}));

    queue->setHold(Holds::launch(), false);
    mainQueue.runDue();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].meetingID, a);
    EXPECT_EQ(journal().at(a.uuidString()), 1);

    mainQueue.advance(1min);
    // The pass ended: its status and journal entry went, and the compaction runs next.
    EXPECT_TRUE(queue->statuses().empty());
    EXPECT_TRUE(journal().empty());
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1].kind, JobKind::compaction);
}

TEST_F(PassQueueTest, RefusalsAndTheHoldsThatLetAPassThrough) {
    struct Case {
        const char* name;
        Holds hold;
        bool queued;
    };
    for (Case row : {Case{"library import", Holds::libraryImport(), false}, Case{"model removal", Holds::modelRemoval(), false},
                     Case{"recording", Holds::recording(), true}}) {
        makeQueue();
        queue->setHold(Holds::launch(), false);
        queue->setHold(row.hold, true);
        started.clear();
        EXPECT_EQ(queue->enqueuePass(a, false), row.queued) << row.name;
        mainQueue.runDue();
        EXPECT_EQ(started.size(), row.queued ? 1u : 0u) << row.name;
        // A pass that waits or runs is not queued twice.
        EXPECT_FALSE(queue->enqueuePass(a, false)) << row.name;
        mainQueue.advance(1min);
    }
}

TEST_F(PassQueueTest, APassPreemptsARunningCompactionWhichWaitsItsTurnAgain) {
    queue->setHold(Holds::launch(), false);
    ASSERT_TRUE(queue->enqueueCompaction(c));
    mainQueue.runDue();
    ASSERT_EQ(started.size(), 1u);
    // One compaction at most, also of another meeting.
    EXPECT_FALSE(queue->enqueueCompaction(b));

    ASSERT_TRUE(queue->enqueuePass(a, false));
    mainQueue.runDue();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].first.kind, JobKind::compaction);
    EXPECT_EQ(ended[0].second, Ending::stopped());
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1].meetingID, a);
    EXPECT_EQ(started[1].kind, JobKind::pass);
}

TEST_F(PassQueueTest, TheRecordingHoldDropsCompactionsAndKeepsPasses) {
    queue->setHold(Holds::launch(), false);
    ASSERT_TRUE(queue->enqueueCompaction(c));
    mainQueue.runDue();
    queue->setHold(Holds::recording(), true);
    mainQueue.runDue();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].second, Ending::stopped());
    EXPECT_FALSE(queue->hasCompaction());

    // While recording, a queued compaction waits and a pass runs.
    ASSERT_TRUE(queue->enqueueCompaction(c));
    ASSERT_TRUE(queue->enqueuePass(a, false));
    mainQueue.runDue();
    EXPECT_EQ(started.back().meetingID, a);
    EXPECT_TRUE(queue->hasCompaction());
    queue->setHold(Holds::recording(), false);
    queue->setHold(Holds::recording(), true);
    EXPECT_FALSE(queue->hasCompaction());
    EXPECT_EQ(queue->passMeetingIDs(), std::set<UUID>{a});
}

TEST_F(PassQueueTest, StoppingAWaitingPassRemovesItWithoutAnEnding) {
    ASSERT_TRUE(queue->enqueuePass(a, false));
    ASSERT_TRUE(queue->enqueuePass(b, false));
    QSignalSpy passes(queue.get(), &PassQueue::passMeetingIDsChanged);
    queue->stop(b);
    EXPECT_FALSE(queue->statuses().count(b));
    EXPECT_FALSE(journal().count(b.uuidString()));
    EXPECT_EQ(queue->passMeetingIDs(), std::set<UUID>{a});
    EXPECT_EQ(passes.count(), 1);
    EXPECT_TRUE(ended.empty());
}

TEST_F(PassQueueTest, StoppingTheRunningPassShowsStoppingUntilItEnds) {
    modelsOnDisk = false;
    queue->setHold(Holds::launch(), false);
    ASSERT_TRUE(queue->enqueuePass(a, false));
    mainQueue.runDue();
    auto job = *queue->current();
    queue->report({FinalPass::Step::of(FinalPass::Step::Kind::transcribingMicrophone), 0.5, "hello", std::nullopt}, job);
    queue->stop(a);
    auto& stopping = queue->statuses().at(a);
    EXPECT_EQ(stopping.stage.kind, StageKind::stopping);
    EXPECT_EQ(stopping.stoppedAt, Step::transcribeMicrophone);
    EXPECT_EQ(stopping.preview, std::nullopt);
    EXPECT_EQ(stopping.steps.size(), 6u);
    EXPECT_TRUE(journal().empty());

    // A report after the stop changes nothing.
    auto before = queue->statuses();
    queue->report({FinalPass::Step::of(FinalPass::Step::Kind::preparingPlayback), 0.9, std::nullopt, std::nullopt}, job);
    EXPECT_EQ(queue->statuses(), before);

    mainQueue.runDue();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].second, Ending::stopped());
    EXPECT_TRUE(queue->statuses().empty());
}

TEST_F(PassQueueTest, AFailedPassLeavesItsMessageUntilThePassIsQueuedAgain) {
    queue->setHold(Holds::launch(), false);
    endings[a] = Ending::failed("The disk is full.");
    ASSERT_TRUE(queue->enqueuePass(a, false));
    mainQueue.runDue();
    mainQueue.advance(1min);
    EXPECT_EQ(queue->failures().at(a), "The disk is full.");
    EXPECT_TRUE(journal().empty());
    ASSERT_TRUE(queue->enqueuePass(a, false));
    EXPECT_FALSE(queue->failures().count(a));
}

TEST_F(PassQueueTest, ProgressFollowsThePlanAndNeverGoesBackwards) {
    queue->setHold(Holds::launch(), false);
    ASSERT_TRUE(queue->enqueuePass(a, false));
    mainQueue.runDue();
    auto job = *queue->current();
    FinalPass::Plan plan{60, 60, true, true, true};
    using K = FinalPass::Step::Kind;
    QSignalSpy statuses(queue.get(), &PassQueue::statusesChanged);

    queue->report({FinalPass::Step::of(K::transcribingMicrophone), 0.5, std::nullopt, plan}, job);
    const auto& status = queue->statuses().at(a);
    EXPECT_EQ(status.stage.kind, StageKind::transcribingMicrophone);
    ASSERT_TRUE(status.fraction);
    EXPECT_NEAR(*status.fraction, 0.865 / 1.61, 1e-9);
    EXPECT_NEAR(*status.fraction, 0.537, 0.001);
    EXPECT_EQ(status.steps, (std::vector<Step>{Step::save, Step::downloadModel, Step::transcribeSystem,
                                               Step::transcribeMicrophone, Step::identifySpeakers, Step::preparePlayback}));
    EXPECT_EQ(statuses.count(), 1);

    struct Case {
        const char* name;
        FinalPass::Progress progress;
    };
    const Case ignored[] = {
        {"an earlier step", {FinalPass::Step::of(K::transcribingSystem), 0.9, std::nullopt, plan}},
        {"reading the audio again", {FinalPass::Step::of(K::readingAudio), std::nullopt, std::nullopt, std::nullopt}},
        {"the same report again", {FinalPass::Step::of(K::transcribingMicrophone), 0.5, std::nullopt, plan}},
    };
    for (const Case& row : ignored) {
        queue->report(row.progress, job);
        EXPECT_EQ(statuses.count(), 1) << row.name;
    }
    // A smaller fraction of the same step keeps the larger overall fraction.
    queue->report({FinalPass::Step::of(K::transcribingMicrophone), 0.2, "words", plan}, job);
    EXPECT_NEAR(*queue->statuses().at(a).fraction, 0.865 / 1.61, 1e-9);
    EXPECT_EQ(queue->statuses().at(a).preview, "words");

    // A report of an older job is ignored.
    Job other = job;
    other.id = UUID::random();
    queue->report({FinalPass::Step::of(K::preparingPlayback), 1.0, std::nullopt, plan}, other);
    EXPECT_EQ(queue->statuses().at(a).stage.kind, StageKind::transcribingMicrophone);
}

TEST_F(PassQueueTest, ProgressReachesTheStatusThroughTheRelayAtMostTenTimesASecond) {
    queue->setHold(Holds::launch(), false);
    ASSERT_TRUE(queue->enqueuePass(a, false));
    mainQueue.runDue();
    auto relay = queue->progressRelay(*queue->current());
    using K = FinalPass::Step::Kind;
    relay->send({FinalPass::Step::of(K::readingAudio), std::nullopt, std::nullopt, std::nullopt});
    relay->send({FinalPass::Step::of(K::transcribingSystem), 0.1, std::nullopt, FinalPass::Plan{0, 30, false, false, false}});
    QSignalSpy statuses(queue.get(), &PassQueue::statusesChanged);
    mainQueue.advance(99ms);
    EXPECT_EQ(statuses.count(), 0);
    mainQueue.advance(1ms);
    EXPECT_EQ(statuses.count(), 1);
    EXPECT_EQ(queue->statuses().at(a).stage.kind, StageKind::transcribingSystem);
    // A delivery after the queue is gone does nothing.
    relay->send({FinalPass::Step::of(K::preparingPlayback), 0.1, std::nullopt, std::nullopt});
    queue.reset();
    mainQueue.advance(1s);
}

TEST_F(PassQueueTest, AQueueDestroyedMidPassLeavesTheStartForTheNextRun) {
    queue->setHold(Holds::launch(), false);
    ASSERT_TRUE(queue->enqueuePass(a, false));
    mainQueue.runDue();
    ASSERT_EQ(started.size(), 1u);
    makeQueue();
    EXPECT_EQ(journal(), (std::map<std::string, std::int64_t>{{a.uuidString(), 1}}));
    EXPECT_EQ(queue->cutShort(), std::vector<std::string>{a.uuidString()});
    // The destroyed job never resumes.
    mainQueue.advance(2min);
    EXPECT_TRUE(ended.empty());

    // A resumed pass keeps its count of starts.
    queue->setHold(Holds::launch(), false);
    ASSERT_TRUE(queue->enqueuePass(a, true));
    mainQueue.runDue();
    EXPECT_EQ(journal().at(a.uuidString()), 2);
}

TEST_F(PassQueueTest, AJournalOfAnotherTypeReadsEmpty) {
    const JsonValue stored[] = {"text", 3, JsonValue::array({1}), JsonValue{{"A", "one"}}, JsonValue{{"A", 1.5}}};
    for (const JsonValue& value : stored) {
        defaults.set(PassQueue::journalKey, value);
        EXPECT_TRUE(PassQueue::readJournal(defaults).empty()) << value.dump();
        makeQueue();
        EXPECT_TRUE(queue->cutShort().empty()) << value.dump();
    }
}

TEST_F(PassQueueTest, CancellingACompactionWaitsForItsEnd) {
    queue->setHold(Holds::launch(), false);
    ASSERT_TRUE(queue->enqueueCompaction(c));
    mainQueue.runDue();
    TaskGroup group(mainQueue);
    bool returned = false;
    struct Runner {
        static Task<void> cancel(PassQueue& queue, UUID id, bool& returned) {
            co_await queue.cancelCompaction(id);
            returned = true;
        }
    };
    group.start([&](std::stop_token) { return Runner::cancel(*queue, c, returned); });
    mainQueue.runDue();
    EXPECT_TRUE(returned);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].second, Ending::stopped());
    EXPECT_FALSE(queue->hasCompaction());
}

TEST(PassQueueWeights, OverallFractionOfAPlan) {
    FinalPass::Plan plan{60, 60, true, true, true};
    EXPECT_NEAR(PassQueue::overallFraction(plan, Step::save, 0), 0, 1e-12);
    EXPECT_NEAR(PassQueue::overallFraction(plan, Step::preparePlayback, 1), 1, 1e-12);
    EXPECT_NEAR(PassQueue::overallFraction(plan, Step::transcribeMicrophone, 7), (0.68 + 0.37) / 1.61, 1e-9);
    // A step the plan leaves out counts as done.
    EXPECT_EQ(PassQueue::overallFraction(FinalPass::Plan{10, 0, false, false, false}, Step::identifySpeakers, 0), 1);
    // Less than a second of audio in all still weighs the transcription by its share.
    auto steps = PassQueue::weightedSteps(FinalPass::Plan{0.25, 0.25, false, false, false});
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_NEAR(steps[1].weight, 0.74 * 0.25, 1e-12);
}

} // namespace
} // namespace corvanel
