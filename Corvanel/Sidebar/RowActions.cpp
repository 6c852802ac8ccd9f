/*
 * Carries out the choices made on the sidebar's meeting and issue rows. Ids arrive from QML as
 * text and go through parse(); one that does not parse ends the call with nothing done. Folders
 * are shown through the stored callback, new passes go to the session's queue, and a deletion is
 * only announced by signal.
 */
#include "Corvanel/Sidebar/RowActions.h"

#include "Corvanel/Session/SessionController.h"
#include "Corvanel/Shell/FileManagerReveal.h"
#include "CorvanelCore/Library/MeetingStore.h"

#include <QVariantMap>

namespace corvanel {

RowActions::RowActions(SessionController& session, Reveal reveal, QObject* parent)
    : QObject(parent), session_(session), reveal_(std::move(reveal)) {}

RowActions::RowActions(SessionController& session, QObject* parent)
    : RowActions(session, FileManagerReveal::showItems, parent) {}

std::optional<UUID> RowActions::parse(const QString& meetingID) { return UUID::parse(meetingID.toStdString()); }

QVariantList RowActions::issueItems(const std::vector<MeetingLibraryIssue>& issues) {
    QVariantList items;
    for (const auto& issue : issues) {
        QVariantMap item;
        item[QStringLiteral("folder")] = QString::fromStdString(issue.directoryURL().filename().string());
        // The size is passed along with the data, so the words need no terminating null.
        item[QStringLiteral("reason")] = QString::fromUtf8(MeetingLibraryIssue::text(issue.reason()).data(),
                                                           static_cast<qsizetype>(MeetingLibraryIssue::text(issue.reason()).size()));
        items.push_back(item);
    }
    return items;
}

bool RowActions::isBusy(const UUID& meeting) const {
    // Both tests are needed: a meeting being recorded counts as busy even when no pass is working
    // on it.
    return session_.passes().processingMeetingIDs().count(meeting) || session_.liveMeetingID() == meeting;
}

void RowActions::showInFiles(const QString& meetingID) {
    if (auto id = parse(meetingID))
        reveal_({session_.store().directory(*id)});
}

void RowActions::transcribeAgain(const QString& meetingID) {
    auto id = parse(meetingID);
    if (!id || isBusy(*id))
        return;
    session_.queuePass(*id, false);
}

void RowActions::requestDelete(const QString& meetingID) {
    auto id = parse(meetingID);
    if (!id || isBusy(*id))
        return;
    // The id is written out again from the parsed value, so listeners get one spelling whatever
    // the caller passed.
    emit deleteRequested(QString::fromStdString(id->uuidString()));
}

void RowActions::showIssuesInFiles() {
    std::vector<std::filesystem::path> folders;
    for (const auto& issue : session_.libraryIssues())
        folders.push_back(issue.directoryURL());
    if (!folders.empty())
        reveal_(folders);
}

} // namespace corvanel
