#include "Corvanel/Shell/Relaunch.h"
#include "CorvanelCore/Tests/Search/LogCapture.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "Corvanel/Tests/QtTestApplication.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace corvanel;
using namespace std::chrono_literals;

namespace {

// A child that sleeps for `seconds` (or until it is stopped), reaped by a thread of its own so that it is
// gone, not a zombie, the moment it exits.
class SleepingChild {
public:
    explicit SleepingChild(const char* seconds) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl("/bin/sleep", "sleep", seconds, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        reaper_ = std::thread([this] {
            ::waitpid(pid_, nullptr, 0);
            exitedAt_ = std::chrono::steady_clock::now();
            exited_ = true;
        });
    }
    ~SleepingChild() {
        ::kill(pid_, SIGKILL);
        reaper_.join();
    }
    pid_t pid() const { return pid_; }
    std::chrono::steady_clock::time_point exitedAt() const { return exitedAt_; }
    bool exited() const { return exited_; }

private:
    pid_t pid_ = -1;
    std::thread reaper_;
    std::atomic<bool> exited_ = false;
    std::chrono::steady_clock::time_point exitedAt_;
};

std::chrono::milliseconds timeToWait(const Relaunch& relaunch, std::chrono::milliseconds limit) {
    auto start = std::chrono::steady_clock::now();
    relaunch.waitForOldInstance(limit);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

} // namespace

// The bounds below tell a wait that ends on its cue from one that runs to its limit, with room for a loaded
// machine, where a 50 ms check can come a second or more late.
TEST(Relaunch, WaitsForTheOldInstanceUntilItExitsOrTheLimitPasses) {
    {
        SleepingChild child("0.3");
        Relaunch relaunch({"--relaunched-from", std::to_string(child.pid()), "--reopen-settings"});
        timeToWait(relaunch, 60s);
        ASSERT_TRUE(child.exited());
        // Start-up goes on soon after the exit, not at the limit.
        EXPECT_LT(std::chrono::steady_clock::now() - child.exitedAt(), 20s);
    }
    {
        SleepingChild child("120");
        Relaunch relaunch({"--relaunched-from", "+" + std::to_string(child.pid())});
        auto waited = timeToWait(relaunch, 400ms);
        EXPECT_GE(waited, 400ms);
        // The limit given holds, not the default of ten seconds.
        EXPECT_LT(waited, Relaunch::defaultWaitLimit);
        EXPECT_FALSE(child.exited());
    }
    // A process that exists but may not be signalled counts as running (init, as seen by an ordinary user).
    if (::getuid() != 0) {
        Relaunch relaunch({"--relaunched-from", "1"});
        EXPECT_GE(timeToWait(relaunch, 200ms), 200ms);
    }
}

TEST(Relaunch, NoWaitWithoutAProcessNumber) {
    const std::vector<std::vector<std::string>> cases = {
        {}, {"--relaunched-from"}, {"--reopen-settings", "--relaunched-from"}, {"--relaunched-from", ""},
        {"--relaunched-from", "abc"}, {"--relaunched-from", "12x"}, {"--relaunched-from", "+-5"},
        {"--relaunched-from", " 5"}, {"--relaunched-from", "99999999999"},
        // Zero and negative numbers would ask about process groups, which includes this one.
        {"--relaunched-from", "0"}, {"--relaunched-from", "-1"},
    };
    for (const auto& words : cases) {
        Relaunch relaunch(words);
        EXPECT_LT(timeToWait(relaunch, 60s), 20s) << (words.size() > 1 ? words[1] : "(none)");
    }
    EXPECT_EQ(Relaunch({"--relaunched-from", "+42"}).relaunchedFrom(), 42);
    EXPECT_EQ(Relaunch({"--relaunched-from", "-7"}).relaunchedFrom(), -7);
}

TEST(Relaunch, ReopensTheSettingsOnce) {
    Relaunch relaunched({"--relaunched-from", "12", "--reopen-settings"});
    EXPECT_TRUE(relaunched.takeReopensSettings());
    EXPECT_FALSE(relaunched.takeReopensSettings());
    EXPECT_FALSE(relaunched.reopensSettings());
    Relaunch plain({"--open", "corvanel://x"});
    EXPECT_FALSE(plain.takeReopensSettings());
}

TEST(Relaunch, StartsTheExecutableDetachedWithTheRelaunchWordsThenQuits) {
    test::QtTestApplication app;
    test::TemporaryFolder folder;
    test::LogCapture log(folder.path());
    auto script = folder.path() / "corvanel";
    auto words = folder.path() / "words.txt";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << words.string() << ".part'\nmv '" << words.string() << ".part' '"
            << words.string() << "'\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);

    int terminated = 0;
    EXPECT_TRUE(Relaunch::relaunchForLanguage(script.string(), [&] { ++terminated; }));
    EXPECT_EQ(terminated, 1);
    ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return std::filesystem::exists(words); }));
    std::ifstream in(words);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "--relaunched-from\n" + std::to_string(::getpid()) + "\n--reopen-settings\n");
    EXPECT_TRUE(log.contains("app: relaunching for the interface's language"));

    // An executable that cannot start: one log line, and the application stays.
    EXPECT_FALSE(Relaunch::relaunchForLanguage((folder.path() / "missing").string(), [&] { ++terminated; }));
    EXPECT_EQ(terminated, 1);
    EXPECT_TRUE(log.contains("app: relaunch failed — "));
}
