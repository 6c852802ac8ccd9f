/*
 * Brings the session's state and the window's search and selection together for the sidebar's two
 * lists, its status line and its calendar. A signal from the session leads to read(), which copies
 * the state into a snapshot; setSnapshot() turns that into shared meetings and feeds the day list.
 * Selection and search changes go straight to update(), which gives both lists their common
 * inputs, works out the result sections and then derives the status and the calendar from them.
 * Meetings, listing and sections are reused while their sources stay the same, since the lists
 * tell changes by pointer. Without a session the model still shows what its setters give it.
 */
#include "Corvanel/Sidebar/SidebarModel.h"

#include "Corvanel/Library/LibraryWindowState.h"
#include "Corvanel/Session/PassQueue.h"
#include "Corvanel/Session/QtMainQueue.h"
#include "Corvanel/Session/RecordingPresses.h"
#include "Corvanel/Session/RecordingSession.h"
#include "Corvanel/Session/SessionController.h"
#include "Corvanel/Session/TogglePause.h"
#include "Corvanel/Shell/ShellTexts.h"
#include "CorvanelCore/Foundation/UserDefaults.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace corvanel {

namespace {

QDateTime dateTimeOrNull(const std::optional<Date>& date) {
    if (!date)
        return {};
    // Rounded to the nearest millisecond; pickDay() makes the way back.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(date->timeIntervalSince1970() * 1000.0)));
}

std::optional<UUID> parse(const QString& text) { return UUID::parse(text.toStdString()); }

} // namespace

SidebarModel::SidebarModel(QObject* parent) : QObject(parent) {
    // Settles the status and the calendar's state for an empty snapshot, so they are consistent
    // before anything is set.
    update();
}

SidebarModel::SidebarModel(SessionController& session, QObject* parent) : QObject(parent), session_(&session) {
    // Whichever signal fires, the whole state is read again, so no handler has to know which part
    // changed.
    auto read = [this] { this->read(); };
    for (auto signal : {&SessionController::phaseChanged, &SessionController::isPausedChanged,
                        &SessionController::effectiveRecordingStartChanged, &SessionController::meetingsChanged,
                        &SessionController::hasReadLibraryChanged, &SessionController::libraryIssuesChanged,
                        &SessionController::liveMeetingIDChanged, &SessionController::isRemovingDownloadedModelsChanged,
                        &SessionController::isImportingLibraryChanged})
        connect(&session, signal, this, read);
    // The connections move to the new recording before its state is read. This signal is therefore
    // kept out of the loop above.
    connect(&session, &SessionController::recordingChanged, this, [this] {
        followRecording();
        this->read();
    });
    connect(&session.passes(), &PassQueue::statusesChanged, this, read);
    connect(&session.passes(), &PassQueue::processingMeetingIDsChanged, this, read);
    // A recording may already be running when the model is made, and no signal would tell of it.
    followRecording();
    this->read();
}

SidebarModel::~SidebarModel() = default;

void SidebarModel::bindWindow(LibraryWindowState& window) {
    // The window's selection wins at binding. After that changes travel both ways, and the circle
    // ends because setSelection() returns at once when the value is the one it has.
    setSelection(window.selection());
    connect(&window, &LibraryWindowState::selectionChanged, this, [this, &window] { setSelection(window.selection()); });
    connect(this, &SidebarModel::selectionChanged, &window, [this, &window] { window.setSelection(selection_); });
    // The search the window runs is the one the lists show.
    resultList_.setMomentsWanted([window = QPointer<LibraryWindowState>(&window)](const std::vector<UUID>& meetings) {
        if (window)
            window->readMoments(meetings);
    });
    // One change of the search may send several of these signals. Each takes the whole state, and
    // setSearch() ignores a state equal to the last.
    auto follow = [this, &window] { setSearch(window.searchState()); };
    follow();
    for (auto changed : {&LibraryWindowState::searchTextChanged, &LibraryWindowState::scopesChanged,
                         &LibraryWindowState::searchResultsChanged, &LibraryWindowState::searchErrorChanged})
        connect(&window, changed, this, follow);
    // The window's "Go to Date…" counter: each change asks the calendar to open; its value at binding opens
    // nothing. The calendar shows while the sidebar's column does.
    connect(&window, &LibraryWindowState::calendarRequestChanged, this, &SidebarModel::requestCalendar);
    auto followColumns = [this, &window] {
        setShowsCalendar(window.columns() != LibraryWindowState::Columns::detailOnly);
    };
    followColumns();
    connect(&window, &LibraryWindowState::columnsChanged, this, followColumns);
}

