#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Library/MeetingLibraryIssue.h"
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>
#endif

namespace corvanel {

class SessionController;

// What the sidebar's meeting rows and library issue row do when chosen: the row menu's "Show in Files"
// and "Transcribe Again", the issue row's reveal, and handing "Delete…" to whoever confirms deletions.
// The rows call it from QML with meeting ids in their text form.
//
// Main thread. Nothing waits for the store: a meeting's folder is computed from the library's root.
class RowActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The sidebar hands its rows the application's.")

public:
    // Shows items in the file manager (FileManagerReveal::showItems in the application).
    using Reveal = std::function<void(const std::vector<std::filesystem::path>&)>;

    RowActions(SessionController& session, Reveal reveal, QObject* parent = nullptr);
    // With the desktop's file manager.
    explicit RowActions(SessionController& session, QObject* parent = nullptr);

    // The issue row's items: {folder (the folder's name), reason (its words)}, in the library's order.
    static QVariantList issueItems(const std::vector<MeetingLibraryIssue>& issues);

    // Whether the queue is working on the meeting or it is being recorded.
    bool isBusy(const UUID& meeting) const;

    Q_INVOKABLE void showInFiles(const QString& meetingID);
    // A new request, not one resumed at launch; refused (as the menu disables it) while the meeting is busy.
    Q_INVOKABLE void transcribeAgain(const QString& meetingID);
    // Refused while the meeting is busy; otherwise asks for the deletion to be confirmed.
    Q_INVOKABLE void requestDelete(const QString& meetingID);
    // Every folder of the library's issues, selected in one window, in their order.
    Q_INVOKABLE void showIssuesInFiles();

signals:
    void deleteRequested(const QString& meetingID);

private:
    static std::optional<UUID> parse(const QString& meetingID);

    SessionController& session_;
    Reveal reveal_;
};

} // namespace corvanel
