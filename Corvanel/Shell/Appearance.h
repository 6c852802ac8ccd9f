#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <optional>
#include <string>
#include <string_view>
#endif

namespace corvanel {

class UserDefaults;

// The user's appearance choice, kept under "appearance" as "system", "light" or "dark". A missing value
// or any other text (also one that differs only in letter case) counts as system.
enum class AppAppearance { system, light, dark };

std::string_view rawValue(AppAppearance appearance);
AppAppearance storedAppearance(const UserDefaults& defaults);

// Whether the application draws dark or light, for the theme to bind to: the stored choice, and for
// "system" the desktop's colour scheme from the settings portal ("org.freedesktop.appearance"
// "color-scheme": 1 prefers dark; no preference, light or no portal is light), followed while it changes.
//
// Main thread. `isDark` notifies only when it changes; the portal's answers arrive later through the event
// loop.
class Appearance final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isDark READ isDark NOTIFY isDarkChanged)
    Q_PROPERTY(QString appearance READ appearance WRITE setAppearance NOTIFY appearanceChanged)

public:
    Appearance(UserDefaults& defaults, QDBusConnection sessionBus, QObject* parent = nullptr);

    bool isDark() const { return isDark_; }
    // The stored choice's raw value.
    QString appearance() const;
    // Stores the choice (an unknown text stores "system") and applies it.
    void setAppearance(const QString& raw);
    // Reads the stored choice again and applies it; start-up and the settings pane call it.
    Q_INVOKABLE void applyAppearance();

    // The desktop prefers dark, as last heard from the portal; none before it answered or without one.
    std::optional<bool> systemPrefersDark() const { return systemPrefersDark_; }

signals:
    void isDarkChanged();
    void appearanceChanged();

private slots:
    void portalSettingChanged(const QDBusMessage& change);

private:
    void readColorScheme();
    void setSystemColorScheme(const QVariant& value);

    UserDefaults& defaults_;
    QDBusConnection bus_;
    AppAppearance applied_ = AppAppearance::system;
    std::optional<bool> systemPrefersDark_;
    bool isDark_ = false;
};

} // namespace corvanel