void SidebarModel::followRecording() {
    // With no signal or slot named, this removes each connection from the old recording to this
    // model. Without it, an earlier recording would go on causing reads, and following the same
    // one twice would read twice for each signal.
    if (followedRecording_)
        disconnect(followedRecording_, nullptr, this, nullptr);
    RecordingSession* recording = session_->recording();
    followedRecording_ = recording;
    if (!recording)
        return;
    auto read = [this] { this->read(); };
    connect(recording, &RecordingSession::meetingChanged, this, read);
    connect(recording, &RecordingSession::pausedAtChanged, this, read);
    connect(recording, &RecordingSession::isChangingPauseChanged, this, read);
}

// Needs a session; it is reached only from the constructor that takes one and from the connections
// made there.
void SidebarModel::read() {
    SessionController& session = *session_;
    Snapshot snapshot;
    snapshot.phase = session.phase();
    snapshot.isPaused = session.isPaused();
    snapshot.recordingStart = session.effectiveRecordingStart();
    RecordingSession* recording = session.recording();
    // With no recording, the paused time and the changing flag keep the values of a fresh
    // snapshot, so nothing lingers from the last recording.
    if (recording) {
        snapshot.pausedAt = recording->pausedAt();
        snapshot.isChangingPause = recording->isChangingPause();
    }
    snapshot.isRemovingDownloadedModels = session.isRemovingDownloadedModels();
    snapshot.isImportingLibrary = session.isImportingLibrary();
    snapshot.meetings = session.meetings();
    snapshot.visible = session.visibleMeetings();
    snapshot.deleted = session.deletedMeetings();
    snapshot.liveMeetingID = session.liveMeetingID();
    snapshot.hasReadLibrary = session.hasReadLibrary();
    snapshot.libraryIssues = session.libraryIssues();
    snapshot.statuses = session.passes().statuses();
    snapshot.processingMeetingIDs = session.passes().processingMeetingIDs();
    const UserDefaults* defaults = session.services().defaults;
    // Icons show unless the setting is stored as false: missing defaults and a missing value both
    // count as true.
    snapshot.showsAppIcons = !defaults || defaults->boolean(showsMeetingAppIconsKey).value_or(true);
    setSnapshot(std::move(snapshot));
}

// Gives each meeting a shared pointer, reusing the one in `before` when the meeting is unchanged,
// so an unchanged library gives an equal vector. Lists in nearly the same order are walked side by
// side. With A, B, C before and A, C, D now, A matches at once, C is found through the positions
// and moves the walk past itself, and D gets a new pointer.
std::vector<std::shared_ptr<const Meeting>> SidebarModel::shared(const std::vector<Meeting>& meetings,
                                                                 const std::vector<std::shared_ptr<const Meeting>>& before,
                                                                 const std::optional<UUID>& leftOut) {
    std::vector<std::shared_ptr<const Meeting>> result;
    result.reserve(meetings.size());
    // Made at the first meeting out of step with `before`.
    std::unordered_map<UUID, std::size_t> positions;
    std::size_t next = 0; // where in `before` the walk expects the next meeting
    for (const Meeting& meeting : meetings) {
        // An empty `leftOut` equals no id, so nothing is skipped then.
        if (meeting.id == leftOut)
            continue;
        const std::shared_ptr<const Meeting>* earlier = nullptr;
        if (next < before.size() && before[next]->id == meeting.id) {
            earlier = &before[next++];
        } else {
            if (positions.empty()) {
                positions.reserve(before.size());
                for (std::size_t at = 0; at < before.size(); ++at)
                    positions.emplace(before[at]->id, at);
            }
            if (auto found = positions.find(meeting.id); found != positions.end()) {
                earlier = &before[found->second];
                // The walk picks up behind the meeting just found, so one inserted or removed
                // meeting costs a single lookup and not one for each that follows.
                next = found->second + 1;
            }
        }
        // The same id is not enough: a meeting whose contents changed gets a new pointer, which is
        // how the lists learn of the change.
        result.push_back(earlier && **earlier == meeting ? *earlier : std::make_shared<const Meeting>(meeting));
    }
    return result;
}

