/*
 * Runs the storage pane: it measures what meetings and speech models occupy, downloads or removes
 * the models, shows the library folder, and reviews and imports another library. The longer jobs
 * are coroutines in the session's task group, which can outlast this object, so they check a
 * QPointer after waiting and before touching members. Their results pass through setters that
 * signal only on a change. Download, removal and import finish with refresh(), where the newest
 * run wins. Button states and captions are computed together in computeControls() from the session
 * and a few local flags.
 */
#include "Corvanel/Settings/StorageSettings.h"

#include "Corvanel/Session/SessionController.h"
#include "Corvanel/Shell/FileManagerReveal.h"
#include "CorvanelCore/Foundation/ByteCountText.h"

#include <QDateTime>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QStringList>

#include <algorithm>

namespace corvanel {

namespace {

QString bytesText(std::int64_t bytes) { return QString::fromStdString(fileByteCount(bytes)); }

std::vector<ImportReviewList::Row> meetingRows(const std::vector<Meeting>& meetings) {
    std::vector<ImportReviewList::Row> rows;
    for (const Meeting& meeting : meetings) {
        // The time is in seconds and Qt wants whole milliseconds: 1.5 becomes 1500, and a fraction
        // of a millisecond is cut off.
        const QDateTime created =
            QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(meeting.createdAt.timeIntervalSince1970() * 1000));
        // The first field is built from the meeting's id, so meetings that share a title still
        // differ there.
        rows.push_back({QString::fromStdString(meeting.id.uuidString() + ".meeting"),
                        QString::fromStdString(meeting.title), QLocale().toString(created, QLocale::ShortFormat)});
    }
    return rows;
}

std::vector<ImportReviewList::Row> issueRows(const LibraryImportService::Preview& preview) {
    std::vector<ImportReviewList::Row> rows;
    for (const MeetingLibraryIssue& issue : preview.issues) {
        // A skipped folder has no meeting title to show, so its folder name fills both the first
        // and the second field.
        const QString name = QString::fromStdString(issue.directoryURL().filename().string());
        const std::string_view why = MeetingLibraryIssue::text(issue.reason());
        // The length is passed along because a string_view need not end in a null character.
        rows.push_back({name, name, QString::fromUtf8(why.data(), static_cast<qsizetype>(why.size()))});
    }
    return rows;
}

} // namespace

StorageSettings::StorageSettings(SessionController& session, QObject* parent)
    : StorageSettings(session, &StorageSettings::chooseWithDialog, FileManagerReveal::showItems, parent) {}

StorageSettings::StorageSettings(SessionController& session, Chooser chooser, Reveal reveal, QObject* parent)
    : QObject(parent), session_(session), chooser_(std::move(chooser)), reveal_(std::move(reveal)),
      errorTitle_(tr("Storage Unavailable")), importedMeetings_(std::make_unique<ImportReviewList>()),
      presentMeetings_(std::make_unique<ImportReviewList>()), skippedFolders_(std::make_unique<ImportReviewList>()) {
    // Filled before the signals are connected, so the first updateControls() compares with real
    // values and signals only a true difference.
    controls_ = computeControls();
    for (auto signal : {&SessionController::speechModelDownloadChanged,
                        &SessionController::isRemovingDownloadedModelsChanged,
                        &SessionController::isImportingLibraryChanged,
                        &SessionController::isCancellingLibraryImportChanged,
                        &SessionController::libraryImportProgressChanged})
        connect(&session_, signal, this, &StorageSettings::updateControls);
    // The queue's passes and holds decide whether the controls count as busy, so both signals lead
    // to a new computation.
    connect(&session_.passes(), &PassQueue::passMeetingIDsChanged, this, &StorageSettings::updateControls);
    connect(&session_.passes(), &PassQueue::holdsChanged, this, &StorageSettings::updateControls);
    // A hidden pane skips the measurement; appear() starts a new one anyway.
    connect(&session_, &SessionController::libraryRevisionChanged, this, [this] {
        if (shown_)
            startMeasuring();
    });
}

// The measurement runs in the session's task group, not in one owned here, so it is told to stop
// explicitly.
StorageSettings::~StorageSettings() { measurement_.cancel(); }

