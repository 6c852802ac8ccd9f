#include "Corvanel/Panel/MenuBarModel.h"

#include "Corvanel/Library/LibraryNavigator.h"
#include "Corvanel/Library/MeetingAppIcons.h"
#include "Corvanel/Session/RecordingPresses.h"
#include "Corvanel/Session/SessionController.h"
#include "Corvanel/Session/TogglePause.h"
#include "Corvanel/Shell/DockIcon.h"
#include "Corvanel/Shell/ShellTexts.h"
#include "Platform/Text/LocalCalendar.h"

#include <cmath>

namespace corvanel {

namespace {

QDateTime dateTime(Date date) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(date.timeIntervalSince1970() * 1000.0)));
}

QString text(const std::string& value) { return QString::fromStdString(value); }

// The recent section shows the first four meetings that are not processing, or all of them when fewer.
constexpr std::size_t recentCount = 4;

} // namespace

MenuBarModel::MenuBarModel(SessionController& session, LibraryNavigator& navigator, QObject* parent)
    : QObject(parent), session_(session), navigator_(navigator) {
    auto state = [this] { readState(); };
    connect(&session_, &SessionController::phaseChanged, this, state);
    connect(&session_, &SessionController::isPausedChanged, this, state);
    connect(&session_, &SessionController::effectiveRecordingStartChanged, this, state);
    connect(&session_, &SessionController::isRemovingDownloadedModelsChanged, this, state);
    connect(&session_, &SessionController::isImportingLibraryChanged, this, state);
    connect(&session_, &SessionController::recordingChanged, this, [this] {
        followRecording();
        readState();
    });
    auto error = [this] { readError(); };
    connect(&session_, &SessionController::errorMessageChanged, this, error);
    connect(&session_, &SessionController::errorRecoveryChanged, this, error);
    auto rows = [this] { readRows(); };
    connect(&session_, &SessionController::meetingsChanged, this, rows);
    connect(&session_, &SessionController::phaseChanged, this, rows);
    connect(&session_.passes(), &PassQueue::statusesChanged, this, rows);
    connect(&session_.passes(), &PassQueue::processingMeetingIDsChanged, this, rows);
    followRecording();
    state_ = {};
    readState();
    readError();
    readRows();
}

LevelHistory* MenuBarModel::levelHistory() const { return &session_.levelHistory(); }

// --- Rules.

QString MenuBarModel::phaseName(const Phase& phase) {
    switch (phase.kind) {
    case Phase::Kind::recording:
        return QStringLiteral("recording");
    case Phase::Kind::idle:
        return QStringLiteral("idle");
    case Phase::Kind::starting:
        return QStringLiteral("starting");
    case Phase::Kind::finishing:
        return QStringLiteral("finishing");
    }
    return QStringLiteral("idle");
}

QString MenuBarModel::statusLine(const Phase& phase, bool paused, bool reconnecting) {
    switch (phase.kind) {
    case Phase::Kind::idle:
        return tr("Ready · Everything stays on this computer");
    case Phase::Kind::starting:
        return tr("Getting ready…");
    case Phase::Kind::recording:
        if (reconnecting)
            return tr("Reconnecting to the sound server…");
        return paused ? tr("Paused · Nothing is being recorded") : tr("Recording your mic and computer audio");
    case Phase::Kind::finishing:
        return tr("Saving your recording…");
    }
    return {};
}

QString MenuBarModel::captionsPill(std::optional<LiveCaptionState> state) {
    if (state == LiveCaptionState::preparing)
        return tr("Captions starting");
    if (state == LiveCaptionState::unavailable)
        return tr("Captions paused");
    return {};
}

std::vector<Meeting> MenuBarModel::processingSection(const std::vector<Meeting>& visible,
                                                     const std::set<UUID>& processing) {
    std::vector<Meeting> rows;
    for (const Meeting& meeting : visible)
        if (processing.count(meeting.id))
            rows.push_back(meeting);
    return rows;
}