void SidebarModel::setSnapshot(Snapshot snapshot) {
    snapshot_ = std::move(snapshot);
    const auto& visible = snapshot_.visible;
    const auto& live = snapshot_.liveMeetingID;
    // The vectors compare pointer by pointer, which is enough because shared() keeps the pointers
    // of unchanged meetings. The revision tells update() that its listing is out of date.
    if (auto listed = shared(visible, sharedListed_, live); listed != sharedListed_) {
        sharedListed_ = std::move(listed);
        ++listedRevision_;
    }
    sharedDeleted_ = shared(snapshot_.deleted, sharedDeleted_);
    // The title is looked up in the full list, as the live meeting has been left out of the listed
    // ones.
    const auto title = MeetingRowState::liveTitle(snapshot_.meetings, snapshot_.liveMeetingID);
    liveTitle_ = title ? QString::fromStdString(*title) : QString();
    updateContext();
    dayList_.setInputs({sharedListed_, sharedDeleted_, snapshot_.libraryIssues, common()});
    update();
    emit liveChanged();
}

SidebarListModel::Common SidebarModel::common() const {
    SidebarListModel::Common common;
    common.selection = selection_;
    common.processingMeetingIDs = snapshot_.processingMeetingIDs;
    common.statuses = snapshot_.statuses;
    common.liveMeetingID = snapshot_.liveMeetingID;
    // Starting and finishing count as live too, so the live section stays until the session is
    // idle.
    common.liveShows = !(snapshot_.phase.kind == SessionState::Phase::Kind::idle);
    common.showsAppIcons = snapshot_.showsAppIcons;
    return common;
}

// Both lists follow the inputs; each model leaves its rows alone when its own inputs are as before, so a
// search typed leaves the day list untouched. The day list's meetings change only with a snapshot.
void SidebarModel::update() {
    updateContext();
    const auto shared = common();
    dayList_.setCommon(shared);

    // Remembered before the sections change, so that the signal below marks only the result list's
    // coming and going and not each new answer.
    const bool showed = sections_ != nullptr;
    if (search_.isActive && search_.results) {
        // The listing depends on the meetings alone and serves one search after another. When it
        // is replaced, the sections go too, even for the same results, because they were made from
        // the old listing.
        if (!listing_ || listingRevision_ != listedRevision_) {
            listing_ = std::make_shared<const LibraryListing>(sharedListed_);
            listingRevision_ = listedRevision_;
            sections_.reset();
        }
        // A change of selection or status arrives here with the same results, and keeping the
        // sections spares the result list a new answer.
        if (!sections_ || sections_->results != search_.results) {
            sections_ = std::make_shared<const LibrarySearchSections>(search_.results, *listing_);
        }
    } else {
        // This also covers an active search that has no results yet.
        sections_.reset();
    }
    if (sections_)
        resultList_.setInputs({sections_, search_.results->pendingMeetings, shared});
    else
        resultList_.clear();
    if (showed != (sections_ != nullptr))
        emit searchChanged();
    updateStatus();
    // Read only after both lists have their new rows, since the days come from the headings in
    // them.
    const bool enabled = !calendarDayList().empty();
    if (enabled != calendarEnabled_) {
        calendarEnabled_ = enabled;
        emit calendarEnabledChanged();
    }
}

// Runs with each update, so when no time has been set the lists notice a new day at the next
// change. Within one day setContext() returns early if nothing else differs.
void SidebarModel::updateContext() {
    const Date now = now_ ? *now_ : Date::now();
    dayList_.setContext(now, preferredChineseScript(), highlight_);
    resultList_.setContext(now, preferredChineseScript(), highlight_);
}