std::optional<std::filesystem::path> StorageSettings::chooseWithDialog() {
    // Qt's own dialog, which can say what may be chosen under its list, as the desktop's cannot.
    QFileDialog dialog(nullptr, tr("Choose a Corvanel Library"));
    // Set first, because the grid layout used below belongs to Qt's own dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, tr("Review"));
    // If the layout is not a grid, the dialog still works and merely lacks the message.
    if (auto* layout = qobject_cast<QGridLayout*>(dialog.layout())) {
        auto* message = new QLabel(tr("Choose a Library folder, a Corvanel folder, or its Application Support "
                                      "folder. Corvanel reviews it before copying anything."));
        message->setWordWrap(true);
        // Row numbers start at zero, so rowCount() names a new row below the last one. The label
        // spans the full width, and the dialog owns it once it is in the layout.
        layout->addWidget(message, layout->rowCount(), 0, 1, layout->columnCount());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().constFirst().toStdString());
}

// Splits the bar between meetings and models in proportion to their bytes, after setting 2 aside
// from the width. With 300 and 100 bytes and a width of 202, the room is 200 and the parts are 150
// and 50. A part that is not zero gets at least 6, and that minimum is not taken from the other
// part: 1 and 999 bytes give 6 and 199.8.
std::pair<double, double> StorageSettings::segmentWidths(std::int64_t meetingBytes, std::int64_t modelBytes,
                                                         double width) {
    const double m = static_cast<double>(meetingBytes), s = static_cast<double>(modelBytes);
    // Keeps the divisor at 1 or more, so an empty library with no models gives two zero widths
    // instead of a division by zero.
    const double total = m + s <= 1 ? 1 : m + s;
    const double room = width - 2;
    return {std::max(m > 0 ? 6.0 : 0.0, m * room / total), std::max(s > 0 ? 6.0 : 0.0, s * room / total)};
}

QString StorageSettings::downloadCaption(const SessionState::SpeechModelStep& step) {
    using Kind = SessionState::SpeechModelStep::Kind;
    // There is no default case, so a compiler can warn when a kind is added without a caption; a
    // value outside the enumeration falls through to the empty text.
    switch (step.kind) {
    case Kind::preparingModel:
        return step.downloading ? tr("Downloading the speech model…") : tr("Preparing the speech model for this computer…");
    case Kind::identifyingSpeakers:
        return tr("Downloading the speaker model…");
    case Kind::readingAudio:
    case Kind::transcribing:
        return tr("Preparing the speech model for this computer…");
    case Kind::preparingPlayback:
        return tr("Finishing…");
    }
    return {};
}

QString StorageSettings::importTitle(const Preview* preview) {
    if (!preview)
        return tr("Import meetings?");
    const std::int64_t count = preview->importableMeetingCount();
    return count == 1 ? tr("Import 1 meeting?") : tr("Import %1 meetings?").arg(count);
}

QString StorageSettings::importSummary(const Preview* preview) {
    if (!preview)
        return {};
    // The copy size is always stated, while a count of zero adds no sentence. Two existing
    // meetings and no issues therefore give two sentences.
    QStringList sentences{tr("Corvanel will copy about %1. Originals remain untouched.").arg(bytesText(preview->bytesToImport))};
    const std::int64_t existing = preview->existingMeetingCount;
    if (existing == 1)
        sentences << tr("1 meeting you already have will be skipped.");
    else if (existing > 1)
        sentences << tr("%1 meetings you already have will be skipped.").arg(existing);
    const auto issues = static_cast<std::int64_t>(preview->issues.size());
    if (issues == 1)
        sentences << tr("1 folder that can’t be imported safely will be skipped.");
    else if (issues > 1)
        sentences << tr("%1 folders that can’t be imported safely will be skipped.").arg(issues);
    return sentences.join(QLatin1Char(' '));
}

QString StorageSettings::totalText() const {
    return snapshot_ ? bytesText(snapshot_->meetingBytes + snapshot_->downloadedModelBytes) : QString();
}

QString StorageSettings::availableText() const {
    // The free space can be unknown even after a successful measurement, so it has its own check.
    if (!snapshot_ || !snapshot_->availableBytes)
        return {};
    return tr("%1 available").arg(bytesText(*snapshot_->availableBytes));
}

