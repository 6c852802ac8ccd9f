#pragma once

#include "Corvanel/Settings/ImportReviewList.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "Corvanel/Session/Services.h"
#include "Corvanel/Session/SessionState.h"
#include "CorvanelCore/Foundation/Task.h"
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>
#endif

namespace corvanel {

class SessionController;

// The Storage pane's state and actions: how much room the library and the downloaded speech models take
// and how much is free, downloading, stopping and removing the models, showing the library folder, and
// bringing in another library (choose a folder, review it, confirm, import, stop). Everything that
// measures, downloads, removes or copies is the controller's; this object holds what the pane shows, the
// pane's one alert (`errorTitle`, `error`) and its success line (`notice`).
//
// The pane's view state is the pane's: `appear` starts it afresh, as a new pane would, and measures; the
// measurement runs again whenever the controller's `libraryRevision` moves while the pane is shown, and
// `disappear` stops it quietly. A download, a removal and an import belong to the application: they go on
// when the pane goes, and each measures again at its end.
//
// Main thread; the measurement, the look at the models folder and the copying run in the background.
class StorageSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings window")
    Q_PROPERTY(bool hasSnapshot READ hasSnapshot NOTIFY snapshotChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(double meetingBytes READ meetingBytes NOTIFY snapshotChanged)
    Q_PROPERTY(double modelBytes READ modelBytes NOTIFY snapshotChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY snapshotChanged)
    Q_PROPERTY(QString availableText READ availableText NOTIFY snapshotChanged)
    Q_PROPERTY(QString meetingsText READ meetingsText NOTIFY snapshotChanged)
    Q_PROPERTY(QString modelsText READ modelsText NOTIFY snapshotChanged)
    Q_PROPERTY(QString modelButton READ modelButton NOTIFY controlsChanged)
    Q_PROPERTY(bool modelButtonEnabled READ modelButtonEnabled NOTIFY controlsChanged)
    Q_PROPERTY(bool downloading READ downloading NOTIFY controlsChanged)
    Q_PROPERTY(double downloadFraction READ downloadFraction NOTIFY controlsChanged)
    Q_PROPERTY(QString downloadCaption READ downloadCaption NOTIFY controlsChanged)
    Q_PROPERTY(bool removingModels READ removingModels NOTIFY controlsChanged)
    Q_PROPERTY(bool canChooseLibrary READ canChooseLibrary NOTIFY controlsChanged)
    Q_PROPERTY(bool isReviewingImport READ isReviewingImport NOTIFY controlsChanged)
    Q_PROPERTY(bool importing READ importing NOTIFY controlsChanged)
    Q_PROPERTY(bool cancellingImport READ cancellingImport NOTIFY controlsChanged)
    Q_PROPERTY(double importFraction READ importFraction NOTIFY controlsChanged)
    Q_PROPERTY(QString importCaption READ importCaption NOTIFY controlsChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(QString errorTitle READ errorTitle NOTIFY errorChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool confirmingModelRemoval READ confirmingModelRemoval WRITE setConfirmingModelRemoval NOTIFY
                   confirmingModelRemovalChanged)
    Q_PROPERTY(bool hasImportPreview READ hasImportPreview NOTIFY importPreviewChanged)
    Q_PROPERTY(QString importTitle READ importTitle NOTIFY importPreviewChanged)
    Q_PROPERTY(QString importSummary READ importSummary NOTIFY importPreviewChanged)
    Q_PROPERTY(corvanel::ImportReviewList* importedMeetings READ importedMeetings CONSTANT)
    Q_PROPERTY(corvanel::ImportReviewList* presentMeetings READ presentMeetings CONSTANT)
    Q_PROPERTY(corvanel::ImportReviewList* skippedFolders READ skippedFolders CONSTANT)

public:
    using Snapshot = StorageUsageService::Snapshot;
    using Preview = LibraryImportService::Preview;
    // The folder the user picked, none when the chooser was cancelled.
    using Chooser = std::function<std::optional<std::filesystem::path>()>;
    using Reveal = std::function<void(const std::vector<std::filesystem::path>&)>;

    // The application's chooser (a folder dialog) and the desktop's file manager.
    explicit StorageSettings(SessionController& session, QObject* parent = nullptr);
    StorageSettings(SessionController& session, Chooser chooser, Reveal reveal, QObject* parent = nullptr);
    ~StorageSettings() override;

    // The folder dialog of "Choose Library…": folders only, one, run modally.
    static std::optional<std::filesystem::path> chooseWithDialog();
    // The widths of the bar's meetings and models segments in a bar `width` wide: in proportion, the
    // 2 points between them left out, a part that is not empty never narrower than 6 points.
    static std::pair<double, double> segmentWidths(std::int64_t meetingBytes, std::int64_t modelBytes, double width);
    static QString downloadCaption(const SessionState::SpeechModelStep& step);
    // "Import 1 meeting?"; "Import meetings?" with no preview.
    static QString importTitle(const Preview* preview);
    // The sentences of the confirmation, joined by spaces; empty with no preview.
    static QString importSummary(const Preview* preview);

    const std::optional<Snapshot>& snapshot() const noexcept { return snapshot_; }
    bool hasSnapshot() const noexcept { return snapshot_.has_value(); }
    bool isLoading() const noexcept { return isLoading_; }
    bool modelsDownloaded() const noexcept { return modelsDownloaded_; }
    double meetingBytes() const noexcept { return snapshot_ ? static_cast<double>(snapshot_->meetingBytes) : 0; }
    double modelBytes() const noexcept { return snapshot_ ? static_cast<double>(snapshot_->downloadedModelBytes) : 0; }
    QString totalText() const;
    QString availableText() const;
    QString meetingsText() const;
    QString modelsText() const;
    // "stop", "remove" or "download".
    QString modelButton() const { return controls_.modelButton; }
    bool modelButtonEnabled() const noexcept { return controls_.modelButtonEnabled; }
    bool downloading() const noexcept { return controls_.downloading; }
    // -1 while the download's size is not known.
    double downloadFraction() const noexcept { return controls_.downloadFraction; }
    QString downloadCaption() const { return controls_.downloadCaption; }
    bool removingModels() const noexcept { return controls_.removingModels; }
    bool canChooseLibrary() const noexcept { return controls_.canChooseLibrary; }
    bool isReviewingImport() const noexcept { return controls_.reviewing; }
    bool importing() const noexcept { return controls_.importing; }
    bool cancellingImport() const noexcept { return controls_.cancellingImport; }
    // -1 while the progress is not known.
    double importFraction() const noexcept { return controls_.importFraction; }
    QString importCaption() const { return controls_.importCaption; }
    QString notice() const { return notice_; }
    QString errorTitle() const { return errorTitle_; }
    QString error() const { return error_; }
    bool confirmingModelRemoval() const noexcept { return confirmingModelRemoval_; }
    void setConfirmingModelRemoval(bool confirming);
    const std::optional<Preview>& importPreview() const noexcept { return importPreview_; }
    bool hasImportPreview() const noexcept { return importPreview_.has_value(); }
    QString importTitle() const { return importTitle(importPreview_ ? &*importPreview_ : nullptr); }
    QString importSummary() const { return importSummary(importPreview_ ? &*importPreview_ : nullptr); }
    ImportReviewList* importedMeetings() const noexcept { return importedMeetings_.get(); }
    // The review's meetings this library holds already, which the import leaves alone.
    ImportReviewList* presentMeetings() const noexcept { return presentMeetings_.get(); }
    ImportReviewList* skippedFolders() const noexcept { return skippedFolders_.get(); }
    // The measurement the pane keeps running while it is shown, if any.
    const TaskHandle& measurement() const noexcept { return measurement_; }

    // The bar's two segment widths, [meetings, models], for the snapshot shown.
    Q_INVOKABLE QVariantList barWidths(double width) const;
    // The pane came on screen, or went.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();
    // The model button.
    Q_INVOKABLE void pressModelButton();
    Q_INVOKABLE void downloadModels();
    Q_INVOKABLE void removeModels();
    Q_INVOKABLE void revealLibrary();
    Q_INVOKABLE void chooseLibrary();
    // Starts the review of a chosen folder, as choosing it does.
    void reviewLibrary(std::filesystem::path folder);
    Q_INVOKABLE void confirmImport();
    // The confirmation closed without "Import Copies".
    Q_INVOKABLE void dismissImport();
    Q_INVOKABLE void stopImport();
    // The alert closed.
    Q_INVOKABLE void clearError();

    // Measures once; what the pane's measurement and the end of every action run.
    Task<void> refresh(std::stop_token stop = {});

signals:
    void snapshotChanged();
    void loadingChanged();
    void controlsChanged();
    void noticeChanged();
    void errorChanged();
    void confirmingModelRemovalChanged();
    void importPreviewChanged();

private:
    struct Controls {
        QString modelButton = QStringLiteral("download");
        bool modelButtonEnabled = false;
        bool downloading = false;
        double downloadFraction = -1;
        QString downloadCaption;
        bool removingModels = false;
        bool canChooseLibrary = false;
        bool reviewing = false;
        bool importing = false;
        bool cancellingImport = false;
        double importFraction = -1;
        QString importCaption;
        bool operator==(const Controls&) const = default;
    };
    Controls computeControls() const;
    void updateControls();
    void startMeasuring();
    void setSnapshot(std::optional<Snapshot> snapshot);
    void setLoading(bool loading);
    void setModelsDownloaded(bool downloaded);
    void setReviewingImport(bool reviewing);
    void setNotice(QString notice);
    void showError(QString title, QString message);
    void setImportPreview(std::optional<Preview> preview);
    Task<void> runDownload();
    Task<void> runRemoval();
    Task<void> runReveal();
    Task<void> runReview(std::filesystem::path folder);
    Task<void> runImport(Preview preview);

    SessionController& session_;
    Chooser chooser_;
    Reveal reveal_;
    bool shown_ = false;
    TaskHandle measurement_;
    // Only the latest measurement shows its figures and ends the loading state.
    std::uint64_t refreshes_ = 0;
    std::optional<Snapshot> snapshot_;
    bool isLoading_ = true;
    bool modelsDownloaded_ = false;
    bool isReviewingImport_ = false;
    bool confirmingModelRemoval_ = false;
    std::optional<Preview> importPreview_;
    QString notice_;
    QString errorTitle_;
    QString error_;
    Controls controls_;
    std::unique_ptr<ImportReviewList> importedMeetings_;
    std::unique_ptr<ImportReviewList> presentMeetings_;
    std::unique_ptr<ImportReviewList> skippedFolders_;
};

} // namespace corvanel
