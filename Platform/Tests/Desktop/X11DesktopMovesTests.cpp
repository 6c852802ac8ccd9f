#include "Platform/Desktop/X11DesktopMoves.h"
#include "Platform/Tests/Desktop/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sys/wait.h>

namespace corvanel::platform {
namespace {

using namespace std::chrono_literals;

std::chrono::nanoseconds bootTimeNow() {
    timespec time{};
    ::clock_gettime(CLOCK_BOOTTIME, &time);
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

// The watch is the process's own and starts at its first use, on the display set then: the case without a
// display asks in a child process, so that the process's watch is left for the case under openbox.
TEST(X11DesktopMoves, WithoutADisplayNothingIsWatchedAndNoMoveIsEverSeen) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::unsetenv("DISPLAY");
        const bool quiet = !X11DesktopMoves::isWatching() && !X11DesktopMoves::lastMove();
        ::_exit(quiet ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Under openbox on a private X server, as a user's desktop switches workspaces.
class X11DesktopMovesUnderOpenbox : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access("/usr/bin/openbox", X_OK) != 0 || ::access("/usr/bin/xdotool", X_OK) != 0 ||
            ::access("/usr/bin/xprop", X_OK) != 0)
            GTEST_SKIP() << "openbox, xdotool or xprop is not installed (scripts/bootstrap installs them)";
        if (auto failure = display.start())
            GTEST_SKIP() << *failure;
        // Under load openbox has been seen to end at once by itself: then it is started again, once, and its
        // own words are kept for the failure's message.
        const std::string complaints = (home.path() / "openbox.log").string();
        auto startWindowManager = [&] {
            windowManager = test::spawnChild(
                {"/bin/sh", "-c", "exec /usr/bin/openbox --sm-disable 2>>'" + complaints + "'"},
                {"DISPLAY=" + display.display(), "HOME=" + home.path().string(), "PATH=/usr/bin:/bin"},
                std::nullopt);
        };
        startWindowManager();
        std::string ended;
        int starts = 1;
        // Openbox has set up the desktops once it names itself and the current desktop on the root window.
        test::waitUntilReady([&] {
            int status = 0;
            if (windowManager > 0 && ::waitpid(windowManager, &status, WNOHANG) == windowManager) {
                windowManager = -1; // reaped: its number may be another process's by now
                ended += " openbox ended with status " + std::to_string(WEXITSTATUS(status)) + ";";
                if (starts++ == 2)
                    return true; // ended twice: no use waiting
                startWindowManager();
            }
            const std::string root = x("xprop -root _NET_SUPPORTING_WM_CHECK _NET_CURRENT_DESKTOP");
            return windowManager > 0 && root.find("window id") != std::string::npos &&
                   root.find("_NET_CURRENT_DESKTOP(CARDINAL)") != std::string::npos;
        });
        const std::string root = x("xprop -root _NET_SUPPORTING_WM_CHECK");
        ASSERT_TRUE(windowManager > 0 && root.find("window id") != std::string::npos)
            << "openbox did not manage " << display.display() << ":" << ended
            << " it said: " << std::ifstream(complaints).rdbuf();
        ::setenv("DISPLAY", display.display().c_str(), 1);
    }
    void TearDown() override { test::stopChild(windowManager); }

    // What an X tool prints, run on the test's display (fixed words of the test, no outside input).
    std::string x(const std::string& command) const {
        std::string text;
        const std::string line = "DISPLAY=" + display.display() + " /usr/bin/" + command + " 2>/dev/null";
        if (FILE* pipe = ::popen(line.c_str(), "r")) {
            char buffer[512];
            while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
                text.append(buffer, got);
            ::pclose(pipe);
        }
        return text;
    }
    // Switches to `desktop`, as a pager does, and waits until the watch has seen a move since `after`. The
    // request is a message to the window manager, which a loaded openbox has been seen to drop: it is sent
    // again each second until the move is seen (asking for the desktop it is on changes nothing).
    std::optional<std::chrono::nanoseconds> switchTo(int desktop, std::chrono::nanoseconds after) {
        std::optional<std::chrono::nanoseconds> seen;
        int polls = 0;
        test::waitUntilReady([&] {
            if (polls++ % 50 == 0)
                x("xdotool set_desktop " + std::to_string(desktop));
            return (seen = X11DesktopMoves::lastMove()) && *seen >= after;
        });
        return seen;
    }

    test::TemporaryFolder home;
    test::VirtualDisplay display;
    pid_t windowManager = -1;
};

TEST_F(X11DesktopMovesUnderOpenbox, EachSwitchOfTheDesktopIsSeenAndDatedOnTheBootClock) {
    EXPECT_TRUE(X11DesktopMoves::isWatching());

    const auto before = bootTimeNow();
    const auto first = switchTo(1, before);
    ASSERT_TRUE(first && *first >= before) << "no move seen after switching to desktop 1";
    EXPECT_LE(*first, bootTimeNow());
    EXPECT_EQ(x("xdotool get_desktop"), "1\n");

    // Back again: a later move, not the first one kept.
    const auto between = bootTimeNow();
    const auto second = switchTo(0, between);
    ASSERT_TRUE(second && *second >= between) << "no move seen after switching back to desktop 0";
    EXPECT_GT(*second, *first);
    EXPECT_LE(*second, bootTimeNow());
}

} // namespace
} // namespace corvanel::platform