QString StorageSettings::meetingsText() const { return snapshot_ ? bytesText(snapshot_->meetingBytes) : QString(); }

QString StorageSettings::modelsText() const {
    return snapshot_ ? bytesText(snapshot_->downloadedModelBytes) : QString();
}

QVariantList StorageSettings::barWidths(double width) const {
    const auto [meetings, models] =
        snapshot_ ? segmentWidths(snapshot_->meetingBytes, snapshot_->downloadedModelBytes, width) : std::pair{0.0, 0.0};
    return {meetings, models};
}

// --- The pane on screen

void StorageSettings::appear() {
    // A pane built anew starts from nothing, as the one before it did; a review still running keeps its row.
    setSnapshot(std::nullopt);
    // Until the disk has been looked at, the models count as absent. The button would then offer a
    // download, which setLoading(true) below keeps disabled.
    setModelsDownloaded(false);
    setNotice({});
    clearError();
    setConfirmingModelRemoval(false);
    setImportPreview(std::nullopt);
    setLoading(true);
    shown_ = true;
    startMeasuring();
}

void StorageSettings::disappear() {
    shown_ = false;
    // This stops the measurement alone; a download, removal or import under way goes on.
    measurement_.cancel();
}

void StorageSettings::startMeasuring() {
    // The earlier run is told to stop, and the count in refresh() keeps it from publishing even if
    // it finishes anyway.
    measurement_.cancel();
    measurement_ = session_.tasks().start([this](std::stop_token stop) { return refresh(std::move(stop)); });
}

Task<void> StorageSettings::refresh(std::stop_token stop) {
    // Taken before the first wait, while the object is certain to exist.
    QPointer<StorageSettings> self(this);
    // Numbers this run. If run 1 is still waiting when run 2 starts, refreshes_ becomes 2, so run
    // 1 leaves without touching anything and run 2 clears the loading state.
    const std::uint64_t generation = ++refreshes_;
    // The pointer is tested first, because reading refreshes_ goes through this object.
    const auto current = [&] { return !self.isNull() && refreshes_ == generation; };
    setLoading(true);
    std::optional<QString> failure;
    try {
        Snapshot measured = co_await session_.measureStorage(stop);
        if (!current())
            co_return;
        // A stopped run keeps the earlier snapshot, yet still goes on to clear the loading state
        // if no newer run has begun.
        if (!stop.stop_requested()) {
            // The sizes are published before the look at the models, so they need not wait for it.
            setSnapshot(measured);
            // Named before the co_await: GCC 12 destroys a capturing lambda written inside it twice.
            auto look = [models = session_.services().speechModels] { return models->allModelsOnDisk(); };
            const bool onDisk = co_await inBackground(session_.mainQueue(), session_.background(), std::move(look));
            // The second wait gives the object another chance to go away or a newer run to start,
            // so the check is repeated.
            if (!current())
                co_return;
            setModelsDownloaded(onDisk);
        }
    } catch (const CancellationError&) {
    } catch (const std::exception& error) {
        // A measurement stopped on its way may fail in any way; only one that ran its course is shown.
        if (!stop.stop_requested())
            failure = QString::fromStdString(error.what());
    }
    if (!current())
        co_return;
    // After a failed measurement, the sizes shown before stay in place beside the error.
    if (failure)
        showError(tr("Storage Unavailable"), *failure);
    // Comes last because it can enable the model button. Cleared before modelsDownloaded_ was
    // settled, it could briefly offer a download of models already on disk.
    setLoading(false);
}

// --- The speech models

void StorageSettings::pressModelButton() {
    // The press is judged by the same controls the pane shows, so a disabled button does nothing
    // however the call arrives.
    if (!controls_.modelButtonEnabled)
        return;
    // Stopping acts at once, whereas removal first asks for confirmation and is carried out by
    // removeModels().
    if (controls_.modelButton == QLatin1String("stop"))
        session_.cancelSpeechModelDownload();
    else if (controls_.modelButton == QLatin1String("remove"))
        setConfirmingModelRemoval(true);
    else
        downloadModels();
}

void StorageSettings::downloadModels() {
    // Clears the message of an earlier action, which would otherwise stand beside the new one
    // while it runs.
    setNotice({});
    session_.tasks().start([this](std::stop_token) { return runDownload(); });
}

