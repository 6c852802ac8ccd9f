/*
 * Drives the storage pane's object against a controller over a temporary library, with fakes
 * answering for disk usage and speech models. The base fixture builds the pane with two callbacks
 * that read and fill its own members, so a test sets the fakes or the chosen folder, calls the
 * pane, then drains the queue until the pane's flags and the controller's tasks are quiet. Results
 * arrive on later turns, and for that reason almost every expectation follows a wait. The import
 * fixture rebuilds controller and pane over the real import and adds a second library on disk to
 * copy from.
 */
#include "Corvanel/App/StoreLibraryImport.h"
#include "Corvanel/Settings/StorageSettings.h"

#include "Corvanel/Tests/QtTestApplication.h"
#include "Corvanel/Tests/Session/ControllerHarness.h"
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/ByteCountText.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using Holds = PassQueue::Holds;
using StepKind = SessionState::SpeechModelStep::Kind;

// Compared with the pane's error as a whole string, so the wording has to match to the character,
// the curly apostrophe included.
const QString busy =
    "This isn’t available while Corvanel is recording, processing a meeting, importing a library, or removing models.";

// The pane's object over a controller on a real temporary library, with the fake storage, models and
// import; the chooser answers what the test says and the file manager only records what it was shown.
class StorageSettingsTest : public test::ControllerHarness {
protected:
    StorageSettingsTest() { makePane(); }

    // The callbacks capture the fixture and read `chosen` when they run, so a test may change the
    // answer after the pane is built.
    void makePane() {
        pane = std::make_unique<StorageSettings>(
            *controller,
            [this] {
                ++choices;
                return chosen;
            },
            [this](const std::vector<fs::path>& items) { revealed.insert(revealed.end(), items.begin(), items.end()); });
    }
    // Shows the pane and waits for its measurement to end.
    void appear() {
        pane->appear();
        settleMeasurement();
    }
    // An ASSERT in a helper returns from the helper alone: after a timeout the test is marked
    // failed but its body goes on. The wait covers both the pane's own flag and the controller's
    // background tasks.
    void settleMeasurement() {
        ASSERT_TRUE(drainUntil([&] { return !pane->isLoading() && controller->tasks().running() == 0; }));
    }
    std::string error() const { return pane->error().toStdString(); }

    test::QtTestApplication application;
    // Empty stands for a chooser that was cancelled.
    std::optional<fs::path> chosen;
    int choices = 0;
    // Grows over the whole test and is never cleared, so an unchanged size shows that nothing more
    // was revealed.
    std::vector<fs::path> revealed;
    // Declared last and so destroyed first, while the application and the members its callbacks
    // use still exist.
    std::unique_ptr<StorageSettings> pane;
};

