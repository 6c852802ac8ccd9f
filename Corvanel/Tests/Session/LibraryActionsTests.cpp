#include "Corvanel/Tests/Session/ControllerHarness.h"

namespace corvanel {
namespace {

using Holds = PassQueue::Holds;
using Preview = LibraryImportService::Preview;
using Result = LibraryImportService::Result;
using StepKind = SessionState::SpeechModelStep::Kind;

const std::string busy =
    "This isn’t available while Corvanel is recording, processing a meeting, importing a library, or removing models.";

// A preview of `count` meetings from the folder "Other"; only their number matters to the fake import.
Preview previewOf(const std::filesystem::path& folder, int count) {
    Preview preview;
    preview.accessDirectory = folder;
    preview.sourceDirectory = folder;
    for (int i = 0; i < count; ++i) {
        Meeting meeting;
        meeting.id = UUID::random();
        preview.meetingsToImport.push_back(meeting);
    }
    return preview;
}

class LibraryActionsTest : public test::ControllerHarness {
protected:
    std::variant<Preview, std::string> preview() {
        return answer<Preview>([&] { return controller->previewLibraryImport(folder.path() / "Other"); });
    }
    std::variant<Result, std::string> import() {
        return answer<Result>([&] { return controller->importLibrary(previewOf(folder.path() / "Other", 0)); });
    }
    std::optional<std::string> removal() {
        std::optional<std::string> failure;
        struct R {
            static Task<void> go(SessionController& c, std::optional<std::string>& out) {
                try {
                    co_await c.removeDownloadedModels();
                } catch (const std::exception& error) {
                    out = error.what();
                }
            }
        };
        run([&] { return R::go(*controller, failure); });
        return failure;
    }
    // Starts the task without waiting for it; `done` turns true at its end, `failure` holds what it threw.
    void startDownload(bool& done, std::optional<std::string>& failure, bool& cancelled) {
        struct R {
            static Task<void> go(SessionController& c, bool& done, std::optional<std::string>& failure, bool& cancelled) {
                try {
                    co_await c.downloadSpeechModel();
                } catch (const CancellationError& error) {
                    cancelled = true;
                    failure = error.what();
                } catch (const std::exception& error) {
                    failure = error.what();
                }
                done = true;
            }
        };
        controller->tasks().start([&](std::stop_token) { return R::go(*controller, done, failure, cancelled); });
    }
    void startImport(std::optional<std::variant<Result, std::string>>& result, Preview preview) {
        struct R {
            static Task<void> go(SessionController& c, Preview p, std::optional<std::variant<Result, std::string>>& out) {
                try {
                    out = co_await c.importLibrary(std::move(p));
                } catch (const std::exception& error) {
                    out = std::string(error.what());
                }
            }
        };
        controller->tasks().start([&, preview](std::stop_token) { return R::go(*controller, preview, result); });
    }
    static bool refused(const auto& outcome) {
        return std::holds_alternative<std::string>(outcome) && std::get<std::string>(outcome) == busy;
    }
};

TEST_F(LibraryActionsTest, TheBusyTest) {
    // Only the launch hold: everything is allowed.
    EXPECT_FALSE(refused(preview()));
    EXPECT_FALSE(refused(import()));
    EXPECT_EQ(removal(), std::nullopt);

    struct Row {
        const char* name;
        std::function<void()> take, release;
    };
    Meeting waiting = makeMeeting(700'000'000, Meeting::State::needsTranscription);
    for (const Row& row : std::vector<Row>{
             {"a recording", [&] { controller->passes().setHold(Holds::recording(), true); },
              [&] { controller->passes().setHold(Holds::recording(), false); }},
             {"a waiting pass", [&] { controller->queuePass(waiting.id, false); },
              [&] { controller->passes().stop(waiting.id); }},
             {"an import", [&] { controller->setImportingLibrary(true); },
              [&] { controller->setImportingLibrary(false); }},
             {"a model removal", [&] { controller->setRemovingDownloadedModels(true); },
              [&] { controller->setRemovingDownloadedModels(false); }},
         }) {
        row.take();
        EXPECT_TRUE(refused(preview())) << row.name;
        EXPECT_TRUE(refused(import())) << row.name;
        EXPECT_EQ(removal(), busy) << row.name;
        row.release();
        EXPECT_FALSE(refused(import())) << row.name << " released";
    }

    // A recording leaves the download free; a download blocks a removal and a second download.
    controller->passes().setHold(Holds::recording(), true);
    passFakes.models->holdsDownload = true;
    bool done = false, cancelled = false;
    std::optional<std::string> failure;
    startDownload(done, failure, cancelled);
    ASSERT_TRUE(drainUntil([&] { return passFakes.models->downloads == 1; }));
    controller->passes().setHold(Holds::recording(), false);
    EXPECT_EQ(removal(), busy);
    run([&] { return controller->downloadSpeechModel(); });
    EXPECT_EQ(passFakes.models->downloads, 1);
    passFakes.models->holdsDownload = false;
    ASSERT_TRUE(drainUntil([&] { return done; }));
    EXPECT_EQ(failure, std::nullopt);

    // Without the permission, never.
    controller = std::make_unique<SessionController>(store, services, false, false);
    EXPECT_TRUE(refused(preview()));
    EXPECT_EQ(removal(), busy);
}

TEST_F(LibraryActionsTest, AnImportShowsProgressHoldsTheQueueAndResetsWhenCancelled) {
    Meeting before = makeMeeting(700'000'000, Meeting::State::transcribed);
    Preview preview = previewOf(folder.path() / "Other", 2);
    passFakes.libraryImport->holds = true;
    std::vector<SessionController::ImportProgress> seen;
    QObject::connect(controller.get(), &SessionController::libraryImportProgressChanged, [&] {
        if (controller->libraryImportProgress())
            seen.push_back(*controller->libraryImportProgress());
    });
    std::optional<std::variant<Result, std::string>> result;
    startImport(result, preview);
    ASSERT_TRUE(drainUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (std::vector<SessionController::ImportProgress>{{0, 2}, {1, 2}, {2, 2}}));
    EXPECT_TRUE(controller->isImportingLibrary());
    EXPECT_TRUE(controller->passes().holds().contains(Holds::libraryImport()));
    EXPECT_FALSE(controller->passes().enqueuePass(before.id, false));

    controller->cancelLibraryImport();
    EXPECT_TRUE(controller->isCancellingLibraryImport());
    ASSERT_TRUE(drainUntil([&] { return result.has_value(); }));
    EXPECT_EQ(std::get<std::string>(*result), CancellationError().what());
    EXPECT_FALSE(controller->isImportingLibrary());
    EXPECT_FALSE(controller->isCancellingLibraryImport());
    EXPECT_FALSE(controller->libraryImportProgress());
    EXPECT_FALSE(controller->passes().holds().contains(Holds::libraryImport()));
    EXPECT_TRUE(controller->hasReadLibrary()); // read again after the import
    EXPECT_EQ(controller->meetings().size(), 1u);

    // An import of nothing starts at (0, 0) and answers the store's counts.
    passFakes.libraryImport->holds = false;
    seen.clear();
    auto done = import();
    ASSERT_TRUE(std::holds_alternative<Result>(done));
    EXPECT_EQ(std::get<Result>(done), (Result{0, 0, 0}));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), (SessionController::ImportProgress{0, 0}));
}

