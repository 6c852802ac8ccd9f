/*
 * Checks that items are shown through the file manager's D-Bus call when one answers, and that
 * otherwise the first item's folder is opened with xdg-open. Both ends are replaced: a stub
 * records the calls on a private bus, and a script placed first on PATH records what xdg-open was
 * given. Each test then waits for whichever record it expects. The two routes exclude each other,
 * so the first test also checks that the script was not run.
 */
#include "Corvanel/Shell/FileManagerReveal.h"
#include "Corvanel/Tests/PrivateDesktop.h"
#include "Corvanel/Tests/QtTestApplication.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace corvanel {
namespace {

using test::QtTestApplication;

// The file manager's ShowItems on the test's bus: what each call asked for.
class StubFileManager final : public QDBusVirtualObject {
public:
    explicit StubFileManager(QDBusConnection bus) : bus_(std::move(bus)) {}

    bool serve() {
        return bus_.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), this) &&
               bus_.registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }

    // Both lists grow by one entry per ShowItems call, so the same index in each belongs to the
    // same call.
    std::vector<QStringList> calls;
    std::vector<QString> startupIDs;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String("org.freedesktop.FileManager1") ||
            message.member() != QLatin1String("ShowItems"))
            return false;
        // value() gives an invalid variant for an argument that is not there, so a call with too
        // few arguments is recorded as empty instead of reading past the end.
        calls.push_back(message.arguments().value(0).toStringList());
        startupIDs.push_back(message.arguments().value(1).toString());
        // The reply tells the caller that the call succeeded. Left unanswered, it would end as an
        // error, which is the case where the folder is opened instead.
        connection.send(message.createReply());
        return true;
    }

private:
    QDBusConnection bus_;
};

// An xdg-open on PATH that writes its arguments, one a line, where the test reads them.
class RecordingOpener {
public:
    RecordingOpener() : previousPath_(qgetenv("PATH")) {
        auto script = folder_.path() / "xdg-open";
        // The script writes to "arguments.part" and then renames it. A rename within one folder
        // happens in one step, so a test that sees "arguments" finds it complete. The stream is
        // closed at the end of the statement, before the script can be run.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                              << (folder_.path() / "arguments.part").string() << "'\nmv '"
                              << (folder_.path() / "arguments.part").string() << "' '" << arguments().string()
                              << "'\n";
        ::chmod(script.c_str(), 0755);
        // The folder comes first, so its xdg-open is found before an installed one. The system
        // folders stay on PATH because the script itself needs mv.
        qputenv("PATH", QByteArray::fromStdString(folder_.path().string()) + ":/usr/bin:/bin");
    }
    // The destructor's body runs before the members are destroyed, so PATH is restored before the
    // folder it points to goes away.
    ~RecordingOpener() { qputenv("PATH", previousPath_); }

    std::filesystem::path arguments() const { return folder_.path() / "arguments"; }
    std::vector<std::string> recorded() const {
        std::ifstream in(arguments());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    test::TemporaryFolder folder_;
    QByteArray previousPath_;
};

class FileManagerRevealTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test's body from running, so the bodies can use
        // connections without checking that it holds a value.
        if (auto failure = bus.start())
            GTEST_SKIP() << *failure;
        connections.emplace(bus.address());
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // connections go before the bus and the application outlives both.
    QtTestApplication app;
    test::PrivateSessionBus bus;
    std::optional<test::QtBusConnections> connections;
};

TEST_F(FileManagerRevealTest, showsEveryItemInOneCallInTheirOrder) {
    StubFileManager manager(connections->connect());
    ASSERT_TRUE(manager.serve());
    RecordingOpener opener;
    FileManagerReveal reveal(connections->connect());

    // The names are deliberately out of alphabetical order, to show that nothing sorts them. The
    // last one needs escaping: an unescaped "#" would start a URL's fragment and cut the name to
    // "with space ".
    reveal.show({"/library/B.meeting", "/library/A.meeting", "/library/with space #1.meeting"});
    ASSERT_TRUE(QtTestApplication::runUntil([&] { return !manager.calls.empty(); }));
    // Nothing more arrives and the folder is not opened as well.
    QtTestApplication::runUntil([] { return false; }, std::chrono::milliseconds(300));

    // An assertion that ends the test, because the lines below index the first call.
    ASSERT_EQ(manager.calls.size(), 1u);
    EXPECT_EQ(manager.calls[0], (QStringList{QStringLiteral("file:///library/B.meeting"),
                                             QStringLiteral("file:///library/A.meeting"),
                                             QStringLiteral("file:///library/with%20space%20%231.meeting")}));
    EXPECT_EQ(manager.startupIDs[0], QString());
    EXPECT_FALSE(std::filesystem::exists(opener.arguments()));
}

TEST_F(FileManagerRevealTest, withoutAFileManagerOpensTheFirstItemsFolder) {
    RecordingOpener opener;
    FileManagerReveal reveal(connections->connect());

    // The slash at the end must not count as a level of its own: the folder of
    // "/library/B.meeting/" is "/library", not the meeting itself. The second item lies elsewhere
    // and its folder is not opened.
    reveal.show({"/library/B.meeting/", "/elsewhere/A.meeting"});
    ASSERT_TRUE(QtTestApplication::runUntil([&] { return std::filesystem::exists(opener.arguments()); }));
    EXPECT_EQ(opener.recorded(), std::vector<std::string>{"file:///library"});
}

TEST_F(FileManagerRevealTest, withoutABusOpensTheFolder) {
    RecordingOpener opener;
    // A QDBusConnection made from a name nobody registered is simply not connected, which stands
    // in for a session without a bus.
    FileManagerReveal reveal(QDBusConnection(QStringLiteral("never-connected")));

    // The item's name begins with a dash, but the opener receives the folder as a file URL, so no
    // argument can be taken for an option.
    reveal.show({"/library/-odd name.meeting"});
    ASSERT_TRUE(QtTestApplication::runUntil([&] { return std::filesystem::exists(opener.arguments()); }));
    EXPECT_EQ(opener.recorded(), std::vector<std::string>{"file:///library"});
}

} // namespace
} // namespace corvanel
