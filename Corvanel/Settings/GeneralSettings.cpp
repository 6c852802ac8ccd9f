#include "Corvanel/Settings/GeneralSettings.h"

#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelCore/Logging/FileLog.h"

#include <QGuiApplication>

namespace corvanel {

GeneralSettings::GeneralSettings(UserDefaults& defaults, LoginItem loginItem, TranscriptNotifier* notifier,
                                 QObject* parent)
    : QObject(parent), defaults_(defaults), loginItem_(std::move(loginItem)),
      notifications_(std::make_unique<NotificationSettings>(defaults, notifier)) {
    loginStatus_ = loginItem_.status();
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationBecameActive();
        });
}

GeneralSettings::~GeneralSettings() = default;

QString GeneralSettings::launchErrorText() const {
    return launchError_ ? QString::fromStdString(*launchError_) : QString();
}

bool GeneralSettings::showsMeetingAppIcons() const {
    return defaults_.boolean(showsMeetingAppIconsKey).value_or(true);
}

void GeneralSettings::setShowsMeetingAppIcons(bool shows) {
    if (shows == showsMeetingAppIcons())
        return;
    try {
        defaults_.set(showsMeetingAppIconsKey, JsonValue(shows));
    } catch (const std::exception& error) {
        FileLog::write(std::string("settings: could not keep the app icons choice — ") + error.what());
    }
    if (shows == showsMeetingAppIcons())
        emit showsMeetingAppIconsChanged();
}

void GeneralSettings::setOpensAtLogin(bool on) {
    setLaunchError(std::nullopt);
    try {
        if (on)
            loginItem_.registerItem();
        else
            loginItem_.unregisterItem();
    } catch (const LoginItemError& error) {
        setLaunchError(error.message());
    }
    readLoginStatus();
}

void GeneralSettings::applicationBecameActive() { readLoginStatus(); }

void GeneralSettings::readLoginStatus() {
    const LoginItem::Status status = loginItem_.status();
    if (status == loginStatus_)
        return;
    loginStatus_ = status;
    emit opensAtLoginChanged();
}

void GeneralSettings::setLaunchError(std::optional<std::string> error) {
    if (error == launchError_)
        return;
    launchError_ = std::move(error);
    emit launchErrorChanged();
}

} // namespace corvanel