TEST_F(LibraryActionsTest, QuittingDuringAnImportReturnsOnceItHasReset) {
    passFakes.libraryImport->holds = true;
    std::optional<std::variant<Result, std::string>> result;
    startImport(result, previewOf(folder.path() / "Other", 1));
    ASSERT_TRUE(drainUntil([&] { return passFakes.libraryImport->imports == 1; }));
    bool returned = false;
    struct R {
        static Task<void> go(SessionController& c, bool& returned) {
            co_await c.stopImportBeforeQuit();
            returned = true;
        }
    };
    controller->tasks().start([&](std::stop_token) { return R::go(*controller, returned); });
    for (int i = 0; i < 2000 && !returned; ++i) {
        mainQueue.advance(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(returned);
    EXPECT_TRUE(controller->isTerminating());
    EXPECT_TRUE(result.has_value());
    EXPECT_FALSE(controller->isImportingLibrary());
    EXPECT_FALSE(controller->libraryImportProgress());
}

TEST_F(LibraryActionsTest, DownloadsReportTheirStepsAndACancelledOneThrowsCancellation) {
    passFakes.models->onDisk = false;
    passFakes.models->reports = {{{StepKind::preparingModel, true}, 0.5}};
    passFakes.models->holdsDownload = true;
    bool done = false, cancelled = false;
    std::optional<std::string> failure;
    startDownload(done, failure, cancelled);
    ASSERT_TRUE(drainUntil([&] {
        return controller->speechModelDownload() ==
               std::optional(SessionController::SpeechModelDownload{{StepKind::preparingModel, true}, 0.5});
    }));
    EXPECT_FALSE(controller->canChangeSpeechModels());
    controller->cancelSpeechModelDownload();
    ASSERT_TRUE(drainUntil([&] { return done; }));
    EXPECT_TRUE(cancelled); // not the connection error the download raised on its way out
    EXPECT_FALSE(controller->speechModelDownload());
    EXPECT_FALSE(controller->isSpeechModelDownloadRunning());
    EXPECT_TRUE(controller->canChangeSpeechModels());

    // With both models on disk the first step says nothing is downloaded; a failure is thrown as it is.
    passFakes.models->onDisk = true;
    passFakes.models->holdsDownload = false;
    passFakes.models->reports.clear();
    passFakes.models->downloadFailure = "The model hub could not be reached.";
    std::vector<SessionController::SpeechModelDownload> steps;
    QObject::connect(controller.get(), &SessionController::speechModelDownloadChanged, [&] {
        if (controller->speechModelDownload())
            steps.push_back(*controller->speechModelDownload());
    });
    done = cancelled = false;
    failure.reset();
    startDownload(done, failure, cancelled);
    ASSERT_TRUE(drainUntil([&] { return done; }));
    EXPECT_EQ(failure, "The model hub could not be reached.");
    EXPECT_FALSE(cancelled);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].step, (SessionState::SpeechModelStep{StepKind::preparingModel, false}));
    EXPECT_FALSE(controller->speechModelDownload());
}

TEST_F(LibraryActionsTest, RemovalLetsGoOfTheModelsAndAlwaysReleasesItsHold) {
    EXPECT_EQ(removal(), std::nullopt);
    EXPECT_EQ(passFakes.models->fullReleases, 1);
    EXPECT_EQ(passFakes.models->removals, 1);
    passFakes.models->removalFailure = "The models folder could not be removed.";
    EXPECT_EQ(removal(), "The models folder could not be removed.");
    EXPECT_FALSE(controller->isRemovingDownloadedModels());
    EXPECT_FALSE(controller->passes().holds().contains(Holds::modelRemoval()));

    auto measured = answer<StorageUsageService::Snapshot>([&] { return controller->measureStorage(); });
    ASSERT_TRUE(std::holds_alternative<StorageUsageService::Snapshot>(measured));
    EXPECT_EQ(std::get<StorageUsageService::Snapshot>(measured), passFakes.storage->answer);
}

} // namespace
} // namespace corvanel
