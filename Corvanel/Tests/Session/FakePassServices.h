/*
 * Stands in for the services behind the final passes and library actions, so that a test scripts
 * their answers, failures and waits through public fields and reads back what was asked of them.
 * bind() puts the fakes into the services a controller is made from, and the test keeps the same
 * objects through shared pointers. Calls may come from background threads, so counters and
 * switches are atomic and most call records sit behind a mutex; plain fields are to be set before
 * the call that reads them.
 */
#pragma once

#include "Corvanel/Session/Services.h"
#include "Corvanel/Tests/Session/FakeServices.h"
#include "CorvanelCore/Foundation/Cancellation.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvanel::test {

// A final pass that does what the test says: by default it calls the hook with the meeting as it stands
// and returns. It records what it was run with, and holds at its gate until the test opens it.
class FakeFinalPass final : public FinalPassService {
public:
    using Behaviour = std::function<FinalPass::Outcome(const Meeting&, const std::function<void(FinalPass::Progress)>&)>;

    // Guards the three records of a run, which grow together: the same index in options,
    // scratchFolders and scratchExisted is the same run.
    std::mutex mutex;
    std::vector<FinalPass::Options> options;
    // Counts runs as they begin, so one still held at the gate, or stopped there, is included.
    std::size_t runs() {
        std::lock_guard lock(mutex);
        return options.size();
    }
    std::vector<std::filesystem::path> scratchFolders;
    std::vector<bool> scratchExisted;
    Behaviour behaviour;
    Gate gate;

    FinalPass::Outcome run(const Meeting& meeting, const FinalPass::Options& given, const std::filesystem::path& scratch,
                           std::function<void(FinalPass::Progress)> progress,
                           std::function<void(const FinalPass::Outcome&)> afterSave, std::stop_token stop) override {
        {
            std::lock_guard lock(mutex);
            options.push_back(given);
            scratchFolders.push_back(scratch);
            scratchExisted.push_back(std::filesystem::is_directory(scratch));
        }
        // The lock is already released, so a test can call runs() while the pass is held. The gate
        // is not given the stop: a stopped pass stays here until the gate opens, and the check
        // after it then ends the run before the behaviour or afterSave is called.
        gate.pass();
        checkCancellation(stop);
        FinalPass::Outcome outcome = behaviour ? behaviour(meeting, progress) : FinalPass::Outcome{meeting, false, {}};
        afterSave(outcome);
        return outcome;
    }
};

// Downloading and removing leave onDisk as it is; a test that wants modelsOnDisk() to answer
// differently afterwards sets it itself.
class FakeSpeechModels final : public SpeechModelService {
public:
    std::atomic<bool> onDisk = true;
    std::atomic<int> releases = 0, fullReleases = 0, removals = 0;
    std::optional<std::string> removalFailure;
    // Steps the download reports before it waits at its gate.
    std::vector<SessionState::SpeechModelDownload> reports;
    // While set, the download waits, until its stop.
    std::atomic<bool> holdsDownload = false;
    std::atomic<int> downloads = 0;
    std::optional<std::string> downloadFailure;

    bool modelsOnDisk() const override { return onDisk; }
    void download(std::function<void(SessionState::SpeechModelDownload)> progress, std::stop_token stop) override {
        ++downloads;
        for (const auto& report : reports)
            progress(report);
        while (holdsDownload && !stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A stop comes before downloadFailure and is thrown as an ordinary Error, not through
        // checkCancellation, so the caller has to look at its own stop to tell it from a failed
        // download.
        if (stop.stop_requested())
            throw Error("The connection was closed.");
        if (downloadFailure)
            throw Error(*downloadFailure);
    }
    void removeDownloadedModels() override {
        ++removals;
        if (removalFailure)
            throw Error(*removalFailure);
    }
    void releaseModels() override { ++releases; }
    void releaseAllModels() override { ++fullReleases; }
};

class FakeCalendar final : public CalendarService {
public:
    std::atomic<Access> granted = Access::allowed;
    std::mutex mutex;
    std::vector<Recording> asked;
    std::optional<Meeting::Event> event;

