#include "Corvanel/Session/SessionController.h"

namespace corvanel {

// The Storage and onboarding screens' operations: bringing in another library, measuring storage, and
// downloading or removing the speech models. Unlike the library actions these throw to the calling view.
// An import and a model removal are refused while anything else works on the library or the models; the
// holds they take on the pass queue keep compactions from starting and passes from being queued meanwhile.
//
// Progress reaches the main thread through small posts that find the controller through `self_` and drop
// what arrives after the work has ended. Access to a folder the user picked needs no grant on Linux.

void SessionController::setCancellingLibraryImport(bool cancelling) {
    if (cancelling == isCancellingLibraryImport_)
        return;
    isCancellingLibraryImport_ = cancelling;
    emit isCancellingLibraryImportChanged();
}

void SessionController::setLibraryImportProgress(std::optional<ImportProgress> progress) {
    if (progress == libraryImportProgress_)
        return;
    libraryImportProgress_ = progress;
    emit libraryImportProgressChanged();
}

void SessionController::setSpeechModelDownload(std::optional<SpeechModelDownload> download) {
    if (download == speechModelDownload_)
        return;
    speechModelDownload_ = download;
    emit speechModelDownloadChanged();
}

void SessionController::setTerminating(bool terminating) {
    if (terminating == isTerminating_)
        return;
    isTerminating_ = terminating;
    emit isTerminatingChanged();
}

void SessionController::requireNotBusy(bool permitted, bool forModelRemoval) const {
    constexpr std::uint32_t busyHolds =
        PassQueue::Holds::recordingBit | PassQueue::Holds::libraryImportBit | PassQueue::Holds::modelRemovalBit;
    if (!permitted || !passes_->passMeetingIDs().empty() || (passes_->holds().rawValue & busyHolds) != 0 ||
        (forModelRemoval && speechModelDownload_))
        throw ModelRemovalError();
}

Task<LibraryImportService::Preview> SessionController::previewLibraryImport(std::filesystem::path folder) {
    requireNotBusy(allowsLibraryImport, false);
    auto preview = [service = services_.libraryImport, folder] { return service->preview(folder); };
    co_return co_await inBackground(mainQueue(), background_, std::move(preview));
}

Task<LibraryImportService::Result> SessionController::importLibrary(LibraryImportService::Preview preview) {
    requireNotBusy(allowsLibraryImport, false);
    setImportingLibrary(true);
    setLibraryImportProgress(ImportProgress{0, static_cast<std::int64_t>(preview.meetingsToImport.size())});
    auto stop = std::make_shared<std::stop_source>();
    libraryImportStop_ = stop;

    std::weak_ptr<SessionController*> self = self_;
    MainQueue* queue = services_.mainQueue;
    auto progress = [self, queue](std::int64_t completed, std::int64_t total) {
        queue->post([self, completed, total] {
            auto controller = self.lock();
            if (controller && *controller && (*controller)->isImportingLibrary_)
                (*controller)->setLibraryImportProgress(ImportProgress{completed, total});
        });
    };
    std::optional<LibraryImportService::Result> result;
    std::exception_ptr failure;
    try {
        auto copy = [service = services_.libraryImport, preview, progress, token = stop->get_token()] {
            return service->importLibrary(preview, progress, token);
        };
        result = co_await inBackground(mainQueue(), background_, std::move(copy));
    } catch (...) {
        failure = std::current_exception();
    }
    // Whatever the outcome, compactions the copy cut short are settled and the library is read again.
    auto recover = [&store = store_] { store.recoverInterruptedCompactions(); };
    co_await inBackground(mainQueue(), background_, std::move(recover));
    co_await reloadLibrary();
    libraryImportStop_.reset();
    setImportingLibrary(false);
    setCancellingLibraryImport(false);
    setLibraryImportProgress(std::nullopt);
    if (failure)
        std::rethrow_exception(failure);
    co_return *result;
}

void SessionController::cancelLibraryImport() {
    if (!isImportingLibrary_)
        return;
    setCancellingLibraryImport(true);
    if (libraryImportStop_)
        libraryImportStop_->request_stop();
}

Task<void> SessionController::stopImportBeforeQuit(std::stop_token stop) {
    setTerminating(true);
    if (!isImportingLibrary_)
        co_return;
    cancelLibraryImport();
    // The import resets its fields once the store's copy has ended; the shell bounds this wait.
    while (isImportingLibrary_ && !stop.stop_requested())
        co_await sleepFor(mainQueue(), std::chrono::milliseconds(20), stop);
}

Task<StorageUsageService::Snapshot> SessionController::measureStorage(std::stop_token stop) {
    auto measure = [storage = services_.storage, root = store_.rootDirectory()](std::stop_token token) {
        return storage->snapshot(root, token);
    };
    co_return co_await runOffMainActor(stop, std::move(measure));
}

bool SessionController::canChangeSpeechModels() const noexcept {
    return !speechModelDownload_ && !isRemovingDownloadedModels_ && !isImportingLibrary_;
}

Task<void> SessionController::downloadSpeechModel() {
    if (!canChangeSpeechModels())
        co_return;
    std::shared_ptr<SpeechModelService> models = services_.speechModels;
    setSpeechModelDownload(SpeechModelDownload{
        {SessionState::SpeechModelStep::Kind::preparingModel, !models->modelsOnDisk()}, std::nullopt});
    auto stop = std::make_shared<std::stop_source>();
    speechModelDownloadStop_ = stop;

    std::weak_ptr<SessionController*> self = self_;
    MainQueue* queue = services_.mainQueue;
    auto progress = [self, queue](SpeechModelDownload download) {
        queue->post([self, download] {
            auto controller = self.lock();
            if (controller && *controller && (*controller)->speechModelDownload_)
                (*controller)->setSpeechModelDownload(download);
        });
    };
    std::exception_ptr failure;
    try {
        auto download = [models, progress, token = stop->get_token()] { models->download(progress, token); };
        co_await inBackground(mainQueue(), background_, std::move(download));
    } catch (...) {
        failure = std::current_exception();
    }
    setSpeechModelDownload(std::nullopt);
    if (speechModelDownloadStop_ == stop)
        speechModelDownloadStop_.reset();
    if (!failure)
        co_return;
    // A cancelled download ends as cancelled, whatever error the download happened to raise on its way out.
    if (stop->stop_requested())
        throw CancellationError();
    std::rethrow_exception(failure);
}

void SessionController::cancelSpeechModelDownload() {
    if (speechModelDownloadStop_)
        speechModelDownloadStop_->request_stop();
}

Task<void> SessionController::removeDownloadedModels() {
    requireNotBusy(allowsModelRemoval, true);
    setRemovingDownloadedModels(true);
    std::shared_ptr<SpeechModelService> models = services_.speechModels;
    std::exception_ptr failure;
    try {
        auto release = [models] { models->releaseAllModels(); };
        co_await inBackground(mainQueue(), background_, std::move(release));
        auto remove = [models](std::stop_token) { models->removeDownloadedModels(); };
        co_await runOffMainActor(std::stop_token{}, std::move(remove));
    } catch (...) {
        failure = std::current_exception();
    }
    setRemovingDownloadedModels(false);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace corvanel
