/*
 * Checks what a user sees while a meeting is processed: stage titles and notes, localized sizes
 * and percentages, the state of each listed step, and an indicator that appears after a delay. The
 * text and step-state tests run tables of rows through the formatting and step functions. The
 * model test feeds successive statuses into one model and watches both its own signal and those of
 * the step list it owns, so each count there builds on the changes before it. The delay test moves
 * time by hand and never waits.
 */
#include "Corvanel/Meeting/DelayedProgress.h"
#include "Corvanel/Meeting/ProcessingStageNote.h"
#include "Corvanel/Meeting/ProcessingStatusModel.h"
#include "Corvanel/Meeting/ProcessingStepList.h"
#include "CorvanelCore/Foundation/ManualMainQueue.h"
#include "Platform/Text/ByteCountFormat.h"
#include "Platform/Text/PercentFormat.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace corvanel {
namespace {

using Status = SessionState::ProcessingStatus;
using Stage = Status::Stage;
using StageKind = Stage::Kind;
using Step = Status::Step;

// ICU separates numbers from units with a no-break space, in French a narrow one; compared as blanks.
std::string blanks(std::string text) {
    // Each pass of the inner loop replaces one occurrence, and it ends because the plain blank put
    // in never matches the searched space. The length comes from the string since these characters
    // take several bytes in UTF-8: three for U+202F, two for U+00A0. Replacing a single byte would
    // leave a broken sequence behind.
    for (const char* space : {"\u202F", "\u00A0"})
        for (std::size_t at; (at = text.find(space)) != std::string::npos;)
            text.replace(at, std::string(space).size(), " ");
    return text;
}

// The flag given to preparingModel changes both title and note, while for identifyingSpeakers it
// changes the note alone: the title stays "Telling voices apart" and the note disappears when
// nothing has to be downloaded.
TEST(ProcessingTexts, StageTitlesAndNotes) {
    struct Row {
        Stage stage;
        const char* title;
        std::optional<std::string> note;
    };
    const std::vector<Row> rows{
        {Stage::preparingModel(true), "Downloading the speech model",
         "A one-time download of about 2.29 GB. Your recording never leaves this computer."},
        {Stage::preparingModel(false), "Loading the speech model", "Everything runs on this computer."},
        {Stage::identifyingSpeakers(true), "Telling voices apart",
         "First use downloads a small speaker model. Your recording never leaves this computer."},
        {Stage::identifyingSpeakers(false), "Telling voices apart", std::nullopt},
        {Stage::of(StageKind::queued), "Waiting for another meeting to finish",
         "Meetings are processed one at a time to keep your computer responsive."},
        {Stage::of(StageKind::finishingCaptions), "Saving your recording", std::nullopt},
        {Stage::of(StageKind::readingAudio), "Reading your recording", std::nullopt},
        {Stage::of(StageKind::transcribingMicrophone), "Transcribing your voice", std::nullopt},
        {Stage::of(StageKind::transcribingSystem), "Transcribing the meeting", std::nullopt},
        {Stage::of(StageKind::preparingPlayback), "Preparing playback", std::nullopt},
        {Stage::of(StageKind::stopping), "Stopping", "Your recording and the latest finished transcript stay safe."},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.stage.title(), row.title);
        // The note is normalized only when there is one, so a stage without a note compares as
        // nullopt instead of dereferencing an empty optional. The fixed locale keeps "2.29 GB"
        // independent of the machine running the test.
        std::optional<std::string> note = processingStageNote(row.stage, "en_US");
        EXPECT_EQ(note ? std::optional<std::string>(blanks(*note)) : std::nullopt, row.note) << row.title;
    }
}

