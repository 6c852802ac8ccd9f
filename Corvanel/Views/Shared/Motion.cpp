#include "Corvanel/Views/Shared/Motion.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace corvanel {

namespace {

// The portal's Read answers a variant that holds the setting's own variant.
QVariant unwrapped(QVariant value) {
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

Motion::Motion(QObject* parent) : Motion(QDBusConnection::sessionBus(), parent) {}

Motion::Motion(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    if (!bus_.isConnected()) return;
    // Naming the portal's service makes the bus deliver only the portal's own signals.
    bus_.connect(portalService, portalPath, settingsInterface, "SettingChanged", this,
                 SLOT(settingChanged(QDBusMessage)));
    auto call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, "Read");
    call << QString(animationsNamespace) << QString(animationsKey);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *watcher;
        // No portal, or a desktop without the setting: motion stays as it is.
        if (reply.isError()) return;
        apply(unwrapped(QVariant::fromValue(reply.value())));
    });
}

void Motion::settingChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 3) return;
    if (arguments[0].toString() == QLatin1String(animationsNamespace) && arguments[1].toString() == QLatin1String(animationsKey))
        apply(unwrapped(arguments[2]));
}

void Motion::apply(const QVariant& enableAnimations) {
    if (enableAnimations.userType() != QMetaType::Bool) return;
    bool reduced = !enableAnimations.toBool();
    if (reduced == reduced_) return;
    reduced_ = reduced;
    emit reducedChanged();
}

} // namespace corvanel
