#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "Corvanel/Shell/TranscriptNotifier.h"
#include <optional>
#endif

namespace corvanel {

class UserDefaults;

// The General pane's rows of the "transcript is ready" notice: the user's choice ("notifiesTranscriptReady",
// on unless stored off) and whether the desktop shows our notices at all, which is whether a notification
// server answers. The switch shows on only when both hold; the choice itself is kept as the user made it,
// so the notices come back by themselves when a server does.
//
// A desktop never asks for permission, so turning the switch on never asks anything either; with no server
// answering it opens the desktop's notification settings, where notices may have been turned off.
//
// Main thread. The status is read when the rows come on screen and whenever the application becomes
// active; the answers arrive through the event loop.
class NotificationSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings window")
    Q_PROPERTY(bool notifies READ notifies NOTIFY notifiesChanged)
    Q_PROPERTY(bool shownOn READ shownOn NOTIFY shownOnChanged)
    Q_PROPERTY(bool showsDeniedNote READ showsDeniedNote NOTIFY statusChanged)
    Q_PROPERTY(bool canOpenSystemSettings READ canOpenSystemSettings NOTIFY canOpenSystemSettingsChanged)

public:
    using Status = TranscriptNotifier::AuthorizationStatus;

    // Without a notifier (a test's window) the status stays unknown.
    NotificationSettings(UserDefaults& defaults, TranscriptNotifier* notifier, QObject* parent = nullptr);

    bool notifies() const;
    std::optional<Status> status() const noexcept { return status_; }
    // What the switch shows: the choice is on and a server answers.
    bool shownOn() const;
    bool showsDeniedNote() const { return status_ == Status::denied; }
    // Looked for on PATH when the rows are made and at every read of the status.
    bool canOpenSystemSettings() const noexcept { return canOpen_; }

    // The switch turned to `on`: stores it; turning it on while no server answers opens the desktop's
    // notification settings.
    Q_INVOKABLE void setNotifies(bool on);
    // Reads the status again; the rows call it as they come on screen.
    Q_INVOKABLE void appear();
    // The desktop's notification settings: the first of GNOME's and Plasma's found on PATH. Nothing
    // when neither is.
    Q_INVOKABLE void openSystemSettings();
    // The program and its arguments that open them, empty when none is installed.
    static QStringList systemSettingsCommand();

public slots:
    void applicationBecameActive();

signals:
    void notifiesChanged();
    void shownOnChanged();
    void statusChanged();
    void canOpenSystemSettingsChanged();

private:
    void readStatus();
    void setStatus(Status status);

    UserDefaults& defaults_;
    TranscriptNotifier* notifier_;
    std::optional<Status> status_;
    bool canOpen_ = false;
};

} // namespace corvanel