Task<void> StorageSettings::runDownload() {
    QPointer<StorageSettings> self(this);
    bool downloaded = false;
    // The failure is carried out of the handler so that the pointer can be checked before
    // showError() uses this object.
    std::optional<QString> failure;
    try {
        co_await session_.downloadSpeechModel();
        // Reached only when the download did not throw. A cancelled one leaves this false and the
        // failure empty, so it ends without a message.
        downloaded = true;
    } catch (const CancellationError&) {
        // Stop was pressed: nothing to say.
    } catch (const std::exception& error) {
        failure = QString::fromStdString(error.what());
    }
    if (self.isNull())
        co_return;
    if (downloaded)
        setNotice(tr("Speech models downloaded"));
    if (failure)
        showError(tr("Could Not Download Models"), *failure);
    // Runs after success, failure and cancellation alike, so the sizes and the button follow what
    // is now on disk.
    co_await refresh();
}

void StorageSettings::removeModels() {
    // The question is closed before the work starts, so it does not stay open over a removal
    // already under way.
    setConfirmingModelRemoval(false);
    setNotice({});
    session_.tasks().start([this](std::stop_token) { return runRemoval(); });
}

Task<void> StorageSettings::runRemoval() {
    QPointer<StorageSettings> self(this);
    std::optional<QString> failure;
    try {
        co_await session_.removeDownloadedModels();
    } catch (const std::exception& error) {
        failure = QString::fromStdString(error.what());
    }
    if (self.isNull())
        co_return;
    // Unlike a download, a removal always ends with a message: the error, or the notice that the
    // models are gone.
    if (failure)
        showError(tr("Could Not Remove Models"), *failure);
    else
        setNotice(tr("Speech models removed"));
    co_await refresh();
}

// --- The library folder

void StorageSettings::revealLibrary() {
    session_.tasks().start([this](std::stop_token) { return runReveal(); });
}

Task<void> StorageSettings::runReveal() {
    QPointer<StorageSettings> self(this);
    std::optional<std::filesystem::path> folder;
    std::optional<QString> failure;
    try {
        // Made first when missing, so that there is a folder to show.
        auto prepare = [&store = session_.store()] { return store.ensureRootDirectory(); };
        // Creating the folder touches the disk, so it happens on a background thread. The lambda
        // refers to the session's store, which has to outlive the call.
        folder = co_await inBackground(session_.mainQueue(), session_.background(), std::move(prepare));
    } catch (const std::exception& error) {
        failure = QString::fromStdString(error.what());
    }
    if (self.isNull())
        co_return;
    // The folder is missing exactly when the preparation threw, so the other branch has a failure
    // text to show.
    if (folder)
        reveal_({*folder});
    else
        showError(tr("Could Not Open the Library"), failure.value_or(QString()));
}

// --- The library import

void StorageSettings::chooseLibrary() {
    // The dialog runs modally on a later turn, so that whatever pressed the button (an assistive
    // technology's action among them) has its answer first.
    session_.mainQueue().post([self = QPointer<StorageSettings>(this)] {
        if (self.isNull() || !self->chooser_)
            return;
        // The chooser may run its own event loop, in which this object can be destroyed, so the
        // pointer is tested again before the folder is used.
        std::optional<std::filesystem::path> folder = self->chooser_();
        if (folder && !self.isNull())
            self->reviewLibrary(std::move(*folder));
    });
}

void StorageSettings::reviewLibrary(std::filesystem::path folder) {
    // Set before the task starts, so the choose button is disabled straight away; runReview()
    // clears it.
    setReviewingImport(true);
    setNotice({});
    session_.tasks().start([this, folder = std::move(folder)](std::stop_token) { return runReview(folder); });
}

