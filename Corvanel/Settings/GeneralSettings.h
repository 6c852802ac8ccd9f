#pragma once

#include "Corvanel/Settings/NotificationSettings.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "Corvanel/Shell/LoginItem.h"
#include <memory>
#include <optional>
#include <string>
#endif

namespace corvanel {

class TranscriptNotifier;
class UserDefaults;

// The General pane's own state: whether the application opens at login, with the last failure to change
// that, and the switch of the meeting applications' icons ("showsMeetingAppIcons", on unless stored off,
// which the panel and the library read where they show meetings). The notification rows have an object
// of their own.
//
// The login state is what the autostart folder holds, read when the pane is made, after every change of
// the switch and whenever the application becomes active (the user may have changed it in the desktop's
// startup settings meanwhile); the switch shows it, never what was asked for.
//
// Main thread; the autostart entry is a few bytes, written from the switch's handler.
class GeneralSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings window")
    Q_PROPERTY(bool opensAtLogin READ opensAtLogin NOTIFY opensAtLoginChanged)
    Q_PROPERTY(QString launchError READ launchErrorText NOTIFY launchErrorChanged)
    Q_PROPERTY(bool showsMeetingAppIcons READ showsMeetingAppIcons WRITE setShowsMeetingAppIcons NOTIFY
                   showsMeetingAppIconsChanged)
    Q_PROPERTY(corvanel::NotificationSettings* notifications READ notifications CONSTANT)

public:
    static constexpr const char* showsMeetingAppIconsKey = "showsMeetingAppIcons";

    GeneralSettings(UserDefaults& defaults, LoginItem loginItem, TranscriptNotifier* notifier,
                    QObject* parent = nullptr);
    ~GeneralSettings() override;

    LoginItem::Status loginStatus() const noexcept { return loginStatus_; }
    bool opensAtLogin() const noexcept { return loginStatus_ == LoginItem::Status::enabled; }
    const std::optional<std::string>& launchError() const noexcept { return launchError_; }
    QString launchErrorText() const;
    bool showsMeetingAppIcons() const;
    void setShowsMeetingAppIcons(bool shows);
    NotificationSettings* notifications() const noexcept { return notifications_.get(); }

    // The switch turned: adds or removes the autostart entry, keeps the failure if any, then shows what the
    // folder holds.
    Q_INVOKABLE void setOpensAtLogin(bool on);

public slots:
    void applicationBecameActive();

signals:
    void opensAtLoginChanged();
    void launchErrorChanged();
    void showsMeetingAppIconsChanged();

private:
    void readLoginStatus();
    void setLaunchError(std::optional<std::string> error);

    UserDefaults& defaults_;
    LoginItem loginItem_;
    LoginItem::Status loginStatus_ = LoginItem::Status::notRegistered;
    std::optional<std::string> launchError_;
    std::unique_ptr<NotificationSettings> notifications_;
};

} // namespace corvanel
