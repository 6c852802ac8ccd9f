/*
 * Turns the window's selection, its find request and the session's state into one Choice value,
 * which the QML properties read. Signals from the session and the window all lead to `update`,
 * which computes the whole Choice afresh and announces it only when it differs from the stored
 * one. `choose` is static and keeps nothing, so the same inputs give the same page. Beside that,
 * the column passes the user's actions on to the session, carries reading places between QML and
 * the window, and relays sync's download changes to the pages.
 */
#include "Corvanel/Library/LibraryDetail.h"

#include "Corvanel/Library/LibraryWindowState.h"
#include "Corvanel/Live/LiveHeaderModel.h"
#include "Corvanel/Session/RecordingPresses.h"
#include "Corvanel/Session/Services.h"
#include "Corvanel/Session/SessionController.h"
#include "Corvanel/Shell/MeetingActions.h"
#include "Corvanel/Live/LiveTranscriptModel.h"

#include <QPointer>
#include <QQmlEngine>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {

using Page = LibraryDetail::Page;
using Branch = LibraryDetail::Branch;

// The order of the tests matters: a library not yet read is blank before its meetings are counted,
// so it is not announced as empty. Folder issues count only when no meeting is visible; with one
// visible meeting and two unreadable folders the answer is still noSelection.
Page placeholder(const SessionController& session) {
    if (!session.hasReadLibrary())
        return Page::blank;
    // Meetings in Recently Deleted count neither for an empty library nor in the number shown.
    if (std::none_of(session.meetings().begin(), session.meetings().end(), SessionController::isVisible))
        return session.libraryIssues().empty() ? Page::emptyLibrary : Page::unreadableFolders;
    return Page::noSelection;
}

// Follows the recording's phase; once it is idle, a selection still on the live row gets a
// placeholder instead.
Page livePage(const SessionController& session) {
    switch (session.phase().kind) {
    case SessionController::Phase::Kind::starting:
        return Page::preparing;
    case SessionController::Phase::Kind::recording:
        return Page::liveRecording;
    case SessionController::Phase::Kind::finishing:
        return Page::saving;
    case SessionController::Phase::Kind::idle:
        break;
    }
    return placeholder(session);
}

} // namespace

LibraryDetail::LibraryDetail(LibraryWindowState& window, RevealFolders revealFolders, QObject* parent)
    : QObject(parent), window_(window), revealFolders_(std::move(revealFolders)) {
    SessionController& session = window.session();
    // These signals cover all that `choose` reads from the session. If it comes to read something
    // more, that needs its signal here too, or the column goes on showing the old choice until
    // another signal arrives.
    for (auto signal : {&SessionController::phaseChanged, &SessionController::liveMeetingIDChanged,
                        &SessionController::meetingsChanged, &SessionController::hasReadLibraryChanged,
                        &SessionController::libraryIssuesChanged, &SessionController::isRemovingDownloadedModelsChanged,
                        &SessionController::isImportingLibraryChanged})
        connect(&session, signal, this, &LibraryDetail::update);
    connect(&window, &LibraryWindowState::selectionChanged, this, &LibraryDetail::update);
    connect(&window, &LibraryWindowState::findRequestChanged, this, &LibraryDetail::update);
    // Set directly rather than through `update`, so the getters hold a real choice from the start
    // and `changed` is not emitted during construction.
    choice_ = choose(window.selection(), window.findRequest(), session);
    liveHeader_ = new LiveHeaderModel(session, this);
    // The pages read sync's running downloads and hear of each change through the column, which outlives them.
    sync_ = session.services().sync;
    if (sync_) {
        // The function holds its own share of the service, so a copy of it works without reaching
        // back into the column.
        pageServices.downloads = [sync = sync_] { return sync->downloads(); };
        sync_->setOnDownloadsChanged([self = QPointer<LibraryDetail>(this)] {
            if (self)
                emit self->downloadsChanged();
        });
    }
}