// Takes the folder by value, so the path lives in the coroutine's frame and does not depend on the
// lambda that started it.
Task<void> StorageSettings::runReview(std::filesystem::path folder) {
    QPointer<StorageSettings> self(this);
    std::optional<Preview> preview;
    std::optional<QString> failure;
    try {
        Preview reviewed = co_await session_.previewLibraryImport(std::move(folder));
        // A library with nothing to import is turned into an error, so no confirmation appears for
        // it. With 5 meetings already present and none to add, the error is built from that 5 and
        // the number of skipped folders.
        if (reviewed.importableMeetingCount() < 1)
            throw MeetingLibraryImportError::noImportableMeetings(reviewed.existingMeetingCount,
                                                                  static_cast<std::int64_t>(reviewed.issues.size()));
        preview = std::move(reviewed);
    } catch (const CancellationError&) {
    } catch (const std::exception& error) {
        failure = QString::fromStdString(error.what());
    }
    if (self.isNull())
        co_return;
    if (preview)
        setImportPreview(std::move(preview));
    if (failure)
        showError(tr("Could Not Review the Library"), *failure);
    // Cleared after the preview or the error is in place, so another library cannot be chosen
    // before this result shows. A cancelled review gets here too.
    setReviewingImport(false);
}

void StorageSettings::confirmImport() {
    if (!importPreview_)
        return;
    // The preview is moved out, but the optional still holds a value, so the reset below counts as
    // a change and empties the lists. A second confirmation then finds no preview and starts no
    // second import.
    Preview preview = std::move(*importPreview_);
    setImportPreview(std::nullopt);
    setNotice({});
    session_.tasks().start([this, preview = std::move(preview)](std::stop_token) { return runImport(preview); });
}

void StorageSettings::dismissImport() { setImportPreview(std::nullopt); }

Task<void> StorageSettings::runImport(Preview preview) {
    QPointer<StorageSettings> self(this);
    std::optional<LibraryImportService::Result> result;
    std::optional<QString> stopped, failure;
    try {
        result = co_await session_.importLibrary(std::move(preview));
    } catch (const MeetingLibraryImportError& error) {
        // An import the user stopped is reported as a notice, not an error; the other cases of
        // this error type go to the error path.
        if (error.errorCase() == MeetingLibraryImportError::Case::cancelled)
            stopped = QString::fromStdString(error.message());
        else
            failure = QString::fromStdString(error.message());
    } catch (const CancellationError&) {
    } catch (const std::exception& error) {
        failure = QString::fromStdString(error.what());
    }
    if (self.isNull())
        co_return;
    // A finished import sets the result, and a stopped one throws instead, so this notice and the
    // next never compete.
    if (result)
        setNotice(result->importedMeetingCount == 1 ? tr("Imported 1 meeting")
                                                    : tr("Imported %1 meetings").arg(result->importedMeetingCount));
    if (stopped)
        setNotice(*stopped);
    if (failure)
        showError(tr("Could Not Finish Import"), *failure);
    // Measures again however the import ended, since the library may have grown before a stop or a
    // failure.
    co_await refresh();
}

// This is a request only: runImport() keeps waiting and reports the outcome when the session's
// import ends.
void StorageSettings::stopImport() { session_.cancelLibraryImport(); }

// --- State

StorageSettings::Controls StorageSettings::computeControls() const {
    // Computes the full set without changing any state, so updateControls() can compare it with
    // the one on show.
    Controls controls;
    constexpr std::uint32_t busyHolds =
        PassQueue::Holds::recordingBit | PassQueue::Holds::libraryImportBit | PassQueue::Holds::modelRemovalBit;
    PassQueue& passes = session_.passes();
    // Busy means that a meeting is in the pass queue, or that a recording, an import or a model
    // removal holds it. Other holds are masked out.
    const bool busy = !passes.passMeetingIDs().empty() || (passes.holds().rawValue & busyHolds) != 0;
    const std::optional<SessionState::SpeechModelDownload>& download = session_.speechModelDownload();
    // A running download takes precedence over the other two states, so it can be stopped even
    // while a measurement is loading or the models already count as present.
    if (download) {
        controls.modelButton = QStringLiteral("stop");
        controls.modelButtonEnabled = true;
        controls.downloading = true;
        // A negative value stands for progress that is not known, since real fractions start at 0.
        controls.downloadFraction = download->fraction.value_or(-1);
        controls.downloadCaption = downloadCaption(download->step);
    } else if (modelsDownloaded_) {
        controls.modelButton = QStringLiteral("remove");
        controls.modelButtonEnabled = !isLoading_ && session_.allowsModelRemoval && !busy;
    } else {
        controls.modelButton = QStringLiteral("download");
        controls.modelButtonEnabled = !isLoading_ && session_.canChangeSpeechModels();
    }
    controls.removingModels = session_.isRemovingDownloadedModels();
    controls.reviewing = isReviewingImport_;
    // A review in progress also blocks the choice, so two reviews cannot be started from the
    // button.
    controls.canChooseLibrary = session_.allowsLibraryImport && !busy && !isReviewingImport_;
    controls.importing = session_.isImportingLibrary();
    controls.cancellingImport = session_.isCancellingLibraryImport();
    const std::optional<SessionController::ImportProgress>& progress = session_.libraryImportProgress();
    // A total below 1 counts as no progress yet, which also keeps the division below from dividing
    // by zero. With 3 of 12 meetings done, the fraction is 0.25 and the caption names both
    // numbers.
    const bool counted = progress && progress->total >= 1;
    if (counted)
        controls.importFraction = static_cast<double>(progress->completed) / static_cast<double>(progress->total);
    // Stopping is tested first, so its caption replaces the count even while progress still
    // arrives.
    if (controls.cancellingImport)
        controls.importCaption = tr("Stopping safely after the current meeting…");
    else if (!counted)
        controls.importCaption = tr("Importing meetings…");
    else
        controls.importCaption = tr("Importing meetings… %1 of %2").arg(progress->completed).arg(progress->total);
    return controls;
}