TEST_F(StorageSettingsTest, TheFiguresOfAMeasurement) {
    struct Case {
        const char* name;
        StorageUsageService::Snapshot snapshot;
        const char* total;
        const char* available;
        // Two points of the bar go to neither part, leaving 200 to share: 1,500,000 of 2,000,000
        // bytes gives 150 and the rest 50. Raising a tiny part to 6 does not shrink the other, so
        // 6 stands beside 200.
        double meetingsWidth, modelsWidth; // of a bar 202 points wide
    } cases[] = {
        {"an empty library and no models", {0, 0, 0}, "Zero KB", "Zero KB available", 0, 0},
        {"1 byte beside 2 GB: the meetings' part is 6 points", {1, 2'000'000'000, 5'000'000'000}, "2 GB",
         "5 GB available", 6, 200},
        {"free space unknown", {1'500'000, 500'000, std::nullopt}, "2 MB", "", 150, 50},
    };
    for (const Case& c : cases) {
        // The answer has to be in place before the pane appears, because appearing starts the
        // measurement.
        passFakes.storage->answer = c.snapshot;
        appear();
        ASSERT_TRUE(pane->hasSnapshot()) << c.name;
        EXPECT_EQ(pane->totalText().toStdString(), c.total) << c.name;
        EXPECT_EQ(pane->availableText().toStdString(), c.available) << c.name;
        const QVariantList widths = pane->barWidths(202);
        // The tolerance matters here: beside 1 byte, 2 GB gets about 0.0000001 less than 200.
        EXPECT_NEAR(widths[0].toDouble(), c.meetingsWidth, 1e-6) << c.name;
        EXPECT_NEAR(widths[1].toDouble(), c.modelsWidth, 1e-6) << c.name;
        EXPECT_TRUE(pane->error().isEmpty()) << c.name;
        pane->disappear();
    }
    // The rule itself: a part never narrower than 6 points unless it is empty.
    // Widths are computed in floating point: 2e9 x 98 / (2e9 + 1) is a hair under 98.
    const struct {
        std::int64_t meetings, models;
        // The two points are taken off even when one part is empty: 1 byte beside nothing in a
        // width of 100 gives 98, not 100.
        double width, meetingsWidth, modelsWidth;
    } rules[] = {
        {2'000'000'000, 1, 100, 98, 6},
        {0, 0, 100, 0, 0},
        {1, 0, 100, 98, 0},
    };
    for (const auto& rule : rules) {
        const auto [meetings, models] = StorageSettings::segmentWidths(rule.meetings, rule.models, rule.width);
        EXPECT_NEAR(meetings, rule.meetingsWidth, 1e-6) << rule.meetings << " beside " << rule.models;
        EXPECT_NEAR(models, rule.modelsWidth, 1e-6) << rule.meetings << " beside " << rule.models;
    }
}

TEST_F(StorageSettingsTest, AFailedFirstMeasurementShowsTheAlertAndNoRows) {
    passFakes.storage->failure = "The library folder could not be read.";
    appear();
    EXPECT_FALSE(pane->hasSnapshot());
    EXPECT_FALSE(pane->isLoading());
    EXPECT_EQ(pane->errorTitle(), "Storage Unavailable");
    EXPECT_EQ(error(), "The library folder could not be read.");

    // A later measurement that works replaces nothing until its figures arrive; one that fails keeps them.
    pane->clearError();
    passFakes.storage->failure.reset();
    // The pane is still shown, so a change of the library is enough to start another measurement.
    controller->libraryChanged();
    settleMeasurement();
    ASSERT_TRUE(pane->hasSnapshot());
    passFakes.storage->failure = "Gone.";
    controller->libraryChanged();
    settleMeasurement();
    // These figures belong to the second measurement. The third failed, raising its alert without
    // clearing them.
    EXPECT_EQ(pane->totalText(), "3 KB");
    EXPECT_EQ(error(), "Gone.");
}

TEST_F(StorageSettingsTest, ANewLibraryRevisionMeasuresAgainOnceWhileShown) {
    appear();
    EXPECT_EQ(passFakes.storage->measurements, 1);
    controller->libraryChanged();
    settleMeasurement();
    EXPECT_EQ(passFakes.storage->measurements, 2);
    pane->disappear();
    controller->libraryChanged();
    // Gives a measurement started by mistake the time to be counted; without this turn the check
    // below would pass too early.
    letAnswersArrive();
    EXPECT_EQ(passFakes.storage->measurements, 2);
}

TEST_F(StorageSettingsTest, StoppingADownloadEndsWithoutAlertOrNoticeAndMeasuresAgain) {
    passFakes.models->onDisk = false;
    appear();
    ASSERT_EQ(pane->modelButton(), "download");
    ASSERT_TRUE(pane->modelButtonEnabled());
    // A single report of 0.42 followed by a held download keeps the pane in the middle of
    // downloading, so that its button and caption can be read at leisure.
    passFakes.models->reports = {{{StepKind::preparingModel, true}, 0.42}};
    passFakes.models->holdsDownload = true;
    pane->pressModelButton();
    ASSERT_TRUE(drainUntil([&] { return pane->downloadFraction() == 0.42; }));
    EXPECT_EQ(pane->modelButton(), "stop");
    EXPECT_EQ(pane->downloadCaption(), "Downloading the speech model…");
    // Taken while the download is held, so the one extra measurement expected below can be put
    // down to the stop.
    const int measured = passFakes.storage->measurements;

    // The same button starts and stops: what a press does depends on the state that modelButton()
    // names.
    pane->pressModelButton();
    ASSERT_TRUE(drainUntil([&] { return !pane->downloading() && controller->tasks().running() == 0; }));
    EXPECT_TRUE(pane->error().isEmpty());
    EXPECT_TRUE(pane->notice().isEmpty());
    EXPECT_EQ(passFakes.storage->measurements, measured + 1);
    EXPECT_EQ(pane->modelButton(), "download");

    // One that ends says so; the button turns to Remove… once the models are found on disk.
    passFakes.models->holdsDownload = false;
    // Set before the press so that the look at the disk after the download finds the models.
    passFakes.models->onDisk = true;
    pane->pressModelButton();
    // The notice alone is not enough to wait for, since the button is checked against what the
    // following measurement finds.
    ASSERT_TRUE(drainUntil([&] { return !pane->notice().isEmpty() && !pane->isLoading(); }));
    EXPECT_EQ(pane->notice(), "Speech models downloaded");
    EXPECT_EQ(pane->modelButton(), "remove");
}

TEST_F(StorageSettingsTest, RemovalIsDisabledWhileBusyAndARaceEndsInTheBusyAlert) {
    appear();
    ASSERT_EQ(pane->modelButton(), "remove");
    EXPECT_TRUE(pane->modelButtonEnabled());
    Meeting waiting = makeMeeting(700'000'000, Meeting::State::needsTranscription);
    // A pass that is merely queued already counts as busy, for removing models and for choosing a
    // library alike.
    controller->queuePass(waiting.id, false);
    EXPECT_FALSE(pane->modelButtonEnabled());
    EXPECT_FALSE(pane->canChooseLibrary());
    // The launch hold alone disables nothing.
    controller->passes().stop(waiting.id);
    // The queued pass must be gone first, or the button would still be disabled by it and the
    // launch hold would not be tested by itself.
    ASSERT_TRUE(drainUntil([&] { return controller->passes().passMeetingIDs().empty(); }));
    controller->passes().setHold(Holds::launch(), true);
    EXPECT_TRUE(pane->modelButtonEnabled());

    // The confirmation was up when a recording began.
    pane->pressModelButton();
    EXPECT_TRUE(pane->confirmingModelRemoval());
    controller->passes().setHold(Holds::recording(), true);
    // Removal checks for a busy controller again instead of relying on the button's earlier state.
    // The confirmation closes at once, the refusal arrives later as an alert, and the models are
    // not touched.
    pane->removeModels();
    EXPECT_FALSE(pane->confirmingModelRemoval());
    ASSERT_TRUE(drainUntil([&] { return !pane->error().isEmpty(); }));
    EXPECT_EQ(pane->errorTitle(), "Could Not Remove Models");
    EXPECT_EQ(pane->error(), busy);
    EXPECT_EQ(passFakes.models->removals, 0);

    controller->passes().setHold(Holds::recording(), false);
    pane->clearError();
    pane->removeModels();
    ASSERT_TRUE(drainUntil([&] { return !pane->notice().isEmpty() && controller->tasks().running() == 0; }));
    EXPECT_EQ(pane->notice(), "Speech models removed");
    EXPECT_EQ(passFakes.models->removals, 1);
}

TEST_F(StorageSettingsTest, ShowInFilesMakesTheLibraryFolderFirst) {
    fs::remove_all(store.rootDirectory());
    pane->revealLibrary();
    ASSERT_TRUE(drainUntil([&] { return !revealed.empty(); }));
    EXPECT_EQ(revealed, std::vector<fs::path>{store.rootDirectory()});
    EXPECT_TRUE(fs::is_directory(store.rootDirectory()));

    // A folder that cannot be made is the alert's.
    fs::remove_all(store.rootDirectory());
    // A plain file at the folder's path makes creating the directory fail. The temporary stream
    // closes at the end of this statement, so the file is on disk before the pane tries.
    std::ofstream(store.rootDirectory()) << "a file where the folder goes";
    pane->revealLibrary();
    ASSERT_TRUE(drainUntil([&] { return !pane->error().isEmpty(); }));
    EXPECT_EQ(pane->errorTitle(), "Could Not Open the Library");
    // Still the one entry from the first half: a folder that could not be made is not shown.
    EXPECT_EQ(revealed.size(), 1u);
}

// The flag beside the kind chooses between the downloading and the preparing wording of the speech
// model. A transcribing step without a download shares the preparing wording.
TEST_F(StorageSettingsTest, TheDownloadCaptions) {
    const std::pair<SessionState::SpeechModelStep, const char*> rows[] = {
        {{StepKind::preparingModel, true}, "Downloading the speech model…"},
        {{StepKind::preparingModel, false}, "Preparing the speech model for this computer…"},
        {{StepKind::identifyingSpeakers, true}, "Downloading the speaker model…"},
        {{StepKind::transcribing, false}, "Preparing the speech model for this computer…"},
        {{StepKind::preparingPlayback, false}, "Finishing…"},
    };
    for (const auto& [step, caption] : rows)
        EXPECT_EQ(StorageSettings::downloadCaption(step).toStdString(), caption);
}

// The import section over the application's own binding, with a second library of real meeting folders.
class StorageImportTest : public StorageSettingsTest {
protected:
    // The order matters. The base fixture has already built a pane that refers to the first
    // controller, so it goes before the controller is made anew, and the import service is set
    // before that so the new controller receives it.
    StorageImportTest() {
        pane.reset();
        services.libraryImport = std::make_shared<StoreLibraryImport>(store);
        makeController();
        makePane();
        // This is the folder above the second library, not its root, so a review also has to find
        // the library inside the chosen folder.
        chosen = otherFolder;
    }
    Meeting otherMeeting(int n) {
        Meeting meeting;
        meeting.id = UUID::random();
        meeting.title = "Meeting " + std::to_string(n);
        // A higher number means a later date, so in lists sorted newest first Meeting 5 comes
        // before Meeting 4.
        meeting.createdAt = Date{700'000'000.0 + n * 86'400};
        meeting.duration = 600;
        meeting.localeIdentifier = "en_US";
        meeting.state = Meeting::State::transcribed;
        other.create(meeting);
        // Leading blanks are valid in JSON, so the padding gives the file a size of 2,002 bytes
        // without changing its content.
        AtomicFile::write(other.directory(meeting.id) / "transcript.json", std::string(2000, ' ') + "{}");
        return meeting;
    }
    // A meeting of the other library that this one holds too.
    void alsoHere(const Meeting& meeting) {
        // The recursive copy creates the meeting's own folder but not missing parents, so the root
        // has to exist first. Keeping the same id in the folder's name is what makes the meeting a
        // duplicate.
        store.ensureRootDirectory();
        fs::copy(other.directory(meeting.id), store.directory(meeting.id), fs::copy_options::recursive);
    }
    // Chooses `chosen` and waits for the review's end.
    void review() {
        // The reviewing flag is false both before the chooser runs and after the review ends. The
        // count of choices tells the two apart; waiting on the flag alone would return at once.
        const int before = choices;
        pane->chooseLibrary();
        EXPECT_FALSE(pane->isReviewingImport()); // the chooser runs on a later turn
        ASSERT_TRUE(drainUntil([&] { return choices > before && !pane->isReviewingImport(); }));
    }
    // Holds the copy at the first file of the `n`th meeting (from 1) until `hold->released`. Only the
    // copying thread looks at which meeting it is in.
    struct Hold {
        std::string meeting;
        std::atomic<int> meetings = 0;
        std::atomic<bool> released = false;
    };
    // With n = 2, the first meeting's files raise the count to 1 and pass through; the first file
    // from another folder raises it to 2 and waits there. The callback owns a share of the state,
    // so it stays valid for as long as the store keeps the callback.
    std::shared_ptr<Hold> holdCopyAt(int n) {
        auto hold = std::make_shared<Hold>();
        store.setImportSeams({nullptr,
                              [hold, n](const fs::path& file) {
                                  const std::string meeting = file.parent_path().filename().string();
                                  // A new meeting is recognised by a change in the name of the
                                  // folder that directly holds the file, so further files of the
                                  // same meeting do not raise the count.
                                  if (meeting != hold->meeting) {
                                      hold->meeting = meeting;
                                      ++hold->meetings;
                                  }
                                  while (hold->meetings == n && !hold->released)
                                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                              },
                              nullptr});
        return hold;
    }
    void finishImport() {
        ASSERT_TRUE(drainUntil([&] { return !controller->isImportingLibrary() && controller->tasks().running() == 0; }));
    }

    fs::path otherFolder = folder.path() / "Other";
    // Built from `otherFolder`, which therefore has to be declared before it.
    MeetingStore other{otherFolder / "Library"};
};

TEST_F(StorageImportTest, ACancelledChooserChangesNothing) {
    otherMeeting(1);
    chosen.reset();
    pane->chooseLibrary();
    // The chooser runs on a later turn, so its count is the sign that the cancelled answer was
    // given.
    ASSERT_TRUE(drainUntil([&] { return choices == 1; }));
    EXPECT_FALSE(pane->isReviewingImport());
    letAnswersArrive();
    EXPECT_FALSE(pane->hasImportPreview());
    EXPECT_TRUE(pane->error().isEmpty());
}

TEST_F(StorageImportTest, AFolderWhoseMeetingsAreAllHereIsAnAlertNotAConfirmation) {
    alsoHere(otherMeeting(1));
    review();
    EXPECT_FALSE(pane->hasImportPreview());
    EXPECT_EQ(pane->errorTitle(), "Could Not Review the Library");
    EXPECT_EQ(error(), "No new meetings can be imported. 1 already exists in this Library.");
    EXPECT_TRUE(pane->canChooseLibrary());

    // The active library itself is refused in the same alert.
    pane->clearError();
    // The root itself is chosen here, not a folder above it, and the refusal comes from the review
    // before any confirmation.
    chosen = store.rootDirectory();
    review();
    EXPECT_EQ(error(), "Choose a different Corvanel Library. The selected folder is already the active Library.");
}

TEST_F(StorageImportTest, AReviewOfThreeNewTwoPresentAndOneUnreadable) {
    // The testers are attached before the review, so they check the lists' signals while rows come
    // and go. In fatal mode an inconsistent model ends the program.
    QAbstractItemModelTester meetingsTester(pane->importedMeetings(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester presentTester(pane->presentMeetings(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester foldersTester(pane->skippedFolders(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy presentInserted(pane->presentMeetings(), &QAbstractItemModel::rowsInserted);
    QSignalSpy presentRemoved(pane->presentMeetings(), &QAbstractItemModel::rowsRemoved);
    for (int n = 1; n <= 3; ++n)
        otherMeeting(n);
    const Meeting fourth = otherMeeting(4), fifth = otherMeeting(5);
    alsoHere(fourth);
    alsoHere(fifth);
    const Meeting linked = otherMeeting(6);
    // The link is what puts this folder among the skipped ones; it is otherwise made like the
    // other five.
    fs::create_symlink("/etc/hostname", other.directory(linked.id) / "link");

    review();
    ASSERT_TRUE(pane->hasImportPreview()) << error();
    EXPECT_EQ(pane->importTitle(), "Import 3 meetings?");
    // The size goes through the shared formatter, so the expected text follows the bytes the
    // preview counted and not a fixed figure.
    EXPECT_EQ(pane->importSummary().toStdString(),
              "Corvanel will copy about " + fileByteCount(pane->importPreview()->bytesToImport) +
                  ". Originals remain untouched. 2 meetings you already have will be skipped. 1 folder that can’t "
                  "be imported safely will be skipped.");
    ASSERT_EQ(pane->importedMeetings()->rowCount(), 3);
    EXPECT_EQ(pane->importedMeetings()->rows()[0].title, "Meeting 3"); // newest first
    // The present meetings come in as one block of rows, newest first, named as the folder names them.
    ASSERT_EQ(pane->presentMeetings()->rowCount(), 2);
    // One signal for two rows: the list is filled in one step, not row by row.
    ASSERT_EQ(presentInserted.size(), 1);
    const QModelIndex newest = pane->presentMeetings()->index(0);
    EXPECT_EQ(newest.data(ImportReviewList::TitleRole).toString(), "Meeting 5");
    EXPECT_EQ(newest.data(ImportReviewList::FolderNameRole).toString().toStdString(), fifth.id.uuidString() + ".meeting");
    EXPECT_FALSE(newest.data(ImportReviewList::DetailRole).toString().isEmpty());
    EXPECT_EQ(pane->presentMeetings()->rows()[1].title, "Meeting 4");
    ASSERT_EQ(pane->skippedFolders()->rowCount(), 1);
    EXPECT_EQ(pane->skippedFolders()->rows()[0].folderName.toStdString(), linked.id.uuidString() + ".meeting");

    // Closing the confirmation forgets the review and copies nothing.
    pane->dismissImport();
    EXPECT_FALSE(pane->hasImportPreview());
    EXPECT_EQ(pane->importedMeetings()->rowCount(), 0);
    EXPECT_EQ(pane->presentMeetings()->rowCount(), 0);
    EXPECT_EQ(presentRemoved.size(), 1);
    EXPECT_EQ(pane->importTitle(), "Import meetings?");
    EXPECT_TRUE(pane->importSummary().isEmpty());
    // A copy started by mistake would get its turn here, before the library is checked to be
    // empty.
    letAnswersArrive();
    EXPECT_EQ(controller->meetings().size(), 0u);
}

TEST_F(StorageImportTest, ExactlyOneMeetingEndsInTheNoticeAndAMeasurement) {
    const Meeting only = otherMeeting(1);
    review();
    ASSERT_TRUE(pane->hasImportPreview()) << error();
    EXPECT_EQ(pane->importTitle(), "Import 1 meeting?");
    // This test never makes the pane appear, so the increase checked below does not come from
    // showing it.
    const int measured = passFakes.storage->measurements;
    pane->confirmImport();
    EXPECT_FALSE(pane->hasImportPreview());
    finishImport();
    EXPECT_EQ(pane->notice(), "Imported 1 meeting");
    EXPECT_TRUE(pane->error().isEmpty());
    EXPECT_GT(passFakes.storage->measurements, measured);
    ASSERT_EQ(controller->meetings().size(), 1u);
    EXPECT_EQ(controller->meetings()[0].id, only.id);
}

TEST_F(StorageImportTest, StoppingBeforeTheFirstMeetingOrAfterSome) {
    struct Case {
        const char* name;
        int holdAt;
        const char* notice;
        // Meetings left in the library: the one being copied when the stop comes does not count.
        // Held in the second copy, the first is complete and stays, so 1 is kept.
        std::size_t kept;
    } cases[] = {
        {"during the first copy", 1, "Import stopped. Nothing was copied, and all originals remain untouched.", 0},
        {"during the second copy", 2, "Import stopped after 1 complete meeting. That copy and all originals remain safe.",
         1},
    };
    // Three meetings leave at least one not yet begun when the stop comes, in either case.
    for (int n = 1; n <= 3; ++n)
        otherMeeting(n);
    for (const Case& c : cases) {
        // Both cases have to start from an empty library, or meetings already present would change
        // the review and the counts. The reload then brings the controller's list in line with the
        // disk.
        for (const Meeting& meeting : controller->meetings())
            fs::remove_all(store.directory(meeting.id));
        run([&] { return controller->reloadLibrary(); });
        std::shared_ptr<Hold> hold = holdCopyAt(c.holdAt);
        review();
        ASSERT_TRUE(pane->hasImportPreview()) << c.name << ": " << error();
        pane->confirmImport();
        // From here the copying thread is known to be waiting inside the chosen meeting, so the
        // stop lands in that copy and not before or after it.
        ASSERT_TRUE(drainUntil([&] { return hold->meetings >= c.holdAt; })) << c.name;
        ASSERT_TRUE(pane->importing()) << c.name;
        EXPECT_FALSE(pane->canChooseLibrary()) << c.name;
        EXPECT_TRUE(pane->importCaption().startsWith("Importing meetings…")) << c.name;

        // Stopping is a request that takes effect later. The copy is still held, which makes the
        // in-between state and its caption visible; only the release below lets the import end.
        pane->stopImport();
        EXPECT_TRUE(pane->cancellingImport()) << c.name;
        EXPECT_EQ(pane->importCaption(), "Stopping safely after the current meeting…") << c.name;
        hold->released = true;
        finishImport();
        EXPECT_EQ(pane->notice().toStdString(), c.notice) << c.name;
        EXPECT_TRUE(pane->error().isEmpty()) << c.name << ": " << error();
        EXPECT_FALSE(pane->importing()) << c.name;
        EXPECT_EQ(controller->meetings().size(), c.kept) << c.name;
        // Neither way of stopping may leave the import's staging folder behind in the library.
        EXPECT_FALSE(fs::exists(store.rootDirectory() / LibraryImport::stagingName)) << c.name;
    }
}

} // namespace
} // namespace corvanel
