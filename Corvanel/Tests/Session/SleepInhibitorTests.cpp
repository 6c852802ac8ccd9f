/*
 * Runs SleepInhibitor against stub D-Bus services on a private bus, so no real desktop is touched.
 * One stub hands out a pipe's write end and watches the read end to see when the last copy closes;
 * the other hands out cookies and notes those given back. The tests cover logind, the screen saver
 * as its fallback, neither of them, and answers that come after the end. Replies arrive only while
 * the Qt event loop turns, so a test waits with `runUntil` or `turn` before it checks them. The
 * last test puts the inhibitor under a real controller.
 */
#include "Corvanel/Session/SleepInhibitor.h"
#include "Corvanel/Tests/PrivateDesktop.h"
#include "Corvanel/Tests/QtTestApplication.h"
#include "Corvanel/Tests/Session/ControllerHarness.h"

#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace corvanel {
namespace {

using test::QtTestApplication;

// logind's Inhibit on the test's bus: every call gets the write end of a pipe of its own, whose read end
// the stub keeps, so the test sees when the caller has closed its last copy.
class StubLogin final : public QDBusVirtualObject {
public:
    explicit StubLogin(QDBusConnection bus) : bus_(std::move(bus)) {}
    ~StubLogin() override {
        for (int end : readEnds)
            ::close(end);
    }

    bool serve() {
        // The object is registered before the name, so a caller who finds the service on the bus
        // also finds the object behind it.
        return bus_.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), this) &&
               bus_.registerService(QStringLiteral("org.freedesktop.login1"));
    }
    // The inhibition of this call is still held by someone.
    bool isHeld(std::size_t call) const {
        pollfd watch{readEnds.at(call), POLLIN, 0};
        // Nothing is ever written to the pipe, so while a write end is open the poll reports no
        // event and returns 0. Once the last one closes, the read end reports a hang-up, which
        // poll tells of without being asked, and the result is 1. The zero timeout makes it a
        // look, not a wait.
        return ::poll(&watch, 1, 0) == 0;
    }

    std::vector<QStringList> calls;
    // Owned by the stub until its destructor closes them. The end at an index belongs to the call
    // at the same index, which is what `isHeld` relies on.
    std::vector<int> readEnds;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String("org.freedesktop.login1.Manager") ||
            message.member() != QLatin1String("Inhibit"))
            return false;
        QStringList arguments;
        for (const QVariant& argument : message.arguments())
            arguments << argument.toString();
        calls.push_back(arguments);
        int ends[2];
        // Close-on-exec keeps a child process started meanwhile from inheriting a write end, which
        // would make the inhibition look held after the caller had let go.
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        readEnds.push_back(ends[0]);
        // QDBusUnixFileDescriptor duplicates the descriptor it is given, so the stub's own write
        // end has to be closed after sending. Left open, it would keep `isHeld` true for good.
        connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))));
        ::close(ends[1]);
        return true;
    }

private:
    QDBusConnection bus_;
};

// The desktop's screen saver: cookies handed out and given back.
class StubScreenSaver final : public QDBusVirtualObject {
public:
    explicit StubScreenSaver(QDBusConnection bus) : bus_(std::move(bus)) {}

    bool serve() {
        return bus_.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), this) &&
               bus_.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
    }

    // Inhibit calls wait for `answer` while this is set.
    bool holdsAnswers = false;
    std::vector<QStringList> inhibits;
    std::vector<std::uint32_t> uninhibited;

    void answer() {
        // Each reply goes out on the connection its call came in on; clearing the list afterwards
        // keeps a second `answer` from sending it again.
        for (auto& [message, connection] : held_)
            connection.send(message);
        held_.clear();
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == QLatin1String("Inhibit")) {
            QStringList arguments;
            for (const QVariant& argument : message.arguments())
                arguments << argument.toString();
            inhibits.push_back(arguments);
            // The call has already been added to `inhibits`, so the first cookie is 40 + 1 = 41
            // and the second 42. Distinct cookies let a test tell which inhibition was given back.
            QDBusMessage reply = message.createReply(QVariant::fromValue(std::uint32_t(40 + inhibits.size())));
            // The call is noted either way; only the reply is held back, so a test can see that
            // the request has arrived and end the inhibition before its cookie comes.
            if (holdsAnswers)
                held_.emplace_back(reply, connection);
            else
                connection.send(reply);
            return true;
        }
        if (message.member() == QLatin1String("UnInhibit")) {
            uninhibited.push_back(message.arguments().value(0).toUInt());
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

private:
    QDBusConnection bus_;
    std::vector<std::pair<QDBusMessage, QDBusConnection>> held_;
};

