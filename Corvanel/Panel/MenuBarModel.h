#pragma once

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include "Corvanel/Session/LevelHistory.h"

#ifndef Q_MOC_RUN
#include "Corvanel/Session/SessionState.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/Meeting.h"
#include <map>
#include <optional>
#include <set>
#include <vector>
#endif

namespace corvanel {

class LibraryNavigator;
class SessionController;

// What the menu-bar panel shows of the session controller, in the forms its QML reads: the phase and
// status line, the recording's effective start and pause, the captions status, the error with its
// recovery, and the rows of its Processing and Recent sections. Every panel action goes through here.
//
// Main thread. Each group of properties notifies only when one of its values really changed, so the
// sections' rows are not rebuilt (and keyboard focus in them not lost) by unrelated changes.
class MenuBarModel : public QObject {
    Q_OBJECT
    // "idle", "starting", "recording" or "finishing".
    Q_PROPERTY(QString phase READ phase NOTIFY stateChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY stateChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY stateChanged)
    // While recording: the start moved later by the time spent paused; invalid otherwise.
    Q_PROPERTY(QDateTime recordingStart READ recordingStart NOTIFY stateChanged)
    Q_PROPERTY(QDateTime pausedAt READ pausedAt NOTIFY stateChanged)
    // The title of the captions pill; empty when none shows.
    Q_PROPERTY(QString captionsPill READ captionsPill NOTIFY stateChanged)
    // Whether the pill warns (captions paused) rather than informs.
    Q_PROPERTY(bool captionsPillIsWarning READ captionsPillIsWarning NOTIFY stateChanged)
    Q_PROPERTY(bool isChangingPause READ isChangingPause NOTIFY stateChanged)
    Q_PROPERTY(bool isRemovingDownloadedModels READ isRemovingDownloadedModels NOTIFY stateChanged)
    Q_PROPERTY(bool isImportingLibrary READ isImportingLibrary NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorChanged)
    // Empty when the error offers no recovery.
    Q_PROPERTY(QString errorRecoveryTitle READ errorRecoveryTitle NOTIFY errorChanged)
    // Each row: {id, title, hasStatus, fraction (a number, or undefined), percentText, stageTitle}.
    Q_PROPERTY(QVariantList processingRows READ processingRows NOTIFY rowsChanged)
    // Each row: {id, title, timeText, durationText, notTranscribed, appName, meeting (for its badge)}.
    Q_PROPERTY(QVariantList recentRows READ recentRows NOTIFY rowsChanged)
    Q_PROPERTY(bool showsAppIcon READ showsAppIcon NOTIFY rowsChanged)
    Q_PROPERTY(corvanel::LevelHistory* levelHistory READ levelHistory CONSTANT)
    // The floating-captions controller; none until the application has one.
    Q_PROPERTY(QObject* floating READ floating NOTIFY floatingChanged)

public:
    using Phase = SessionState::Phase;
    using ProcessingStatus = SessionState::ProcessingStatus;
    using LiveCaptionState = SessionState::LiveCaptionState;

    static constexpr const char* showsMeetingAppIconsKey = "showsMeetingAppIcons";

    MenuBarModel(SessionController& session, LibraryNavigator& navigator, QObject* parent = nullptr);

    QString phase() const { return state_.phase; }
    bool isPaused() const { return state_.isPaused; }
    QString statusLine() const { return state_.statusLine; }
    QDateTime recordingStart() const { return state_.recordingStart; }
    QDateTime pausedAt() const { return state_.pausedAt; }
    QString captionsPill() const { return state_.captionsPill; }
    bool captionsPillIsWarning() const { return state_.captionsPillIsWarning; }
    bool isChangingPause() const { return state_.isChangingPause; }
    bool isRemovingDownloadedModels() const { return state_.isRemovingDownloadedModels; }
    bool isImportingLibrary() const { return state_.isImportingLibrary; }
    QString errorMessage() const { return errorMessage_; }
    QString errorRecoveryTitle() const { return errorRecoveryTitle_; }
    QVariantList processingRows() const { return rows_.processing; }
    QVariantList recentRows() const { return rows_.recent; }
    bool showsAppIcon() const { return rows_.showsAppIcon; }
    LevelHistory* levelHistory() const;
    QObject* floating() const { return floating_; }
    // The application's floating captions controller, which outlives the panel.
    void setFloating(QObject* floating);

    // --- The rules of the panel.
    static QString phaseName(const Phase& phase);
    static QString statusLine(const Phase& phase, bool paused, bool reconnecting = false);
    static QString captionsPill(std::optional<LiveCaptionState> state);
    // The meetings with a processing status, in the list's order.
    static std::vector<Meeting> processingSection(const std::vector<Meeting>& visible, const std::set<UUID>& processing);
    // The first four of the others, only once the whole list is gone through.
    static std::vector<Meeting> recentSection(const std::vector<Meeting>& visible, const std::set<UUID>& processing);
    // "Today 14:05", "Yesterday 9:30 AM", else month, day and time without a year.
    // The time as the library's rows write it (the same calendar and locale data), after "Today",
    // "Yesterday" or the month and day; an empty locale is the user's.
    static QString timeText(Date createdAt, const QDateTime& now, std::string_view localeID = {});
    // A fraction as a whole percentage in the locale ("50%").
    static QString percentText(double fraction, const QLocale& locale);
    static QVariantMap processingRow(const Meeting& meeting, const ProcessingStatus* status, const QLocale& locale);
    static QVariantMap recentRow(const Meeting& meeting, const QDateTime& now, std::string_view localeID = {});

    // --- Actions. The recording toggles return at once; the controller decides when its task runs.
    Q_INVOKABLE void toggleRecording();
    // The round Stop button's: stops only, whatever phase its task finds.
    Q_INVOKABLE void stopRecording();
    Q_INVOKABLE void togglePause();
    Q_INVOKABLE void dismissError();
    Q_INVOKABLE void openRecovery();
    Q_INVOKABLE void openMeeting(const QString& meetingID);
    Q_INVOKABLE void showLive();
    Q_INVOKABLE void openLibrary();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void quit();

    // Reads everything again; the panel does this each time it opens, so that "Today" is today's.
    void refresh();

signals:
    void floatingChanged();
    void stateChanged();
    void errorChanged();
    void rowsChanged();
    // The panel's window opens the library window, the settings window or quits through these.
    void openLibraryRequested();
    void openSettingsRequested();
    void quitRequested();

private:
    struct State {
        QString phase;
        bool isPaused = false;
        QString statusLine;
        QDateTime recordingStart;
        QDateTime pausedAt;
        QString captionsPill;
        bool captionsPillIsWarning = false;
        bool isChangingPause = false;
        bool isRemovingDownloadedModels = false;
        bool isImportingLibrary = false;
        bool operator==(const State&) const = default;
    };
    struct Rows {
        QVariantList processing;
        QVariantList recent;
        bool showsAppIcon = true;
        bool operator==(const Rows&) const = default;
    };

    void readState();
    void readError();
    void readRows();
    void followRecording();

    SessionController& session_;
    LibraryNavigator& navigator_;
    State state_;
    QString errorMessage_;
    QString errorRecoveryTitle_;
    Rows rows_;
    QObject* followedRecording_ = nullptr;
    QPointer<QObject> floating_;
};

} // namespace corvanel