    Access access() const override { return granted; }
    std::optional<Meeting::Event> eventForRecording(Date, const std::optional<Meeting::Origin>&) override {
        return std::nullopt;
    }
    // Answers with the set event whatever the access and the dates are; the recording is noted
    // even when there is no event.
    std::optional<Meeting::Event> bestEvent(const Recording& recording, Date, Date) override {
        std::lock_guard lock(mutex);
        asked.push_back(recording);
        return event;
    }

    // --- Naming earlier recordings.
    std::function<void()> onAllowed;
    // The recordings of each backfill, and what every backfill answers.
    std::vector<std::vector<Recording>> backfills;
    std::vector<std::optional<Meeting::Event>> backfillAnswers;
    void setOnAllowed(std::function<void()> hook) override {
        std::lock_guard lock(mutex);
        onAllowed = std::move(hook);
    }
    std::vector<std::optional<Meeting::Event>> backfill(const std::vector<Recording>& recordings) override {
        std::lock_guard lock(mutex);
        backfills.push_back(recordings);
        // The same list for any recordings, so the test must size it to fit those it expects.
        return backfillAnswers;
    }
    // What the calendar does when the user allows access.
    void allow() {
        // Set before the hook runs, so a hook that asks access() already finds it allowed.
        granted = Access::allowed;
        std::function<void()> hook;
        {
            // The hook is copied under the lock and called outside it, because it may lead back to
            // backfill() or setOnAllowed(), which take the same mutex and would deadlock.
            std::lock_guard lock(mutex);
            hook = onAllowed;
        }
        if (hook)
            hook();
    }
};

// An import that reports each meeting as copied and, while `holds` is set, waits for its stop before it ends.
class FakeLibraryImport final : public LibraryImportService {
public:
    Preview previewed;
    std::atomic<bool> holds = false;
    std::atomic<int> imports = 0;
    // What tidying after an interrupted import does; nothing unless a test says.
    std::function<void()> tidying;
    void tidyImportStaging() override {
        if (tidying)
            tidying();
    }

    Preview preview(const std::filesystem::path& folder) override {
        Preview preview = previewed;
        preview.accessDirectory = folder;
        return preview;
    }
    Result importLibrary(const Preview& preview, std::function<void(std::int64_t, std::int64_t)> progress,
                         std::stop_token stop) override {
        ++imports;
        auto total = static_cast<std::int64_t>(preview.meetingsToImport.size());
        // Counts from one: three meetings give (1, 3), (2, 3), (3, 3), and an empty preview
        // reports nothing.
        for (std::int64_t i = 1; i <= total; ++i)
            progress(i, total);
        while (holds && !stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A stopped import ends here without a Result, although its progress has already reached
        // the total.
        checkCancellation(stop);
        return Result{total, 0, 0};
    }
};

class FakeStorage final : public StorageUsageService {
public:
    Snapshot answer{1000, 2000, 3000};
    // Thrown instead of answering while set.
    std::optional<std::string> failure;
    std::atomic<int> measurements = 0;
    Snapshot snapshot(const std::filesystem::path&, std::stop_token) override {
        // Counted before the failure is thrown, so failed measurements are included.
        ++measurements;
        if (failure)
            throw Error(*failure);
        return answer;
    }
};

struct FakePassServices {
    std::shared_ptr<FakeFinalPass> finalPass = std::make_shared<FakeFinalPass>();
    std::shared_ptr<FakeSpeechModels> models = std::make_shared<FakeSpeechModels>();
    std::shared_ptr<FakeCalendar> calendar = std::make_shared<FakeCalendar>();
    std::shared_ptr<FakeLibraryImport> libraryImport = std::make_shared<FakeLibraryImport>();
    std::shared_ptr<FakeStorage> storage = std::make_shared<FakeStorage>();

    // Call this before the controller is made from the services. Controllers made later from the
    // same services share these fakes, so counts run on across them. The folder is not created
    // here, which is what scratchExisted can show.
    void bind(SessionServices& services, std::filesystem::path temporaryDirectory) const {
        services.finalPass = finalPass;
        services.speechModels = models;
        services.calendar = calendar;
        services.libraryImport = libraryImport;
        services.storage = storage;
        services.temporaryDirectory = [temporaryDirectory] { return temporaryDirectory; };
    }
};

} // namespace corvanel::test
