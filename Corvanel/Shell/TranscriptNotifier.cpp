#include "Corvanel/Shell/TranscriptNotifier.h"

#include "Corvanel/Library/LibraryNavigator.h"
#include "Corvanel/Shell/DockIcon.h"
#include "Corvanel/Shell/ShellTexts.h"
#include "CorvanelCore/Foundation/AppPaths.h"
#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelCore/Logging/FileLog.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <cmath>

namespace corvanel {

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
constexpr const char* settingKey = "notifiesTranscriptReady";
} // namespace

TranscriptNotifier::TranscriptNotifier(LibraryNavigator& navigator, UserDefaults& defaults, QDBusConnection sessionBus,
                                       QObject* parent)
    : QObject(parent), navigator_(navigator), defaults_(defaults), bus_(std::move(sessionBus)) {
    openLibrary = [] { DockIcon::activateApplication(); };
    isApplicationActive = [] {
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr &&
               QGuiApplication::applicationState() == Qt::ApplicationActive;
    };
    if (bus_.isConnected()) {
        // Given as a service name, each match only takes signals from the current owner of that name.
        bus_.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                     SLOT(actionInvoked(uint, QString)));
        bus_.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                     SLOT(notificationClosed(uint, uint)));
    }
    authorizationStatus();
}

bool TranscriptNotifier::notifiesTranscriptReady(const UserDefaults& defaults) {
    return defaults.boolean(settingKey).value_or(true);
}

std::string TranscriptNotifier::body(double duration) {
    if (std::isnan(duration) || !(duration >= 1))
        return "The transcript is ready";
    return "The transcript is ready · " + formattedDuration(duration);
}

void TranscriptNotifier::authorizationStatus(std::function<void(AuthorizationStatus)> done) {
    auto finish = [this, done = std::move(done)](AuthorizationStatus status) {
        bool changed = lastAuthorizationStatus_ != status;
        lastAuthorizationStatus_ = status;
        if (changed)
            emit lastAuthorizationStatusChanged();
        if (done)
            done(status);
    };
    if (!bus_.isConnected()) {
        QPointer<TranscriptNotifier> self(this);
        QMetaObject::invokeMethod(this, [self, finish] {
            if (self)
                finish(AuthorizationStatus::denied);
        }, Qt::QueuedConnection);
        return;
    }
    auto call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [finish](QDBusPendingCallWatcher* answered) {
        answered->deleteLater();
        QDBusPendingReply<QStringList> reply = *answered;
        finish(reply.isError() ? AuthorizationStatus::denied : AuthorizationStatus::authorized);
    });
}

void TranscriptNotifier::postTranscriptReady(const Meeting& meeting) {
    if (isApplicationActive && isApplicationActive())
        return;
    if (!notifiesTranscriptReady(defaults_))
        return;
    if (auto sending = sending_.find(meeting.id); sending != sending_.end()) {
        sending->second = meeting;
        return;
    }
    sending_[meeting.id] = std::nullopt;
    authorizationStatus([this, meeting](AuthorizationStatus status) {
        if (status == AuthorizationStatus::authorized) {
            send(meeting);
        } else {
            // No server to tell: nothing is posted and nothing is logged.
            sending_.erase(meeting.id);
        }
    });
}

void TranscriptNotifier::postRecordingStopped(const std::string& message) {
    QPointer<TranscriptNotifier> self(this);
    authorizationStatus([self, message](AuthorizationStatus status) {
        if (!self)
            return;
        if (status != AuthorizationStatus::authorized) {
            FileLog::write("notifications: no notification server to tell that the recording stopped");
            return;
        }
        QVariantMap hints{
            {QStringLiteral("desktop-entry"), QString::fromLatin1(AppPaths::bundleIdentifier.data())},
            {QStringLiteral("urgency"), QVariant::fromValue(uchar(2))},
        };
        auto call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
        call << QStringLiteral("Corvanel") << uint(0) << QString::fromLatin1(AppPaths::bundleIdentifier.data())
             << QStringLiteral("Recording stopped") << QString::fromStdString(message) << QStringList{} << hints
             << qint32(-1);
        auto* watcher = new QDBusPendingCallWatcher(self->bus_.asyncCall(call), self);
        connect(watcher, &QDBusPendingCallWatcher::finished, self.data(), [](QDBusPendingCallWatcher* answered) {
            answered->deleteLater();
            QDBusPendingReply<uint> reply = *answered;
            if (reply.isError())
                FileLog::write("notifications: could not post — " + reply.error().message().toStdString());
        });
    });
}

void TranscriptNotifier::send(const Meeting& meeting) {
    auto known = notificationByMeeting_.find(meeting.id);
    std::uint32_t replaces = known == notificationByMeeting_.end() ? 0 : known->second;
    QVariantMap hints{
        {QStringLiteral("desktop-entry"), QString::fromLatin1(AppPaths::bundleIdentifier.data())},
        {QStringLiteral("sound-name"), QStringLiteral("message-new-instant")},
    };
    auto call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    call << QStringLiteral("Corvanel") << replaces << QString::fromLatin1(AppPaths::bundleIdentifier.data())
         << QString::fromStdString(meeting.title) << QString::fromStdString(body(meeting.duration))
         << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << hints << qint32(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    UUID id = meeting.id;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, id, replaces](QDBusPendingCallWatcher* answered) {
        answered->deleteLater();
        QDBusPendingReply<uint> reply = *answered;
        if (reply.isError()) {
            FileLog::write("notifications: could not post — " + reply.error().message().toStdString());
        } else {
            if (replaces != 0)
                meetingByNotification_.erase(replaces);
            notificationByMeeting_[id] = reply.value();
            meetingByNotification_[reply.value()] = id;
        }
        auto newer = std::move(sending_[id]);
        sending_.erase(id);
        if (newer)
            postTranscriptReady(*newer);
    });
}

void TranscriptNotifier::actionInvoked(uint notificationID, const QString&) {
    // Every action of a notice of ours opens its meeting; other applications' notices are not ours to open.
    auto meeting = meetingByNotification_.find(notificationID);
    if (meeting == meetingByNotification_.end())
        return;
    std::string text = meeting->second.uuidString();
    QPointer<TranscriptNotifier> self(this);
    QMetaObject::invokeMethod(this, [self, text] {
        if (self)
            self->openMeeting(text);
    }, Qt::QueuedConnection);
}

void TranscriptNotifier::notificationClosed(uint notificationID, uint) {
    auto meeting = meetingByNotification_.find(notificationID);
    if (meeting == meetingByNotification_.end())
        return;
    notificationByMeeting_.erase(meeting->second);
    meetingByNotification_.erase(meeting);
}

void TranscriptNotifier::openMeeting(const std::optional<std::string>& meetingIDText) {
    if (meetingIDText) {
        if (auto id = UUID::parse(*meetingIDText)) {
            navigator_.setRequestedTime(std::nullopt);
            navigator_.setRequestedMeetingID(*id);
        }
    }
    if (openLibrary)
        openLibrary();
}

} // namespace corvanel
