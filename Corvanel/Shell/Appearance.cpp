/*
 * Decides whether the application is drawn dark, from the user's stored choice and the desktop's
 * preference. The choice is read from the defaults whenever it is needed; the preference comes
 * over D-Bus from the settings portal, once by a call at the start and then by its change signal.
 * Both paths end in applyAppearance(), which combines the two and announces a change only when the
 * result differs.
 */
#include "Corvanel/Shell/Appearance.h"

#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelCore/Logging/FileLog.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace corvanel {

namespace {
constexpr const char* appearanceKey = "appearance";
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// The portal's Read wraps the value in a second variant; a D-Bus variant may arrive in either form.
QVariant unwrapped(QVariant value) {
    // Unwraps one level at a time, at most three, so that a deeply nested value can't keep the
    // loop going.
    for (int depth = 0; depth < 3 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}
} // namespace

// The views cover whole string literals, so a zero byte follows each; appearance() relies on that
// when it passes on data() alone.
std::string_view rawValue(AppAppearance appearance) {
    switch (appearance) {
    case AppAppearance::system: return "system";
    case AppAppearance::light: return "light";
    case AppAppearance::dark: return "dark";
    }
    return "system";
}

// A missing or unknown stored value reads as system.
AppAppearance storedAppearance(const UserDefaults& defaults) {
    auto stored = defaults.string(appearanceKey);
    if (stored == "light")
        return AppAppearance::light;
    if (stored == "dark")
        return AppAppearance::dark;
    return AppAppearance::system;
}

Appearance::Appearance(UserDefaults& defaults, QDBusConnection sessionBus, QObject* parent)
    : QObject(parent), defaults_(defaults), bus_(std::move(sessionBus)) {
    // Subscribing comes before the first read, so a change made between the two is not missed.
    // Without a bus the preference stays unset.
    if (bus_.isConnected()) {
        // Given as a service name, the match only takes signals whose sender owns that name.
        bus_.connect(portalService, portalPath, portalSettings, QStringLiteral("SettingChanged"), this,
                     SLOT(portalSettingChanged(QDBusMessage)));
        readColorScheme();
    }
    applyAppearance();
}

QString Appearance::appearance() const { return QString::fromLatin1(rawValue(storedAppearance(defaults_)).data()); }

// Any text but "light" and "dark" selects system. The signal depends on what the defaults hold
// afterwards, not on what was asked for.
void Appearance::setAppearance(const QString& raw) {
    AppAppearance chosen = AppAppearance::system;
    if (raw == QLatin1String("light"))
        chosen = AppAppearance::light;
    else if (raw == QLatin1String("dark"))
        chosen = AppAppearance::dark;
    AppAppearance before = storedAppearance(defaults_);
    try {
        defaults_.set(appearanceKey, JsonValue(std::string(rawValue(chosen))));
    } catch (const std::exception& error) {
        FileLog::write(std::string("app: could not keep the appearance — ") + error.what());
    }
    applyAppearance();
    if (storedAppearance(defaults_) != before)
        emit appearanceChanged();
}

void Appearance::applyAppearance() {
    applied_ = storedAppearance(defaults_);
    // An explicit choice overrides the desktop. With system chosen, the result is light until the
    // portal has answered.
    bool dark = applied_ == AppAppearance::dark ||
                (applied_ == AppAppearance::system && systemPrefersDark_.value_or(false));
    if (dark == isDark_)
        return;
    isDark_ = dark;
    emit isDarkChanged();
}

void Appearance::readColorScheme() {
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, portalSettings, QStringLiteral("Read"));
    read << appearanceGroup << colorSchemeKey;
    // The call doesn't block the constructor, and as a child of this object the watcher goes with
    // it if no answer has come.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *call;
        // No portal, or one without the key: the desktop states no preference.
        if (reply.isError())
            return;
        setSystemColorScheme(reply.argumentAt(0));
    });
}

void Appearance::portalSettingChanged(const QDBusMessage& change) {
    const QVariantList arguments = change.arguments();
    // The signal carries group, key and value, and is sent for other settings too.
    if (arguments.size() == 3 && arguments[0].toString() == appearanceGroup && arguments[1].toString() == colorSchemeKey)
        setSystemColorScheme(arguments[2]);
}

void Appearance::setSystemColorScheme(const QVariant& value) {
    QVariant scheme = unwrapped(value);
    bool ok = false;
    uint number = scheme.toUInt(&ok);
    // Only 1 counts as a wish for dark; any other number, or a value that isn't a number, gives
    // false.
    systemPrefersDark_ = ok && number == 1;
    applyAppearance();
}

} // namespace corvanel