// An error comes before any result, and an active search hides the "empty" state. It has to run
// after the sections are settled, because they decide whether anything was found.
void SidebarModel::updateStatus() {
    QVariantMap status;
    QString kind;
    QString text;
    if (search_.isActive) {
        if (search_.error) {
            kind = QStringLiteral("unavailable");
            text = QString::fromStdString(*search_.error);
        } else if (sections_ && sections_->topHits.empty() && sections_->others.empty()) {
            // No hits while meetings are still pending is not a final answer: with 3 pending the
            // kind is "preparing", with none it is "noResults" and carries the searched text.
            if (search_.results->pendingMeetings > 0) {
                kind = QStringLiteral("preparing");
            } else {
                kind = QStringLiteral("noResults");
                text = QString::fromStdString(search_.results->query.text);
            }
        }
    } else if (snapshot_.hasReadLibrary && snapshot_.visible.empty() && snapshot_.deleted.empty() &&
               snapshot_.libraryIssues.empty() && (snapshot_.phase.kind == SessionState::Phase::Kind::idle)) {
        kind = QStringLiteral("empty");
    }
    status.insert(QStringLiteral("kind"), kind);
    status.insert(QStringLiteral("text"), text);
    if (status == status_)
        return;
    status_ = std::move(status);
    emit statusChanged();
}

void SidebarModel::setSelection(std::optional<LibrarySelection> selection) {
    if (selection == selection_)
        return;
    selection_ = selection;
    // The lists are brought up to date before the signal, so its receivers find the new selection
    // in the rows.
    update();
    emit selectionChanged();
}

QString SidebarModel::selectionText() const {
    if (!selection_)
        return {};
    if (selection_->isLive())
        return QStringLiteral("live");
    return QString::fromStdString(selection_->meetingID().uuidString());
}

// Text that is neither blank, "live" nor a readable id leaves the selection as it is.
void SidebarModel::setSelectionText(const QString& text) {
    if (text.isEmpty())
        setSelection(std::nullopt);
    else if (text == QLatin1String("live"))
        setSelection(LibrarySelection::live());
    else if (auto id = parse(text))
        setSelection(LibrarySelection::meeting(*id));
}

void SidebarModel::setSearch(LibrarySearchState search) {
    if (search == search_)
        return;
    search_ = std::move(search);
    update();
}

void SidebarModel::setHighlight(const QColor& color) {
    if (color == highlight_)
        return;
    highlight_ = color;
    // The colour is part of the context alone, so the lists redraw their rows in place and
    // update() is not needed.
    updateContext();
    emit highlightChanged();
}

void SidebarModel::setNow(Date now) {
    // Later updates use this time instead of the clock.
    now_ = now;
    updateContext();
}

QString SidebarModel::phase() const {
    switch (snapshot_.phase.kind) {
    case SessionState::Phase::Kind::recording: return QStringLiteral("recording");
    case SessionState::Phase::Kind::starting: return QStringLiteral("starting");
    case SessionState::Phase::Kind::finishing: return QStringLiteral("finishing");
    case SessionState::Phase::Kind::idle: break;
    }
    return QStringLiteral("idle");
}

QDateTime SidebarModel::recordingStart() const { return dateTimeOrNull(snapshot_.recordingStart); }
QDateTime SidebarModel::pausedAt() const { return dateTimeOrNull(snapshot_.pausedAt); }

// The history belongs to the session, or to this model when there is none, and never to the
// caller. The cast is needed because a const method hands out the model's own member for changing.
LevelHistory* SidebarModel::levelHistory() const {
    return session_ ? &session_->levelHistory() : const_cast<LevelHistory*>(&ownLevels_);
}

// Returns a copy, which stays usable after the next snapshot replaces the meetings.
std::optional<Meeting> SidebarModel::meeting(const QString& meetingID) const {
    const auto id = parse(meetingID);
    if (!id)
        return std::nullopt;
    for (const Meeting& meeting : snapshot_.meetings) {
        if (meeting.id == *id)
            return meeting;
    }
    return std::nullopt;
}

