/*
 * Checks the plain values that describe a session, and the guard that lets one of several racing
 * threads win. Phases, stages and readings compare by their case and by the data that case
 * carries. The step shown for a stage also depends on the planned steps: one that is not in the
 * plan gives way to one that is. Nothing here needs a controller, a queue or a fake.
 */
#include "Corvanel/Session/FirstToFinish.h"
#include "Corvanel/Session/SessionState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace corvanel {
namespace {

using Phase = SessionState::Phase;
using Status = SessionState::ProcessingStatus;
using Step = Status::Step;
using Stage = Status::Stage;

TEST(SessionState, PhasesCompareByCaseAndRecordingStart) {
    Date ten{1000};
    EXPECT_EQ(Phase::recording(ten), Phase::recording(ten));
    EXPECT_NE(Phase::recording(ten), Phase::recording(ten.addingTimeInterval(1)));
    EXPECT_EQ(Phase::idle(), Phase::idle());
    EXPECT_NE(Phase::idle(), Phase::starting());
    // The case alone sets these apart; a default date inside the recording does not make it equal
    // to a phase without one.
    EXPECT_NE(Phase::finishing(), Phase::recording(Date{}));
}

TEST(SessionState, CurrentStepOfEachStage) {
    // The argument says whether the models are already on disk, so false gives the longer plan,
    // with the download in it.
    const std::vector<Step> all = Status::plannedSteps(false);
    const std::vector<Step> microphoneOnly{Step::save, Step::transcribeMicrophone, Step::preparePlayback};
    struct Case {
        Stage stage;
        std::vector<Step> steps;
        std::optional<Step> stoppedAt;
        Step expected;
    };
    // The rows with a changed plan show the fallback. Preparing with a download gives the download
    // step if planned, else transcribing the system track, and with a microphone-only plan
    // transcribing the microphone. Stopping shows the step it was stopped at, or saving if none is
    // given.
    const Case cases[] = {
        {Stage::of(Stage::Kind::queued), all, {}, Step::save},
        {Stage::of(Stage::Kind::finishingCaptions), all, {}, Step::save},
        {Stage::of(Stage::Kind::readingAudio), all, {}, Step::save},
        {Stage::preparingModel(true), all, {}, Step::downloadModel},
        {Stage::preparingModel(true), Status::plannedSteps(true), {}, Step::transcribeSystem},
        {Stage::preparingModel(true), microphoneOnly, {}, Step::transcribeMicrophone},
        {Stage::preparingModel(false), all, {}, Step::transcribeSystem},
        {Stage::of(Stage::Kind::transcribingSystem), all, {}, Step::transcribeSystem},
        {Stage::of(Stage::Kind::transcribingSystem), microphoneOnly, {}, Step::transcribeMicrophone},
        {Stage::of(Stage::Kind::transcribingMicrophone), all, {}, Step::transcribeMicrophone},
        {Stage::identifyingSpeakers(true), all, {}, Step::identifySpeakers},
        {Stage::of(Stage::Kind::preparingPlayback), all, {}, Step::preparePlayback},
        {Stage::of(Stage::Kind::stopping), all, {}, Step::save},
        {Stage::of(Stage::Kind::stopping), all, Step::identifySpeakers, Step::identifySpeakers},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Status::currentStep(cases[i].stage, cases[i].steps, cases[i].stoppedAt), cases[i].expected) << "row " << i;
}

TEST(SessionState, PlannedStepsLeaveOutTheDownloadWhenTheModelsAreOnDisk) {
    EXPECT_EQ(Status::plannedSteps(true).size(), 5u);
    EXPECT_EQ(Status::plannedSteps(false).size(), 6u);
    // The download sits right after saving, ahead of the steps that need the models.
    EXPECT_EQ(Status::plannedSteps(false)[1], Step::downloadModel);
}

TEST(SessionState, StagesCompareWithTheirDownloadingFlag) {
    EXPECT_EQ(Stage::preparingModel(true), Stage::preparingModel(true));
    EXPECT_NE(Stage::preparingModel(true), Stage::preparingModel(false));
    EXPECT_NE(Stage::preparingModel(false), Stage::identifyingSpeakers(false));
}

TEST(SessionState, MeetingAppReadingComparesTheStatusOfReadingOnly) {
    using Reading = SessionState::MeetingAppReading;
    SessionState::MeetingAppStatus muted{"zoom", 3, true, true, true};
    SessionState::MeetingAppStatus unmuted = muted;
    // A copy that differs in this flag alone, so the inequality below can come from nothing else.
    unmuted.isSelfMuted = false;
    EXPECT_EQ(Reading::reading(muted), Reading::reading(muted));
    EXPECT_NE(Reading::reading(muted), Reading::reading(unmuted));
    EXPECT_EQ(Reading::off(), Reading::off());
    EXPECT_TRUE(Reading::reading(muted).showsSelfMuted());
    EXPECT_FALSE(Reading::looking().showsSelfMuted());
}

TEST(FirstToFinish, OnlyOneOfManyRacingClaimersWins) {
    for (int round = 0; round < 20; ++round) {
        // A guard can be won once and is not reset, so each round needs a new one.
        FirstToFinish guard;
        // Atomic, so that two wrong winners would be counted as two and not lost in a race of the
        // counter itself.
        std::atomic<int> winners = 0;
        std::vector<std::thread> racers;
        for (int i = 0; i < 4; ++i)
            racers.emplace_back([&] {
                if (guard.claim())
                    ++winners;
            });
        for (auto& racer : racers)
            racer.join();
        EXPECT_EQ(winners, 1);
        // The claim outlives the threads that raced for it: a latecomer still loses.
        EXPECT_FALSE(guard.claim());
    }
}

} // namespace
} // namespace corvanel
