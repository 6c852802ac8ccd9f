#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/Meeting.h"
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#endif

namespace corvanel {

class LibraryNavigator;
class UserDefaults;

// Tells the user that a meeting's transcript is ready, through the desktop's notification server
// (org.freedesktop.Notifications), unless the application is in front or the user turned the notice
// off; clicking the notice opens that meeting in the library window. One instance for the life of the
// process, made at start-up; it never asks for permission itself.
//
// The server has no request identifiers or user info: the notifier keeps which notice it posted for
// which meeting, so a second notice for a meeting replaces the first and a click finds its meeting. Only
// signals from the owner of the server's name are taken.
//
// Main thread. Every bus call is asynchronous: posting returns at once and finishes when the server
// answers, through the event loop.
class TranscriptNotifier final : public QObject {
    Q_OBJECT

public:
    // "Permission" on a Linux desktop: whether a notification server answers on the session bus.
    enum class AuthorizationStatus { authorized, denied };

    TranscriptNotifier(LibraryNavigator& navigator, UserDefaults& defaults, QDBusConnection sessionBus,
                       QObject* parent = nullptr);

    // Brings the library window up; starts as raising the application's windows. The menu-bar label
    // replaces it with its own.
    std::function<void()> openLibrary;
    // Whether the application is in front; starts as the GUI application's state being active.
    std::function<bool()> isApplicationActive;

    // "notifiesTranscriptReady": true unless stored as the Boolean false.
    static bool notifiesTranscriptReady(const UserDefaults& defaults);
    // "The transcript is ready · 5m 30s", or without the duration under 1 s (or when it is no number).
    static std::string body(double duration);

    // Empty until the server was first asked, then the latest answer.
    std::optional<AuthorizationStatus> lastAuthorizationStatus() const { return lastAuthorizationStatus_; }
    // Asks the server for its capabilities; `done` gets the answer on the main thread.
    void authorizationStatus(std::function<void(AuthorizationStatus)> done = {});

    // Posts the notice for a meeting whose transcript was just saved; returns at once.
    void postTranscriptReady(const Meeting& meeting);
    // Tells that a recording stopped by itself (a full disk, a device gone), in the words of the panel's
    // error row, for when the panel is not open to show them; whatever the transcript setting says.
    void postRecordingStopped(const std::string& message);
    // Opens the meeting the text names, or only the library when it names none.
    void openMeeting(const std::optional<std::string>& meetingIDText);

signals:
    void lastAuthorizationStatusChanged();

private slots:
    void actionInvoked(uint notificationID, const QString& actionKey);
    void notificationClosed(uint notificationID, uint reason);

private:
    void send(const Meeting& meeting);

    LibraryNavigator& navigator_;
    UserDefaults& defaults_;
    QDBusConnection bus_;
    std::optional<AuthorizationStatus> lastAuthorizationStatus_;
    // The server's id of the notice shown for each meeting, and back.
    std::map<UUID, std::uint32_t> notificationByMeeting_;
    std::map<std::uint32_t, UUID> meetingByNotification_;
    // A meeting whose notice is on its way to the server, with the newer notice to send after it, if any;
    // sending both at once would give the meeting two notices instead of a replacement.
    std::map<UUID, std::optional<Meeting>> sending_;
};

} // namespace corvanel
