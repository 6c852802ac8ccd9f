/*
 * Runs a real message bus for each test and checks that Motion takes its reduced state from the
 * settings portal on it, first by asking and then by following change signals. The portal, the
 * application and a stranger each get their own connection, so the bus sees them as different
 * senders. Without a portal the state stays at its default. The moc include at the end is needed
 * because a Q_OBJECT class is defined in this source file.
 */
#include "Corvanel/Tests/QtTestApplication.h"
#include "Corvanel/Views/Shared/Motion.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>

#include <fstream>

namespace corvanel {
namespace {

// A bus daemon of the test's own, with nothing to activate, stopped by its own process when the test ends.
class PrivateBus {
public:
    // The bus counts as up once the daemon has printed its address. If it does not start, or
    // prints nothing within 5 s, the address stays empty and isUp() is false, which the tests
    // check first.
    PrivateBus() {
        auto config = folder_.path() / "bus.conf";
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the daemon reads it.
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>unix:path="
                              << (folder_.path() / "bus").string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n";
        // Without forking, the daemon stays the direct child of this QProcess, so the destructor
        // can stop it.
        daemon_.start("/usr/bin/dbus-daemon",
                      {"--nofork", "--print-address", QString::fromStdString("--config-file=" + config.string())});
        if (daemon_.waitForStarted() && daemon_.waitForReadyRead(5000))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    // The connections go first, then the daemon is asked to end and killed if it is still there
    // after 2 s. The last wait collects a killed process and returns at once for one that has
    // already finished.
    ~PrivateBus() {
        for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
        daemon_.terminate();
        if (!daemon_.waitForFinished(2000)) daemon_.kill();
        daemon_.waitForFinished(2000);
    }

    bool isUp() const { return !address_.isEmpty(); }
    // Qt keeps connections by name for the whole process, and both tests use "app". The names are
    // kept so that the destructor can release them; otherwise the second test would get the first
    // one's connection back.
    QDBusConnection connect(const QString& name) {
        names_.append(name);
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    // Declared first and so destroyed last: the configuration and the socket outlive the daemon
    // process.
    test::TemporaryFolder folder_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

// The desktop portal's settings as far as the animations setting goes; Read answers the portal's way, a
// variant inside a variant.
class FakeSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Looked up at each Read, so it must be set before Motion asks.
    bool animations = true;

public slots:
    QDBusVariant Read(const QString& group, const QString& key) {
        if (group == "org.gnome.desktop.interface" && key == "enable-animations")
            return QDBusVariant(QVariant::fromValue(QDBusVariant(animations)));
        // Other keys get a string, wrapped twice in the same way, and not an error.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QString("unknown"))));
    }

signals:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
};

// Builds the signal by hand with the portal's path and interface, so that any connection can send
// it and only the sender differs.
void emitChange(QDBusConnection& from, const QString& key, bool value) {
    auto signal = QDBusMessage::createSignal(Motion::portalPath, Motion::settingsInterface, "SettingChanged");
    signal << QString(Motion::animationsNamespace) << key << QVariant::fromValue(QDBusVariant(value));
    from.send(signal);
}

TEST(Motion, FollowsTheDesktopsAnimationsSettingFromThePortalOnly) {
    test::QtTestApplication application;
    PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    QDBusConnection portalBus = bus.connect("portal");
    FakeSettingsPortal portal;
    portal.animations = false;
    // The object is in place before the service name is taken, so whoever sees the name can
    // already call it. Exporting the signals makes a plain emit go out on the bus.
    ASSERT_TRUE(portalBus.registerObject(Motion::portalPath, &portal, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    ASSERT_TRUE(portalBus.registerService(Motion::portalService));

    Motion motion(bus.connect("app"));
    QSignalSpy changed(&motion, &Motion::reducedChanged);
    // The setting says whether animations are on, and reduced is its opposite: false on the portal
    // becomes true here.
    ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return motion.reduced(); }));

    emit portal.SettingChanged("org.gnome.desktop.interface", "enable-animations", QDBusVariant(true));
    ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return !motion.reduced(); }));

    // Another key, and the same signal sent by someone who is not the portal, change nothing: had the
    // stranger's been taken, the portal's next value would be a change too.
    emit portal.SettingChanged("org.gnome.desktop.interface", "gtk-theme", QDBusVariant(false));
    QDBusConnection stranger = bus.connect("stranger");
    emitChange(stranger, Motion::animationsKey, false);
    // A blocking call whose answer is not needed. The bus handles the messages of one connection
    // in order, so once it replies, the stranger's signal has been passed on ahead of the portal's
    // next ones.
    stranger.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId"));
    emit portal.SettingChanged("org.gnome.desktop.interface", "enable-animations", QDBusVariant(true));
    emit portal.SettingChanged("org.gnome.desktop.interface", "enable-animations", QDBusVariant(false));
    ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return motion.reduced(); }));
    // The three changes are to true, to false and to true again; the portal's repeated true adds
    // none. Had the stranger's false been accepted, there would be five.
    EXPECT_EQ(changed.count(), 3);
}

TEST(Motion, WithoutAPortalMotionStays) {
    test::QtTestApplication application;
    PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    Motion motion(bus.connect("app"));
    QSignalSpy changed(&motion, &Motion::reducedChanged);
    // A call to a name nobody owns fails at once on a bus without activation.
    test::QtTestApplication::runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(motion.reduced());
    EXPECT_EQ(changed.count(), 0);
}

} // namespace
} // namespace corvanel

#include "MotionTests.moc"