// The column may go as a child of its window, whose own part is gone by then: nothing here may reach it.
LibraryDetail::~LibraryDetail() {
    // Goes through the column's own share of the service, since asking `window_` for the session
    // here could touch a destroyed object.
    if (sync_)
        sync_->setOnDownloadsChanged({});
}

SessionController& LibraryDetail::session() const noexcept { return window_.session(); }

QObject* LibraryDetail::liveHeaderObject() const { return liveHeader_; }

// The tests run from the special to the general: no selection, the live row, the meeting being
// recorded, then a lookup by id. The recorded meeting has to come before the lookup, which could
// find it among the library's meetings and choose the meeting page.
LibraryDetail::Choice LibraryDetail::choose(const std::optional<LibrarySelection>& selection,
                                            const std::optional<MeetingFindRequest>& findRequest,
                                            const SessionController& session) {
    Choice choice;
    choice.canStartRecording = !session.isRemovingDownloadedModels() && !session.isImportingLibrary();
    if (!selection) {
        choice.branch = Branch::nothingSelected;
        choice.page = placeholder(session);
    } else if (selection->isLive()) {
        choice.branch = Branch::live;
        choice.page = livePage(session);
    } else if (session.liveMeetingID() == selection->meetingID()) {
        // The meeting being recorded opens as the recording, never as a meeting page.
        choice.branch = Branch::recordedMeeting;
        choice.page = livePage(session);
    } else {
        const auto& meetings = session.meetings();
        const auto found = std::find_if(meetings.begin(), meetings.end(),
                                        [&](const Meeting& meeting) { return meeting.id == selection->meetingID(); });
        if (found == meetings.end()) {
            choice.branch = Branch::missingMeeting;
            choice.page = placeholder(session);
        } else {
            choice.branch = Branch::meeting;
            choice.page = Page::meeting;
            choice.meeting = *found;
            if (findRequest && findRequest->meetingID == found->id)
                choice.findRequest = findRequest;
        }
    }
    // Counted for this page alone and 0 on the others, so that a meeting added elsewhere does not
    // by itself make the choice differ while, say, a meeting page is open. Of three meetings with
    // one in Recently Deleted, the count is 2.
    if (choice.page == Page::noSelection)
        choice.meetingCount = std::count_if(session.meetings().begin(), session.meetings().end(),
                                            SessionController::isVisible);
    return choice;
}

void LibraryDetail::update() {
    Choice now = choose(window_.selection(), window_.findRequest(), window_.session());
    if (now == choice_)
        return;
    // Stored before the signal, because its receivers read the new values through the getters.
    choice_ = std::move(now);
    emit changed();
}

QString LibraryDetail::pageName() const {
    switch (choice_.page) {
    case Page::blank: return QStringLiteral("blank");
    case Page::unreadableFolders: return QStringLiteral("unreadableFolders");
    case Page::emptyLibrary: return QStringLiteral("emptyLibrary");
    case Page::noSelection: return QStringLiteral("noSelection");
    case Page::preparing: return QStringLiteral("preparing");
    case Page::liveRecording: return QStringLiteral("liveRecording");
    case Page::saving: return QStringLiteral("saving");
    case Page::meeting: return QStringLiteral("meeting");
    }
    return {};
}

QString LibraryDetail::branchName() const {
    switch (choice_.branch) {
    case Branch::nothingSelected: return QStringLiteral("nothingSelected");
    case Branch::live: return QStringLiteral("live");
    case Branch::recordedMeeting: return QStringLiteral("recordedMeeting");
    case Branch::meeting: return QStringLiteral("meeting");
    case Branch::missingMeeting: return QStringLiteral("missingMeeting");
    }
    return {};
}

QString LibraryDetail::meetingIDText() const {
    return choice_.meeting ? QString::fromStdString(choice_.meeting->id.uuidString()) : QString();
}

