/*
 * Joins the user's wish for notifications with the permission the desktop gives, and offers the
 * way to the desktop's settings when that permission is denied. The wish is read from the defaults
 * each time, while the permission is cached in status_ and refreshed when the pane appears or the
 * application becomes active. The switch shows on only if both agree, so each path that alters one
 * of them compares shownOn() before and after and signals the difference.
 */
#include "Corvanel/Settings/NotificationSettings.h"

#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelCore/Logging/FileLog.h"

#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

namespace corvanel {

namespace {
constexpr const char* settingKey = "notifiesTranscriptReady";
} // namespace

NotificationSettings::NotificationSettings(UserDefaults& defaults, TranscriptNotifier* notifier, QObject* parent)
    : QObject(parent), defaults_(defaults), notifier_(notifier),
      status_(notifier != nullptr ? notifier->lastAuthorizationStatus() : std::nullopt),
      canOpen_(!systemSettingsCommand().isEmpty()) {
    // The cast gives null where there is no GUI application; the status is then refreshed only
    // through appear().
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationBecameActive();
        });
}

bool NotificationSettings::notifies() const { return TranscriptNotifier::notifiesTranscriptReady(defaults_); }

// An unknown status compares unequal to authorized, so the switch shows off until an answer has
// come.
bool NotificationSettings::shownOn() const { return notifies() && status_ == Status::authorized; }

void NotificationSettings::setNotifies(bool on) {
    const bool wasNotifying = notifies();
    const bool wasShownOn = shownOn();
    try {
        defaults_.set(settingKey, JsonValue(on));
    } catch (const std::exception& error) {
        FileLog::write(std::string("settings: could not keep the notification choice — ") + error.what());
    }
    // Compared with what is read back and not with `on`, so the signals follow the value in
    // effect.
    if (notifies() != wasNotifying)
        emit notifiesChanged();
    if (shownOn() != wasShownOn)
        emit shownOnChanged();
    // Turning it off asks nothing, and neither does turning it on before the status is known.
    if (on && status_ == Status::denied)
        openSystemSettings();
}

void NotificationSettings::appear() { readStatus(); }

void NotificationSettings::applicationBecameActive() { readStatus(); }

void NotificationSettings::readStatus() {
    const bool canOpen = !systemSettingsCommand().isEmpty();
    // Looked up afresh, so a settings program installed or removed while the application runs is
    // noticed.
    if (canOpen != canOpen_) {
        canOpen_ = canOpen;
        emit canOpenSystemSettingsChanged();
    }
    if (notifier_ == nullptr)
        return;
    // The QPointer turns null when this object is destroyed, so an answer that comes later is
    // dropped instead of reaching a dead object.
    QPointer<NotificationSettings> self(this);
    notifier_->authorizationStatus([self](Status status) {
        if (self)
            self->setStatus(status);
    });
}

void NotificationSettings::setStatus(Status status) {
    if (status_ == status)
        return;
    // Has to be taken before status_ is replaced, since shownOn() reads it. Going from unknown to
    // denied signals the status alone, as the switch was off and stays off.
    const bool wasShownOn = shownOn();
    status_ = status;
    emit statusChanged();
    if (shownOn() != wasShownOn)
        emit shownOnChanged();
}

QStringList NotificationSettings::systemSettingsCommand() {
    static const std::pair<const char*, const char*> candidates[] = {
        {"gnome-control-center", "notifications"},
        {"systemsettings", "kcm_notifications"},
    };
    // The first program found wins, so with both installed the GNOME one is used. An empty result
    // means that neither is there.
    for (const auto& [program, page] : candidates) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(program));
        if (!found.isEmpty())
            return {found, QString::fromLatin1(page)};
    }
    return {};
}

void NotificationSettings::openSystemSettings() {
    QStringList command = systemSettingsCommand();
    if (command.isEmpty())
        return;
    // Takes the program off the list, which leaves just the page name as its argument.
    const QString program = command.takeFirst();
    if (!QProcess::startDetached(program, command))
        FileLog::write("settings: the notification settings could not be opened — " + program.toStdString() +
                       " did not start");
}

} // namespace corvanel