std::vector<Meeting> MenuBarModel::recentSection(const std::vector<Meeting>& visible, const std::set<UUID>& processing) {
    std::vector<Meeting> rows;
    for (const Meeting& meeting : visible) {
        if (rows.size() == recentCount)
            break;
        if (!processing.count(meeting.id))
            rows.push_back(meeting);
    }
    return rows;
}

QString MenuBarModel::timeText(Date createdAt, const QDateTime& now, std::string_view localeID) {
    // Qt's own locale data write times their own way ("08:00:00" where the library says "8:00 AM"): the
    // panel takes the library's.
    const platform::LocalCalendar calendar;
    const double at = createdAt.timeIntervalSince1970();
    const QString time = text(calendar.formatSkeleton(at, "jmm", localeID));
    const QDateTime created = dateTime(createdAt).toLocalTime();
    const QDate today = now.toLocalTime().date();
    if (created.date() == today)
        return tr("Today ") + time;
    if (created.date() == today.addDays(-1))
        return tr("Yesterday ") + time;
    return text(calendar.formatSkeleton(at, "MMMd", localeID)) + QLatin1Char(' ') + time;
}

QString MenuBarModel::percentText(double fraction, const QLocale& locale) {
    return locale.toString(static_cast<qlonglong>(std::llround(fraction * 100))) + locale.percent();
}

QVariantMap MenuBarModel::processingRow(const Meeting& meeting, const ProcessingStatus* status, const QLocale& locale) {
    QVariantMap row;
    row[QStringLiteral("id")] = text(meeting.id.uuidString());
    row[QStringLiteral("title")] = text(meeting.title);
    row[QStringLiteral("hasStatus")] = status != nullptr;
    const bool hasFraction = status && status->fraction;
    row[QStringLiteral("fraction")] = hasFraction ? QVariant(*status->fraction) : QVariant();
    row[QStringLiteral("percentText")] = hasFraction ? percentText(*status->fraction, locale) : QString();
    row[QStringLiteral("stageTitle")] = status ? tr(status->stage.title().c_str()) : QString();
    return row;
}

QVariantMap MenuBarModel::recentRow(const Meeting& meeting, const QDateTime& now, std::string_view localeID) {
    QVariantMap row;
    row[QStringLiteral("id")] = text(meeting.id.uuidString());
    row[QStringLiteral("title")] = text(meeting.title);
    row[QStringLiteral("timeText")] = timeText(meeting.createdAt, now, localeID);
    row[QStringLiteral("durationText")] = meeting.duration >= 1 ? text(formattedDuration(meeting.duration)) : QString();
    row[QStringLiteral("notTranscribed")] = meeting.state != Meeting::State::enhanced;
    row[QStringLiteral("appName")] = meeting.origin && meeting.origin->name ? text(*meeting.origin->name) : QString();
    row[QStringLiteral("meeting")] = MeetingAppIcons::badgeMeeting(meeting);
    return row;
}

// --- Reading the controller.

void MenuBarModel::followRecording() {
    RecordingSession* recording = session_.recording();
    if (recording == followedRecording_)
        return;
    if (followedRecording_)
        disconnect(followedRecording_, nullptr, this, nullptr);
    followedRecording_ = recording;
    if (!recording)
        return;
    auto state = [this] { readState(); };
    connect(recording, &RecordingSession::pausedAtChanged, this, state);
    connect(recording, &RecordingSession::isChangingPauseChanged, this, state);
    connect(recording, &RecordingSession::isReconnectingChanged, this, state);
    connect(&recording->captions, &LiveCaptions::stateChanged, this, state);
    connect(recording, &QObject::destroyed, this, [this, recording] {
        if (followedRecording_ == recording)
            followedRecording_ = nullptr;
    });
}