QVariant LibraryDetail::findRequestValue() const { return toVariant(choice_.findRequest); }

void LibraryDetail::rememberPlace(const UUID& meetingID, std::optional<MeetingFindRequest> place) {
    auto& places = window_.places().places;
    if (place)
        places.insert_or_assign(meetingID, std::move(*place));
    else
        places.erase(meetingID);
}

// An id that does not parse is ignored. A place that does not convert counts as none, and so
// erases the one kept for that meeting.
void LibraryDetail::rememberPlace(const QString& meetingID, const QVariant& place) {
    if (const auto id = UUID::parse(meetingID.toStdString()))
        rememberPlace(*id, fromVariant(place));
}

void LibraryDetail::showIssueFolders() {
    std::vector<std::filesystem::path> folders;
    for (const MeetingLibraryIssue& issue : window_.session().libraryIssues())
        folders.push_back(issue.directoryURL());
    if (revealFolders_ && !folders.empty())
        revealFolders_(folders);
}

void LibraryDetail::startRecording() { pressStart(window_.session()); }

void LibraryDetail::cancelSetup() {
    SessionController& session = window_.session();
    // The task captures the session and not the column, so it does not depend on the column still
    // being there when it runs.
    session.tasks().start([&session](std::stop_token) { return session.cancelSetup(); });
}

double LibraryDetail::transcriptTextSize() const {
    const UserDefaults* defaults = window_.session().services().defaults;
    return defaults ? MeetingActions::textSize(*defaults) : MeetingActions::defaultTextSize;
}

QObject* LibraryDetail::makeLiveTranscript(QObject* page) const {
    auto* transcript = new LiveTranscriptModel(LiveTranscriptModel::Style::page, {}, page);
    transcript->followSession(window_.session());
    // QML may claim an object that an invokable returns and collect it; with C++ ownership the
    // transcript's life is left to the page.
    QQmlEngine::setObjectOwnership(transcript, QQmlEngine::CppOwnership);
    return transcript;
}

QVariant LibraryDetail::toVariant(const std::optional<MeetingFindRequest>& request) {
    if (!request)
        return {};
    QVariantMap map;
    map[QStringLiteral("meetingID")] = QString::fromStdString(request->meetingID.uuidString());
    map[QStringLiteral("query")] = QString::fromStdString(request->query);
    // The optional parts get a key only when set, so QML can tell an absent time from a time of 0.
    if (request->utteranceID)
        map[QStringLiteral("utteranceID")] = QString::fromStdString(request->utteranceID->uuidString());
    if (request->time)
        map[QStringLiteral("time")] = *request->time;
    if (request->link)
        map[QStringLiteral("link")] = QString::fromStdString(request->link->uuidString());
    return map;
}

std::optional<MeetingFindRequest> LibraryDetail::fromVariant(const QVariant& value) {
    const QVariantMap map = value.toMap();
    // Only the meeting's id is required: a value that is no map gives an empty map and ends here.
    const auto meetingID = UUID::parse(map.value(QStringLiteral("meetingID")).toString().toStdString());
    if (!meetingID)
        return std::nullopt;
    MeetingFindRequest request{*meetingID, map.value(QStringLiteral("query")).toString().toStdString(), std::nullopt,
                               std::nullopt, std::nullopt};
    // An id that does not parse leaves its field unset, and the rest of the request still stands.
    request.utteranceID = UUID::parse(map.value(QStringLiteral("utteranceID")).toString().toStdString());
    request.link = UUID::parse(map.value(QStringLiteral("link")).toString().toStdString());
    const QVariant time = map.value(QStringLiteral("time"));
    bool isNumber = false;
    const double seconds = time.toDouble(&isNumber);
    // The number "12.5" is taken even as text, while "abc", NaN and infinity leave the time unset.
    if (time.isValid() && isNumber && std::isfinite(seconds))
        request.time = seconds;
    return request;
}

} // namespace corvanel