// The German row carries an encoding suffix, so a locale name in the form found in environment
// variables has to work as well as the bare "fr_FR".
TEST(ProcessingTexts, SizesAndPercentagesFollowTheLocale) {
    struct Row {
        const char* locale;
        const char* download;
        const char* half;
    };
    for (const Row& row : {Row{"en_US", "2.29 GB", "50%"}, Row{"de_DE.UTF-8", "2,29 GB", "50 %"},
                           Row{"fr_FR", "2,29 Go", "50 %"}}) {
        EXPECT_EQ(blanks(platform::ByteCountFormat::file(speechModelDownloadBytes, row.locale)), row.download) << row.locale;
        EXPECT_EQ(blanks(platform::PercentFormat::whole(0.5, row.locale)), row.half) << row.locale;
        const std::string note = blanks(*processingStageNote(Stage::preparingModel(true), row.locale));
        EXPECT_NE(note.find(row.download), std::string::npos) << note;
    }
    struct Size {
        std::int64_t bytes;
        const char* text;
    };
    // Units step by 1000 and precision grows with the unit: 999 stays in bytes, 1,500 is 1.5 kB
    // and rounds to "2 kB" without decimals, 48.26 MB keeps one decimal as "48.3 MB". Trailing
    // zeros are dropped, hence "3 TB".
    for (const Size& size : {Size{999, "999 byte"}, Size{1'500, "2 kB"}, Size{48'260'000, "48.3 MB"},
                             Size{3'000'000'000'000, "3 TB"}})
        EXPECT_EQ(blanks(platform::ByteCountFormat::file(size.bytes, "en_US")), size.text);
    EXPECT_EQ(platform::PercentFormat::whole(0.254, "en_US"), "25%");
}

// The state of a step depends on the whole status: the stage, which steps are listed, and, while
// stopping, the step at which work stopped.
TEST(ProcessingSteps, StatesOfEachStep) {
    const std::vector<Step> all{Step::save, Step::downloadModel, Step::transcribeSystem, Step::identifySpeakers,
                                Step::preparePlayback};
    struct Row {
        const char* name;
        Stage stage;
        std::vector<Step> steps;
        std::optional<Step> stoppedAt;
        std::string states; // d(one), c(urrent), w(aiting) per listed step
    };
    // In the first row stoppedAt names the third of five steps, so the two before it are done, it
    // is current and the two after it wait: "ddcww". Without stoppedAt the first step is current.
    // A model download with no step of its own counts towards the transcription step that is
    // listed, be it the meeting's or the microphone's. A stage that matches no listed step leaves
    // them all waiting.
    const std::vector<Row> rows{
        {"stopping at the meeting's transcription", Stage::of(StageKind::stopping), all, Step::transcribeSystem, "ddcww"},
        {"stopping with no step", Stage::of(StageKind::stopping), all, std::nullopt, "cwwww"},
        {"downloading without its step, the meeting listed", Stage::preparingModel(true),
         {Step::save, Step::transcribeSystem, Step::preparePlayback}, std::nullopt, "dcw"},
        {"downloading without its step or the meeting", Stage::preparingModel(true),
         {Step::save, Step::transcribeMicrophone, Step::preparePlayback}, std::nullopt, "dcw"},
        {"an unlisted stage", Stage::identifyingSpeakers(false), {Step::save, Step::transcribeSystem}, std::nullopt, "ww"},
        {"one step", Stage::of(StageKind::queued), {Step::save}, std::nullopt, "c"},
    };
    for (const Row& row : rows) {
        Status status{row.stage, std::nullopt, std::nullopt, row.steps, row.stoppedAt};
        std::string states;
        // The first letters of the state names differ, so one character per step is enough to
        // compare a whole list at once.
        for (Step step : row.steps)
            states += ProcessingStepList::stateName(ProcessingStepList::stepState(step, status))[0];
        EXPECT_EQ(states, row.states) << row.name;
    }
    // A step the pass does not perform waits, even at the stage it belongs to.
    EXPECT_EQ(ProcessingStepList::stepState(Step::identifySpeakers,
                                            Status{Stage::identifyingSpeakers(false), {}, {}, {Step::save}, {}}),
              ProcessingStepList::StepState::waiting);
}

// Views keep their rows and animations only if the list reports small changes, so this follows the
// exact signals through a run: filling, advancing, repeating, dropping a step and emptying.
TEST(ProcessingSteps, TheListChangesOnlyTheRowsThatChanged) {
    ProcessingStatusModel model;
    ProcessingStepList& list = *model.steps();
    // Checks the model's consistency on every signal and aborts on a violation, so it has to be
    // attached before the first status arrives.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
    QSignalSpy statusChanged(&model, &ProcessingStatusModel::changed);

    const std::vector<Step> steps{Step::save, Step::downloadModel, Step::transcribeSystem, Step::preparePlayback};
    model.setStatus(Status{Stage::preparingModel(true), 0.25, std::nullopt, steps, std::nullopt});
    ASSERT_EQ(list.rowCount(), 4);
    // Four rows arrive in one insertion, not in four.
    EXPECT_EQ(inserted.count(), 1);
    auto role = [&](int row, ProcessingStepList::Role which) { return list.data(list.index(row), which); };
    EXPECT_EQ(role(1, ProcessingStepList::stateRole).toString(), "current");
    EXPECT_EQ(role(1, ProcessingStepList::titleRole).toString(), "Download speech model");
    EXPECT_EQ(role(3, ProcessingStepList::isLastRole).toBool(), true);
    EXPECT_EQ(model.percentText(), "25%");
    EXPECT_EQ(model.stageTitle(), "Downloading the speech model");

    // The download ends: two neighbouring rows change state (one signal covers both), none moves.
    changed.clear();
    // Row 1 goes from current to done and row 2 from waiting to current. Rows 0 and 3 keep their
    // state and must stay out of the reported range.
    model.setStatus(Status{Stage::of(StageKind::transcribingSystem), std::nullopt, std::string("Hello"), steps, std::nullopt});
    ASSERT_EQ(changed.count(), 1);
    // The first two arguments of dataChanged are the top left and bottom right index, here rows 1
    // and 2.
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 2);
    EXPECT_EQ(removed.count(), 0);
    // A status without a fraction gives an invalid variant and an empty percent text, which keeps
    // "unknown" distinct from 0%.
    EXPECT_FALSE(model.fraction().isValid());
    EXPECT_EQ(model.percentText(), "");

    // The same status again tells nobody.
    const int before = statusChanged.count();
    model.setStatus(model.status());
    EXPECT_EQ(statusChanged.count(), before);

    // Steps that go leave as rows; the status going empties the list.
    model.setStatus(Status{Stage::of(StageKind::transcribingSystem), std::nullopt, std::nullopt,
                           {Step::save, Step::transcribeSystem, Step::preparePlayback}, std::nullopt});
    // Nothing had been removed up to here, so the count of one belongs to the download step alone.
    EXPECT_EQ(removed.count(), 1);
    model.setStatus(std::nullopt);
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_FALSE(model.hasStatus());
}

TEST(DelayedProgress, ShowsOnlyAfterThreeTenthsOfASecond) {
    ManualMainQueue queue;
    DelayedProgress progress;
    // The queue has to be in place before start, because the delay is measured on its hand-moved
    // clock.
    progress.setMainQueue(&queue);
    QSignalSpy shown(&progress, &DelayedProgress::isShownChanged);
    progress.start();
    // 299 ms stays hidden and one more millisecond reaches the 300 ms limit, which pins the
    // boundary from both sides.
    queue.advance(299ms);
    EXPECT_FALSE(progress.isShown());
    queue.advance(1ms);
    EXPECT_TRUE(progress.isShown());
    // Shown for good: a second start changes nothing.
    progress.start();
    // One second is well past the delay, so a timer armed by the second start would have fired by
    // now and shown up in the count.
    queue.advance(1s);
    EXPECT_EQ(shown.count(), 1);
}

} // namespace
} // namespace corvanel