void StorageSettings::updateControls() {
    Controls controls = computeControls();
    // Several signals lead here, and many leave the result as it was; comparing first spares
    // listeners those.
    if (controls == controls_)
        return;
    controls_ = std::move(controls);
    emit controlsChanged();
}

void StorageSettings::setSnapshot(std::optional<Snapshot> snapshot) {
    if (snapshot == snapshot_)
        return;
    snapshot_ = snapshot;
    emit snapshotChanged();
}

void StorageSettings::setLoading(bool loading) {
    if (loading == isLoading_)
        return;
    isLoading_ = loading;
    emit loadingChanged();
    // The model button depends on the loading state, so the controls are computed again after the
    // flag has changed.
    updateControls();
}

void StorageSettings::setModelsDownloaded(bool downloaded) {
    if (downloaded == modelsDownloaded_)
        return;
    modelsDownloaded_ = downloaded;
    // This flag has no signal of its own and reaches the pane through the controls.
    updateControls();
}

void StorageSettings::setReviewingImport(bool reviewing) {
    if (reviewing == isReviewingImport_)
        return;
    isReviewingImport_ = reviewing;
    updateControls();
}

void StorageSettings::setNotice(QString notice) {
    if (notice == notice_)
        return;
    notice_ = std::move(notice);
    emit noticeChanged();
}

void StorageSettings::showError(QString title, QString message) {
    // The same title and message shown twice signal once, unless clearError() ran in between.
    if (title == errorTitle_ && message == error_)
        return;
    errorTitle_ = std::move(title);
    error_ = std::move(message);
    emit errorChanged();
}

void StorageSettings::clearError() {
    // The message alone marks an error as present; the title stays and is replaced by the next
    // showError().
    if (error_.isEmpty())
        return;
    error_.clear();
    emit errorChanged();
}

void StorageSettings::setConfirmingModelRemoval(bool confirming) {
    if (confirming == confirmingModelRemoval_)
        return;
    confirmingModelRemoval_ = confirming;
    emit confirmingModelRemovalChanged();
}

void StorageSettings::setImportPreview(std::optional<Preview> preview) {
    if (preview == importPreview_)
        return;
    importPreview_ = std::move(preview);
    // The three lists are refilled before the signal goes out, so a listener finds rows that match
    // the preview. Without a preview they are emptied.
    importedMeetings_->setRows(importPreview_ ? meetingRows(importPreview_->meetingsToImport)
                                              : std::vector<ImportReviewList::Row>{});
    presentMeetings_->setRows(importPreview_ ? meetingRows(importPreview_->existingMeetings)
                                             : std::vector<ImportReviewList::Row>{});
    skippedFolders_->setRows(importPreview_ ? issueRows(*importPreview_) : std::vector<ImportReviewList::Row>{});
    emit importPreviewChanged();
}

} // namespace corvanel
