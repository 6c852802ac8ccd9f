#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace corvanel {

// Whether the desktop asks for less motion: the settings portal's "enable-animations" of
// "org.gnome.desktop.interface", read once at start and again whenever the portal says it changed.
// False there means reduce. Without a portal, motion is not reduced. Main thread.
class Motion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool reduced READ reduced NOTIFY reducedChanged)

public:
    static constexpr const char* portalService = "org.freedesktop.portal.Desktop";
    static constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";
    static constexpr const char* animationsNamespace = "org.gnome.desktop.interface";
    static constexpr const char* animationsKey = "enable-animations";

    // On the session bus.
    explicit Motion(QObject* parent = nullptr);
    explicit Motion(QDBusConnection bus, QObject* parent = nullptr);

    bool reduced() const noexcept { return reduced_; }

signals:
    void reducedChanged();

public slots:
    // The portal's SettingChanged (namespace, key, value). Qt D-Bus cannot hand a variant argument of a
    // signal to a typed slot, so this takes the whole message.
    void settingChanged(const QDBusMessage& message);

private:
    void apply(const QVariant& enableAnimations);

    QDBusConnection bus_;
    bool reduced_ = false;
};

} // namespace corvanel