// The inhibitor against stub services on a private bus of the test's own, which stands for both the
// system bus (logind) and the session bus (the screen saver).
class SleepInhibitorTest : public test::ControllerHarness {
protected:
    // Without a private bus the tests are skipped, not failed. The connections are made here
    // because the address is known only once the bus has started.
    void SetUp() override {
        if (auto failure = bus.start())
            GTEST_SKIP() << *failure;
        connections.emplace(bus.address());
    }
    void TearDown() override {
        // The controller goes first, as its services share the inhibitor. Both must go here, while
        // the bus and its connections still live: the base class outlives this class's members, so
        // a controller left to it would be destroyed after them.
        controller.reset();
        inhibitor.reset();
    }

    // Lets the bus's answers arrive.
    static void turn(std::chrono::milliseconds time = std::chrono::milliseconds(100)) {
        // The condition never holds, so the loop turns for the whole time. That suits checks that
        // something does not happen, where there is no event to wait for.
        QtTestApplication::runUntil([] { return false; }, time);
    }
    std::unique_ptr<SleepInhibitor> makeInhibitor() {
        return std::make_unique<SleepInhibitor>(connections->connect(), connections->connect());
    }

    // The order matters: members are destroyed from the last to the first, so the inhibitor goes
    // before the connections, these before the bus, and the application last.
    QtTestApplication app;
    test::PrivateSessionBus bus;
    std::optional<test::QtBusConnections> connections;
    std::shared_ptr<SleepInhibitor> inhibitor;
};

TEST_F(SleepInhibitorTest, HoldsLogindsDescriptorUntilTheEndAndClosesALateOne) {
    StubLogin login(connections->connect());
    ASSERT_TRUE(login.serve());
    std::unique_ptr<SleepInhibitor> sleep = makeInhibitor();

    sleep->begin("Recording a meeting");
    ASSERT_TRUE(QtTestApplication::runUntil([&] { return sleep->isHeld(); }));
    ASSERT_EQ(login.calls.size(), 1u);
    EXPECT_EQ(login.calls[0],
              (QStringList{"sleep:idle", "Corvanel", "Recording a meeting", "block"}));
    // Gives the reply message time to be destroyed, so that what still holds the pipe afterwards
    // is the inhibitor's own copy.
    turn();
    EXPECT_TRUE(login.isHeld(0)) << "the reply's own copy closes, ours stays";
    sleep->begin("again"); // already held: no second call
    turn();
    EXPECT_EQ(login.calls.size(), 1u);
    sleep->end();
    EXPECT_FALSE(sleep->isHeld());
    // No turn of the loop in between: `end` itself must have closed the descriptor.
    EXPECT_FALSE(login.isHeld(0));

    // Ended before logind answered: the descriptor is closed as soon as it arrives.
    sleep->begin("Recording a meeting");
    // The loop has not turned since `begin`, so the answer cannot have been handled yet. The call
    // still reaches logind, and its descriptor has to be closed on arrival, not kept for an
    // inhibition nobody wants.
    sleep->end();
    ASSERT_TRUE(QtTestApplication::runUntil([&] { return login.calls.size() == 2; }));
    ASSERT_TRUE(QtTestApplication::runUntil([&] { return !login.isHeld(1); }));
    EXPECT_FALSE(sleep->isHeld());
}