void MenuBarModel::readState() {
    State state;
    const Phase& phase = session_.phase();
    state.phase = phaseName(phase);
    state.isPaused = session_.isPaused();
    RecordingSession* recording = session_.recording();
    state.statusLine = statusLine(phase, state.isPaused, recording && recording->isReconnecting());
    if (auto start = session_.effectiveRecordingStart())
        state.recordingStart = dateTime(*start);
    if (recording && recording->pausedAt())
        state.pausedAt = dateTime(*recording->pausedAt());
    const auto captions = recording ? std::optional(recording->captions.state()) : std::nullopt;
    state.captionsPill = captionsPill(captions);
    state.captionsPillIsWarning = captions == LiveCaptionState::unavailable;
    state.isChangingPause = recording && recording->isChangingPause();
    state.isRemovingDownloadedModels = session_.isRemovingDownloadedModels();
    state.isImportingLibrary = session_.isImportingLibrary();
    if (state == state_)
        return;
    state_ = std::move(state);
    emit stateChanged();
}

void MenuBarModel::readError() {
    QString message = session_.errorMessageText();
    QString recovery = session_.errorMessage() ? session_.errorRecoveryTitle() : QString();
    if (message == errorMessage_ && recovery == errorRecoveryTitle_)
        return;
    errorMessage_ = std::move(message);
    errorRecoveryTitle_ = std::move(recovery);
    emit errorChanged();
}

void MenuBarModel::readRows() {
    const std::set<UUID>& processing = session_.passes().processingMeetingIDs();
    // The sections take every processing meeting but only the first few others, so only those are
    // copied out of a library of any size.
    std::vector<Meeting> visible;
    std::size_t others = 0;
    for (const Meeting& meeting : session_.meetings()) {
        if (!SessionController::isVisible(meeting))
            continue;
        if (processing.count(meeting.id))
            visible.push_back(meeting);
        else if (others < recentCount) {
            visible.push_back(meeting);
            ++others;
        }
    }
    const auto& statuses = session_.passes().statuses();
    const QLocale locale;
    const QDateTime now = QDateTime::currentDateTime();
    Rows rows;
    for (const Meeting& meeting : processingSection(visible, processing)) {
        auto found = statuses.find(meeting.id);
        rows.processing.push_back(processingRow(meeting, found == statuses.end() ? nullptr : &found->second, locale));
    }
    for (const Meeting& meeting : recentSection(visible, processing))
        rows.recent.push_back(recentRow(meeting, now));
    const UserDefaults* defaults = session_.services().defaults;
    rows.showsAppIcon = !defaults || defaults->boolean(showsMeetingAppIconsKey).value_or(true);
    if (rows == rows_)
        return;
    rows_ = std::move(rows);
    emit rowsChanged();
}

void MenuBarModel::refresh() {
    readState();
    readError();
    readRows();
}

// --- Actions.

void MenuBarModel::toggleRecording() { session_.toggle(); }

void MenuBarModel::stopRecording() { pressStop(session_); }

void MenuBarModel::setFloating(QObject* floating) {
    if (floating == floating_)
        return;
    floating_ = floating;
    emit floatingChanged();
}

void MenuBarModel::togglePause() { startTogglePause(session_); }

void MenuBarModel::dismissError() { session_.showError(std::nullopt, std::nullopt); }

void MenuBarModel::openRecovery() {
    // A program that did not start leaves nothing to report here: the error goes either way.
    session_.openErrorRecovery();
    session_.showError(std::nullopt, std::nullopt);
}

void MenuBarModel::openMeeting(const QString& meetingID) {
    auto id = UUID::parse(meetingID.toStdString());
    if (!id)
        return;
    navigator_.setRequestedTime(std::nullopt);
    navigator_.setRequestedMeetingID(*id);
    DockIcon::keepShown(std::chrono::seconds(1));
    emit openLibraryRequested();
}

void MenuBarModel::showLive() { openLibrary(); }

void MenuBarModel::openLibrary() {
    DockIcon::keepShown(std::chrono::seconds(1));
    emit openLibraryRequested();
}

void MenuBarModel::openSettings() {
    DockIcon::keepShown(std::chrono::seconds(1));
    emit openSettingsRequested();
}

void MenuBarModel::quit() { emit quitRequested(); }

} // namespace corvanel