std::optional<Meeting> SidebarModel::deletable() const {
    if (!selection_ || selection_->isLive())
        return std::nullopt;
    const UUID& id = selection_->meetingID();
    // A meeting in the pass queue or being recorded cannot be deleted, even when it is selected by
    // its own id.
    if (snapshot_.processingMeetingIDs.contains(id) || snapshot_.liveMeetingID == id)
        return std::nullopt;
    // The selection may name a meeting the snapshot does not hold; then there is nothing to
    // delete.
    for (const Meeting& meeting : snapshot_.meetings) {
        if (meeting.id == id)
            return meeting;
    }
    return std::nullopt;
}

bool SidebarModel::deleteSelected() {
    const auto meeting = deletable();
    if (!meeting)
        return false;
    emit deleteRequested(QString::fromStdString(meeting->id.uuidString()));
    return true;
}

void SidebarModel::deleteNow(const QString& meetingID) {
    if (const auto found = meeting(meetingID))
        emit deleteRequested(QString::fromStdString(found->id.uuidString()));
}

void SidebarModel::restore(const QString& meetingID) {
    const auto found = meeting(meetingID);
    if (!found)
        return;
    // The request is announced with or without a session; only the change to the stored meeting
    // needs one.
    emit restoreRequested(meetingID);
    if (!session_)
        return;
    SessionController& session = *session_;
    const UUID id = found->id;
    // The task captures the session and a copy of the id, not this model, so it does not depend on
    // the sidebar still being there. An empty date takes the deletion mark away.
    session.tasks().start([&session, id](std::stop_token) { return session.setDeletedAt(id, std::nullopt); });
}

// Like the two methods below, it does nothing without a session and changes no state here: the
// outcome comes back through the signals that lead to read().
void SidebarModel::toggleRecording() {
    if (session_)
        session_->toggle();
}

void SidebarModel::stopRecording() {
    if (session_)
        pressStop(*session_);
}

void SidebarModel::togglePause() {
    if (!session_)
        return;
    startTogglePause(*session_);
}

void SidebarModel::setShowsCalendar(bool shows) {
    if (shows == showsCalendar_)
        return;
    showsCalendar_ = shows;
    emit showsCalendarChanged();
}

void SidebarModel::requestCalendar() {
    // A counter makes each request a new value, so asking twice in a row is noticed twice and
    // nothing has to be reset.
    ++calendarRequest_;
    emit calendarRequestChanged();
}

std::vector<Date> SidebarModel::calendarDayList() const {
    return showsResults() ? resultList_.days() : dayList_.days();
}

QVariantList SidebarModel::calendarDays() const {
    QVariantList days;
    for (const Date& day : calendarDayList())
        days.push_back(dateTimeOrNull(day));
    return days;
}

QVariant SidebarModel::calendarOpenAt() const {
    // Each list has its own record of the rows on screen, and the calendar opens by the one being
    // shown.
    const ListDays& days = showsResults() ? foundDays_ : allDays_;
    std::optional<Date> latest;
    // The record is kept by meeting id, so its order says nothing about dates and each entry has
    // to be compared. With 3 May and 5 May on screen the calendar opens at 5 May; with none, the
    // value is undefined.
    for (const auto& [id, day] : days.shown)
        latest = latest ? std::max(*latest, day) : day;
    return latest ? QVariant(dateTimeOrNull(latest)) : QVariant();
}

void SidebarModel::pickDay(const QVariant& day) {
    const QDateTime time = day.toDateTime();
    // Milliseconds go back to seconds, so a day beginning on a whole second returns as the same
    // instant: 86400000 gives 86400.0. A value that is no valid date is ignored.
    if (time.isValid())
        pick(Date::fromTimeIntervalSince1970(static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0));
}

void SidebarModel::pick(Date day) {
    // Asked once, so the stored jump and the signal are sure to mean the same list. The jump is
    // stored first because receivers of the signal may read it.
    const bool results = showsResults();
    (results ? foundJump_ : allJump_) = DayJump::to(day);
    emit jumpRequested(results);
}

// A queue set for tests comes before the session's. The model's own is made at the first call that
// finds neither, and kept, so later calls return the same one.
MainQueue& SidebarModel::mainQueue() {
    if (testQueue_)
        return *testQueue_;
    if (session_)
        return session_->mainQueue();
    if (!ownQueue_)
        ownQueue_ = std::make_unique<QtMainQueue>();
    return *ownQueue_;
}

} // namespace corvanel