TEST_F(SleepInhibitorTest, WithoutLogindTheScreenSaverIsInhibitedAndWithNeitherTheLogTells) {
    StubScreenSaver screenSaver(connections->connect());
    ASSERT_TRUE(screenSaver.serve());
    std::unique_ptr<SleepInhibitor> sleep = makeInhibitor();

    // No logind stub is on this bus, so the request has to move on to the screen saver, which
    // takes just the name and the reason.
    sleep->begin("Transcribing a meeting");
    ASSERT_TRUE(QtTestApplication::runUntil([&] { return sleep->isHeld(); }));
    ASSERT_EQ(screenSaver.inhibits.size(), 1u);
    EXPECT_EQ(screenSaver.inhibits[0], (QStringList{"Corvanel", "Transcribing a meeting"}));
    sleep->end();
    EXPECT_FALSE(sleep->isHeld());
    ASSERT_TRUE(QtTestApplication::runUntil([&] { return !screenSaver.uninhibited.empty(); }));
    // 41 is the cookie of the first Inhibit call; giving back another number would leave the
    // inhibition standing.
    EXPECT_EQ(screenSaver.uninhibited, std::vector<std::uint32_t>{41});

    // A cookie that arrives after the end is given back at once.
    screenSaver.holdsAnswers = true;
    sleep->begin("Transcribing a meeting");
    // Waits for the call and not for `isHeld`, which cannot become true while the stub keeps its
    // answer back.
    ASSERT_TRUE(QtTestApplication::runUntil([&] { return screenSaver.inhibits.size() == 2; }));
    sleep->end();
    screenSaver.answer();
    ASSERT_TRUE(QtTestApplication::runUntil([&] { return screenSaver.uninhibited.size() == 2; }));
    EXPECT_EQ(screenSaver.uninhibited[1], 42u);
    EXPECT_FALSE(sleep->isHeld());
    // Falling back to the screen saver is no failure, so nothing may have been logged up to here.
    // This also makes sure that the line awaited below comes from the inhibitor that finds neither
    // service.
    EXPECT_TRUE(log.starting("power: could not").empty());

    // Neither service on the bus.
    test::PrivateSessionBus empty;
    ASSERT_EQ(empty.start(), std::nullopt);
    test::QtBusConnections nobody(empty.address());
    SleepInhibitor alone(nobody.connect(), nobody.connect());
    alone.begin("Recording a meeting");
    ASSERT_TRUE(QtTestApplication::runUntil([&] { return !log.starting("power: could not").empty(); }));
    EXPECT_FALSE(alone.isHeld());
}

TEST_F(SleepInhibitorTest, TheControllerHoldsItWhileRecordingOrWhileAPassWaits) {
    StubLogin login(connections->connect());
    ASSERT_TRUE(login.serve());
    inhibitor = makeInhibitor();
    SessionServices services = fakes.services(mainQueue, defaults, [this] { return clock; });
    // Only the power service is swapped for the real inhibitor; the fixture keeps a share of it,
    // so the test can ask it directly.
    services.power = inhibitor;
    controller = std::make_unique<SessionController>(store, std::move(services), true, true);
    defaults.set("didConfirmRecordingConsent", true);

    // The second round shows that a released inhibitor can be taken again, with one new call and
    // one new descriptor; `round` serves as the index of both.
    for (std::size_t round = 0; round < 2; ++round) {
        run([&] { return controller->toggleRecording(); });
        ASSERT_TRUE(controller->phase().isRecording());
        // Logind's answer comes through the Qt event loop, so the phase can already be recording
        // before the descriptor is there.
        ASSERT_TRUE(QtTestApplication::runUntil([&] { return inhibitor->isHeld(); }));
        ASSERT_EQ(login.calls.size(), round + 1);
        EXPECT_EQ(login.calls[round][0], "sleep:idle");
        EXPECT_EQ(login.calls[round][3], "block");
        const UUID recorded = *controller->liveMeetingID();
        run([&] { return controller->toggleRecording(); });
        // Idle, but its pass waits behind the launch hold: still awake, on the same descriptor.
        ASSERT_TRUE(controller->isIdle());
        // Time for a wrong release or a second Inhibit call to show itself before the two checks
        // below.
        turn();
        EXPECT_TRUE(login.isHeld(round));
        EXPECT_EQ(login.calls.size(), round + 1);
        controller->passes().stop(recorded);
        EXPECT_FALSE(login.isHeld(round));
    }
    const std::string awake = "power: the computer stays awake while recording or transcribing";
    const std::string asleep = "power: the computer may sleep again";
    // One pair for each round, and nothing in between: going from the recording to its waiting
    // pass writes no line, because the inhibition is never let go there.
    EXPECT_EQ(log.starting("power: "), (std::vector<std::string>{awake, asleep, awake, asleep}));
}

} // namespace
} // namespace corvanel
