#include "Corvanel/CommandLine/CommandDispatcher.h"

#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvanel;

namespace {

// The built executable run as a user would run it, with a home and data folder of its own.
class CommandLineProcessTest : public ::testing::Test {
protected:
    test::TemporaryFolder root;

    struct Result {
        int status = -1;
        std::string out, err;
    };

    std::vector<std::string> environment(bool display) const {
        std::vector<std::string> variables{
            "HOME=" + (root.path() / "home").string(),
            "XDG_DATA_HOME=" + (root.path() / "data").string(),
            "XDG_RUNTIME_DIR=" + root.path().string(), // no session bus lives here
            "PATH=/usr/bin:/bin",
            "LC_ALL=C.UTF-8",
            "TZ=UTC",
        };
        if (display) variables.push_back("DISPLAY=:99");
        return variables;
    }

    [[noreturn]] void exec(const std::vector<std::string>& words, bool display) const {
        std::vector<std::string> variables = environment(display);
        std::vector<char*> argv{const_cast<char*>(CORVANEL_EXECUTABLE)};
        for (const auto& word : words) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
        ::execve(CORVANEL_EXECUTABLE, argv.data(), envp.data());
        ::_exit(127);
    }

    static int statusOf(pid_t pid) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Standard input from /dev/null, standard output and error into pipes: no terminal anywhere.
    Result run(const std::vector<std::string>& words, bool display = false) const {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_t pid = ::fork();
        if (pid == 0) {
            int devNull = ::open("/dev/null", O_RDONLY);
            ::dup2(devNull, 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            exec(words, display);
        }
        ::close(out[1]);
        ::close(err[1]);
        Result result;
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        std::string* into[2] = {&result.out, &result.err};
        int open = 2;
        while (open > 0) {
            if (::poll(fds, 2, 10'000) <= 0) break;
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
                char buffer[4096];
                ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    into[i]->append(buffer, static_cast<std::size_t>(n));
                } else {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        result.status = statusOf(pid);
        return result;
    }

    // Everything on a pseudo-terminal, as in a shell.
    Result runInTerminal(const std::vector<std::string>& words) const {
        int master = -1;
        pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) exec(words, true);
        Result result;
        for (;;) {
            char buffer[4096];
            ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0)
                result.out.append(buffer, static_cast<std::size_t>(n));
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break; // EIO once the child has closed the terminal
        }
        ::close(master);
        result.status = statusOf(pid);
        return result;
    }
};

const std::string hint = "Run “Corvanel help” to see every command.\n";

TEST_F(CommandLineProcessTest, WithoutWordsPrintsTheUsageFromATerminalOrWithoutADisplay) {
    Result terminal = runInTerminal({});
    EXPECT_EQ(terminal.status, 0);
    std::string usageOnTerminal;
    for (char c : usageText() + "\n") {
        if (c == '\n') usageOnTerminal += '\r'; // the terminal's line discipline
        usageOnTerminal += c;
    }
    EXPECT_EQ(terminal.out, usageOnTerminal);

    Result noDisplay = run({});
    EXPECT_EQ(noDisplay.status, 0);
    EXPECT_EQ(noDisplay.out, usageText() + "\n");
    EXPECT_EQ(noDisplay.err, "");

    // A desktop start: no terminal, a display. That is the application, not the usage.
    Result desktop = run({}, true);
    EXPECT_EQ(desktop.out, "");
}

TEST_F(CommandLineProcessTest, AnswersCommandsWithTheirStatuses) {
    const std::vector<std::tuple<std::vector<std::string>, int, std::string, std::string>> cases{
        {{"--help", "--bogus"}, 64, "", "There's no option --bogus.\n" + hint},
        {{"serch", "budget"}, 64, "", "There's no command “serch”.\n" + hint},
        {{"list"}, 77, "", "Command-line access is off. Turn it on in Corvanel → Settings → Developer.\n"},
        {{"version"}, 0, "Corvanel " + versionText() + "\n", ""},
    };
    for (const auto& [words, status, out, err] : cases) {
        Result result = run(words, true);
        EXPECT_EQ(result.status, status) << ::testing::PrintToString(words);
        EXPECT_EQ(result.out, out) << ::testing::PrintToString(words);
        EXPECT_EQ(result.err, err) << ::testing::PrintToString(words);
    }
    Result skill = run({"skill"});
    EXPECT_EQ(skill.status, 0);
    EXPECT_TRUE(skill.out.starts_with("---\n")) << skill.out.substr(0, 80);
    EXPECT_EQ(skill.err, "");
}

TEST_F(CommandLineProcessTest, AccessibilityProbeAnswersOnlyThroughItsStatus) {
    // No session bus in this environment, so no accessibility service: not enabled.
    Result probe = run({"search", "--accessibility-probe"}, true);
    EXPECT_EQ(probe.status, 1);
    EXPECT_EQ(probe.out, "");
    EXPECT_EQ(probe.err, "");
}

} // namespace
