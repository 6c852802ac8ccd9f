#include "Corvanel/CommandLine/CommandDispatcher.h"

#include "Corvanel/Tests/CommandLine/CorvanelProcess.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <gtest/gtest.h>

using namespace corvanel;

namespace {

// The built executable run as a user would run it, with a home and data folder of its own.
class CommandLineProcessTest : public ::testing::Test {
protected:
    test::TemporaryFolder root;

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

    using Result = test::ProcessResult;

    Result run(const std::vector<std::string>& words, bool display = false) const {
        return test::runCorvanel(words, environment(display));
    }
    Result runInTerminal(const std::vector<std::string>& words) const {
        return test::runCorvanelInTerminal(words, environment(true));
    }
};

const std::string helpHint = "Run “Corvanel help” to see every command.\n";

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
        {{"--help", "--bogus"}, 64, "", "There's no option --bogus.\n" + helpHint},
        {{"serch", "budget"}, 64, "", "There's no command “serch”.\n" + helpHint},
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
