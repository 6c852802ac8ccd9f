/*
 * Checks how a stored text becomes a light, dark or system choice, and how that choice and the
 * desktop's colour scheme together decide isDark(). A stub portal answers on a private session
 * bus, so the tests do not depend on the desktop they run on. Its answers and signals are
 * delivered while the Qt event loop runs, which is why the tests spin runUntil before they check.
 * The stub is served before Appearance is built, so that a first question already finds somebody
 * to answer it.
 */
#include "Corvanel/Shell/Appearance.h"
#include "Corvanel/Tests/PrivateDesktop.h"
#include "Corvanel/Tests/QtTestApplication.h"
#include "CorvanelCore/Foundation/UserDefaults.h"

#include <QDBusVirtualObject>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// The settings portal's colour scheme, served on the test's private bus.
class StubPortal final : public QDBusVirtualObject {
public:
    explicit StubPortal(QDBusConnection bus) : bus_(std::move(bus)) {}
    uint scheme = 0;

    bool serve() {
        // The object goes up before the name is claimed: whoever sees the name on the bus can
        // already reach the object. If the object cannot be registered, the name is not claimed
        // either.
        return bus_.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), this) &&
               bus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }

    void change(uint newScheme) {
        // Stored before the signal is sent, so a Read that follows the signal gives the same value
        // as the signal did.
        scheme = newScheme;
        auto signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                 QStringLiteral("org.freedesktop.portal.Settings"),
                                                 QStringLiteral("SettingChanged"));
        // The signal wraps the value in a single variant, unlike the reply to Read, which has two.
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(scheme));
        bus_.send(signal);
    }

    QString introspect(const QString&) const override { return {}; }

    // As the portal answers Read: the value inside a second variant.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Returning false leaves the message unhandled, and QtDBus then answers the caller with an
        // error. The arguments of Read are not looked at: whichever setting is asked for, the
        // answer is the scheme.
        if (message.member() != QLatin1String("Read"))
            return false;
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(scheme))))));
        return true;
    }

private:
    QDBusConnection bus_;
};

} // namespace

TEST(AppAppearance, ReadsOnlyTheExactRawValues) {
    TemporaryFolder folder;
    UserDefaults defaults(folder.path() / "defaults.json");
    EXPECT_EQ(storedAppearance(defaults), AppAppearance::system);
    const std::pair<JsonValue, AppAppearance> cases[] = {
        {"light", AppAppearance::light}, {"dark", AppAppearance::dark},   {"system", AppAppearance::system},
        {"Dark", AppAppearance::system}, {"LIGHT", AppAppearance::system}, {true, AppAppearance::system},
    };
    for (const auto& [stored, expected] : cases) {
        defaults.set("appearance", stored);
        EXPECT_EQ(storedAppearance(defaults), expected) << stored.dump();
    }
}

TEST(Appearance, FollowsTheChoiceAndForSystemThePortalsColourScheme) {
    QtTestApplication app;
    PrivateSessionBus bus;
    if (auto failure = bus.start())
        GTEST_SKIP() << *failure;
    // Locals are destroyed in reverse order, so the objects that use a connection go first, then
    // the connections, then the bus, and the application last.
    QtBusConnections connections(bus.address());
    StubPortal portal(connections.connect());
    portal.scheme = 1;
    ASSERT_TRUE(portal.serve());

    TemporaryFolder folder;
    UserDefaults defaults(folder.path() / "defaults.json");
    Appearance appearance(defaults, connections.connect());
    ASSERT_TRUE(QtTestApplication::runUntil([&] { return appearance.systemPrefersDark().has_value(); }));
    EXPECT_TRUE(appearance.isDark());
    // Created after the first answer has arrived, so the initial turn to dark is not counted among
    // the changes below.
    QSignalSpy darkChanges(&appearance, &Appearance::isDarkChanged);

    // The desktop switches to light, then to no preference (light), then back to dark.
    portal.change(2);
    ASSERT_TRUE(QtTestApplication::runUntil([&] { return !appearance.isDark(); }));
    // No wait is needed between these two, as the bus keeps one sender's signals in order.
    // Starting dark, 2 turns it light (first change), 0 is still light (no change) and 1 turns it
    // dark (second change): three signals from the portal, but a count of 2.
    portal.change(0);
    portal.change(1);
    ASSERT_TRUE(QtTestApplication::runUntil([&] { return appearance.isDark(); }));
    EXPECT_EQ(darkChanges.count(), 2);

    // A stored choice wins over the desktop; an unknown text counts as system.
    appearance.setAppearance(QStringLiteral("light"));
    EXPECT_FALSE(appearance.isDark());
    EXPECT_EQ(defaults.string("appearance"), "light");
    portal.change(1);
    // The condition never holds, so the loop runs for the full 100 ms and the signal has time to
    // arrive. Without this the next check would pass merely because nothing had been delivered
    // yet.
    QtTestApplication::runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(appearance.isDark());
    // Written straight into the defaults, past setAppearance, so applyAppearance has to read the
    // choice again. "Dark" is not the exact text and counts as system, and the portal last said 1,
    // hence dark.
    defaults.set("appearance", JsonValue("Dark"));
    appearance.applyAppearance();
    EXPECT_TRUE(appearance.isDark());
    appearance.setAppearance(QStringLiteral("dark"));
    EXPECT_TRUE(appearance.isDark());
    EXPECT_EQ(appearance.appearance(), QStringLiteral("dark"));
}

TEST(Appearance, WithoutAPortalTheSystemChoiceIsLight) {
    QtTestApplication app;
    PrivateSessionBus bus;
    if (auto failure = bus.start())
        GTEST_SKIP() << *failure;
    QtBusConnections connections(bus.address());
    TemporaryFolder folder;
    UserDefaults defaults(folder.path() / "defaults.json");
    Appearance appearance(defaults, connections.connect());
    // Gives an answer time to come, though nobody serves the portal here. The nullopt below tells
    // "no answer" from an answer of light; isDark() is false for both.
    QtTestApplication::runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(appearance.isDark());
    EXPECT_EQ(appearance.systemPrefersDark(), std::nullopt);
}

