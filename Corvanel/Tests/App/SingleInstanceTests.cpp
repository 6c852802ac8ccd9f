/*
 * Runs a listening SingleInstance on the main thread and talks to its socket from other threads
 * and a forked process. The client waits for an answer that the main thread's event loop has to
 * give, so it runs apart while runUntil turns the loop, and its result is fetched afterwards. A
 * claim that returns primary comes before any send. Accepted messages collect in `received`; a
 * refusal shows as a missing answer and nothing added there.
 */
#include "Corvanel/App/SingleInstance.h"
#include "Corvanel/Tests/QtTestApplication.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"

#include <gtest/gtest.h>

#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvanel {
namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    // Sends from a thread of its own while the main thread turns the listener's event loop.
    bool send(const std::string& message) {
        auto sent = std::async(std::launch::async,
                               [path = instance.socketPath(), message] { return SingleInstance::handOver(path, message); });
        test::QtTestApplication::runUntil(
            [&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return sent.get();
    }

    // Writes raw bytes as a client that does not keep to the protocol would, and reads the answer.
    std::string sendRaw(const std::string& bytes) {
        auto answer = std::async(std::launch::async, [path = instance.socketPath(), bytes] {
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
            std::string got;
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                ssize_t ignored = ::write(fd, bytes.data(), bytes.size());
                (void)ignored;
                ::shutdown(fd, SHUT_WR);
                char buffer[64];
                ssize_t n;
                // Reads until the listener closes its end. With the writing side shut down above,
                // the listener can tell that no more is coming, even after bytes without a line
                // feed.
                while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
                    got.append(buffer, static_cast<std::size_t>(n));
            }
            ::close(fd);
            return got;
        });
        test::QtTestApplication::runUntil(
            [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return answer.get();
    }

    // The order matters, as members are built from the top and destroyed from the bottom: the
    // application and the folder have to be there before `instance` and outlast it.
    test::QtTestApplication application;
    test::LogLines log;
    test::TemporaryFolder folder;
    SingleInstance instance{folder.path()};
    std::vector<QString> received;
    QMetaObject::Connection listening = QObject::connect(
        &instance, &SingleInstance::messageReceived, [this](const QString& message) { received.push_back(message); });
};

TEST_F(SingleInstanceTest, TheFirstLaunchListensAndLaterOnesHandOverTheirLinkOrReopen) {
    ASSERT_EQ(instance.claim("reopen"), SingleInstance::Claim::primary);
    const std::string link = "corvanel://meeting/3F2A9C4E-7B1D-4E8A-9F6C-2D5B8E1A4C7F?t=12";
    EXPECT_TRUE(send(link));
    EXPECT_TRUE(send("reopen"));
    EXPECT_EQ(received, (std::vector<QString>{QString::fromStdString(link), "reopen"}));

    // A second claim from another thread, as a second process would make it, hands over and never listens.
    SingleInstance second(folder.path());
    // The claim waits for the first instance's answer, which this thread's loop has to give.
    auto claimed = std::async(std::launch::async, [&] { return second.claim("reopen"); });
    test::QtTestApplication::runUntil(
        [&] { return claimed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_EQ(claimed.get(), SingleInstance::Claim::handedOver);
    EXPECT_EQ(received.size(), 3u);
}

TEST_F(SingleInstanceTest, AnythingButOneLineIsDroppedUnanswered) {
    ASSERT_EQ(instance.claim("reopen"), SingleInstance::Claim::primary);
    // Each entry breaks the one-line form differently: two lines, a control character, 9000
    // letters, bytes that are not UTF-8, an empty line, and text whose line never ends.
    const std::vector<std::string> refused{"two\nlines\n", "tab\there\n", std::string(9000, 'a') + "\n",
                                           "\xff\xfe\n", "\n", "no line feed"};
    for (const std::string& bytes : refused)
        EXPECT_EQ(sendRaw(bytes), "") << bytes.substr(0, 20);
    EXPECT_TRUE(received.empty());
    // The same listener still answers a good line, so the empty answers above were refusals and
    // not a dead socket.
    EXPECT_EQ(sendRaw("reopen\n"), "ok\n");
    EXPECT_EQ(received.size(), 1u);
    // The sender refuses to send what the listener would drop.
    EXPECT_FALSE(SingleInstance::handOver(instance.socketPath(), "a\nb"));
}

TEST_F(SingleInstanceTest, ASocketLeftByAnEndedInstanceIsTakenOver) {
    {
        // Its destruction at the end of the block has to remove the socket file, for the bind
        // below fails on a path that exists.
        SingleInstance crashed(folder.path());
        ASSERT_EQ(crashed.claim("reopen"), SingleInstance::Claim::primary);
    }
    // The file stays as a crash would leave it; nothing answers on it.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", instance.socketPath().c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(instance.socketPath())));
    EXPECT_EQ(instance.claim("reopen"), SingleInstance::Claim::primary);
    EXPECT_TRUE(send("reopen"));
}

TEST_F(SingleInstanceTest, AProcessOfAnotherUserIsRefused) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";
    // Let the other user reach the socket, so that only the peer check stands in the way.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
    ASSERT_EQ(instance.claim("reopen"), SingleInstance::Claim::primary);
    std::filesystem::permissions(instance.socketPath(), std::filesystem::perms::all);
    const std::string path = instance.socketPath().string();
    pid_t child = ::fork();
    // The child leaves by _exit, so no test teardown runs twice. Its code tells how far it got: 2
    // no change of user, 3 no connection, 1 an answer came, 0 the connection ended without one.
    if (child == 0) {
        if (::setuid(65534) != 0)
            ::_exit(2);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(3);
        ssize_t ignored = ::write(fd, "reopen\n", 7);
        (void)ignored;
        char answer[8];
        ::_exit(::read(fd, answer, sizeof answer) > 0 ? 1 : 0);
    }
    int status = -1;
    // WNOHANG keeps the loop turning: the child's read ends only when the listener, in this
    // process, answers or drops the connection. Should the wait give up, status stays -1, whose
    // low seven bits are set, so WIFEXITED is false and the test fails.
    test::QtTestApplication::runUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(log.starting("app: refused a message"),
              std::vector<std::string>{"app: refused a message from a process of user 65534"});
}

} // namespace
} // namespace corvanel
