#include "Corvanel/CommandLine/AgentPrompt.h"
#include "Corvanel/CommandLine/ApplicationExecutable.h"
#include "Corvanel/CommandLine/CommandLineInstall.h"

#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvanel;
namespace fs = std::filesystem;

namespace {

// Every test gets its own home, command folder and log; ctest runs each test in a process of its own,
// so the environment changes stay with it.
class CommandLineInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = root.path() / "home";
        bin = root.path() / "bin";
        fs::create_directories(home);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_BIN_HOME", bin.c_str(), 1);
        ::setenv("PATH", ("/usr/bin:" + bin.string()).c_str(), 1);
        FileLog::configure(root.path() / "log");
    }

    std::string logText() {
        FileLog::flush();
        try {
            return AtomicFile::read(root.path() / "log" / "debug.log");
        } catch (...) {
            return {};
        }
    }

    static std::string read(const fs::path& path) { return AtomicFile::read(path); }

    test::TemporaryFolder root;
    fs::path home;
    fs::path bin;
};

std::size_t lineCount(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

} // namespace

TEST_F(CommandLineInstallTest, SkillTextHasItsFixedHeadAndTail) {
    EXPECT_EQ(std::string(CommandLineInstall::skillHead).size(), 400u);
    EXPECT_EQ(std::string(CommandLineInstall::skillTail).size(), 1440u);

    std::string text = CommandLineInstall::skillText() + "\n";
    EXPECT_EQ(lineCount(text), 28u);
    EXPECT_TRUE(text.ends_with("Developer.\n"));
    EXPECT_NE(text.find("\nRun it as: " + CommandLineInstall::quotedExecutablePath() + " <command>\n"),
              std::string::npos);

    CommandLineInstall::addCommand();
    EXPECT_NE(CommandLineInstall::skillText().find("\nRun it as: corvanel <command>\n"), std::string::npos);
}

TEST_F(CommandLineInstallTest, QuotingForTheShell) {
    EXPECT_EQ(CommandLineInstall::doubleQuoted(R"(/opt/a"b$c`d\e'f)"), R"("/opt/a\"b\$c\`d\\e'f")");
    EXPECT_EQ(CommandLineInstall::singleQuoted("/home/o'neil/bin/"), R"('/home/o'\''neil/bin/')");
    EXPECT_EQ(CommandLineInstall::commandLine(), "mkdir -p '" + bin.string() + "/' && ln -sfn " +
                                                     CommandLineInstall::quotedExecutablePath() + " '" +
                                                     bin.string() + "/corvanel'");

    // A copy installed under an awkward path keeps every special character escaped inside the quotes.
    const std::string quoted = R"("/opt/a\"b\$c\`d\\e/corvanel")";
    const std::string awkward = R"(/opt/a"b$c`d\e/corvanel)";
    EXPECT_EQ(CommandLineInstall::commandLine(awkward),
              "mkdir -p '" + bin.string() + "/' && ln -sfn " + quoted + " '" + bin.string() + "/corvanel'");
    std::string text = CommandLineInstall::skillText(CommandLineInstall::doubleQuoted(awkward));
    EXPECT_NE(text.find("\nRun it as: " + quoted + " <command>\n"), std::string::npos);
    EXPECT_EQ(lineCount(text + "\n"), 28u);
}

TEST_F(CommandLineInstallTest, CommandFolderFollowsXdgBinHome) {
    EXPECT_EQ(CommandLineInstall::commandLink(), bin / "corvanel");
    ::setenv("XDG_BIN_HOME", "relative/bin", 1);
    EXPECT_EQ(CommandLineInstall::commandLink(), home / ".local" / "bin" / "corvanel");
}

TEST_F(CommandLineInstallTest, AddingTheCommand) {
    // The folder is missing: it is made.
    EXPECT_FALSE(CommandLineInstall::isCommandInstalled());
    CommandLineInstall::addCommand();
    EXPECT_TRUE(CommandLineInstall::isCommandInstalled());

    // A link to another copy is replaced.
    fs::path link = bin / "corvanel";
    fs::remove(link);
    fs::create_symlink("/usr/bin/true", link);
    EXPECT_FALSE(CommandLineInstall::isCommandInstalled());
    CommandLineInstall::addCommand();
    EXPECT_TRUE(CommandLineInstall::isCommandInstalled());
    EXPECT_EQ(fs::read_symlink(link), CommandLineInstall::executablePath());

    // A regular file is kept and the failure carries the error's text.
    fs::remove(link);
    AtomicFile::write(link, "mine");
    try {
        CommandLineInstall::addCommand();
        FAIL() << "a regular file must not be replaced";
    } catch (const CommandLineInstall::Failure& failure) {
        EXPECT_EQ(failure.kind(), CommandLineInstall::Failure::Kind::failed);
        EXPECT_EQ(failure.message(), "File exists");
    }
    EXPECT_EQ(read(link), "mine");
}

TEST_F(CommandLineInstallTest, LinksAreResolvedOnBothSides) {
    fs::create_directories(bin);
    fs::path link = bin / "corvanel";
    fs::path executable = CommandLineInstall::executablePath();

    fs::create_symlink(fs::relative(executable, bin), link);
    EXPECT_TRUE(CommandLineInstall::isCommandInstalled());

    fs::remove(link);
    fs::path middle = root.path() / "middle";
    fs::create_symlink(executable, middle);
    fs::create_symlink(middle, link);
    EXPECT_TRUE(CommandLineInstall::isCommandInstalled());
}

TEST_F(CommandLineInstallTest, ALinkOffThePathIsNamedByItsFullPath) {
    ::setenv("PATH", "/usr/bin", 1);
    CommandLineInstall::addCommand();
    std::string quotedLink = "\"" + (bin / "corvanel").string() + "\"";
    EXPECT_EQ(CommandLineInstall::invocation(), quotedLink);
    EXPECT_NE(CommandLineInstall::skillText().find("Run it as: " + quotedLink + " <command>"), std::string::npos);
    EXPECT_NE(text(AgentPrompt::other).find("Run " + quotedLink + " skill"), std::string::npos);
}

TEST_F(CommandLineInstallTest, AddingBringsWrittenSkillsUpToDate) {
    CommandLineInstall::installSkill(AgentPrompt::codex);
    auto codex = *CommandLineInstall::skillPath(AgentPrompt::codex);
    EXPECT_EQ(codex, home / ".agents" / "skills" / "corvanel" / "SKILL.md");
    EXPECT_NE(read(codex).find(CommandLineInstall::quotedExecutablePath()), std::string::npos);

    CommandLineInstall::addCommand();
    EXPECT_EQ(read(codex), CommandLineInstall::skillText() + "\n");
    EXPECT_NE(read(codex).find("Run it as: corvanel <command>"), std::string::npos);
    EXPECT_FALSE(fs::exists(*CommandLineInstall::skillPath(AgentPrompt::claudeCode)));

    std::string log = logText();
    auto added = log.find("] command line: added " + (bin / "corvanel").string() + "\n");
    auto installedAgain = log.rfind("] command line: installed the skill for codex\n");
    ASSERT_NE(added, std::string::npos);
    ASSERT_NE(installedAgain, std::string::npos);
    EXPECT_LT(added, installedAgain);
}

TEST_F(CommandLineInstallTest, SkillStates) {
    using State = CommandLineInstall::SkillState;
    auto path = *CommandLineInstall::skillPath(AgentPrompt::claudeCode);
    EXPECT_EQ(path, home / ".claude" / "skills" / "corvanel" / "SKILL.md");
    EXPECT_EQ(CommandLineInstall::skillState(AgentPrompt::claudeCode), State::missing);

    CommandLineInstall::installSkill(AgentPrompt::claudeCode);
    EXPECT_EQ(CommandLineInstall::skillState(AgentPrompt::claudeCode), State::installed);

    struct Case {
        std::string contents;
        State state;
    } cases[] = {
        {CommandLineInstall::skillText() + "\n\n", State::outdated},
        {CommandLineInstall::skillText(), State::outdated},
        {"\xff\xfe not text", State::missing},
    };
    for (const auto& c : cases) {
        AtomicFile::write(path, c.contents);
        EXPECT_EQ(CommandLineInstall::skillState(AgentPrompt::claudeCode), c.state) << c.contents.size();
    }
    fs::remove(path);
    fs::create_directory(path);
    EXPECT_EQ(CommandLineInstall::skillState(AgentPrompt::claudeCode), State::missing);

    EXPECT_FALSE(CommandLineInstall::skillPath(AgentPrompt::other));
    EXPECT_EQ(CommandLineInstall::skillState(AgentPrompt::other), State::missing);
    EXPECT_NO_THROW(CommandLineInstall::installSkill(AgentPrompt::other));
}

TEST_F(CommandLineInstallTest, AccessMarker) {
    fs::path library = root.path() / "data" / "Corvanel" / "Library";
    EXPECT_NO_THROW(CommandLineInstall::setAccess(false, library));
    EXPECT_FALSE(fs::exists(library));
    EXPECT_FALSE(CommandLineInstall::isAccessOn(library));

    CommandLineInstall::setAccess(true, library);
    EXPECT_TRUE(CommandLineInstall::isAccessOn(library));
    struct stat folder, marker;
    ASSERT_EQ(::stat(library.c_str(), &folder), 0);
    ASSERT_EQ(::stat((library / ".command-line-access").c_str(), &marker), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(marker.st_mode & 0777, 0600u);
    EXPECT_EQ(marker.st_size, 0);

    CommandLineInstall::setAccess(false, library);
    EXPECT_FALSE(CommandLineInstall::isAccessOn(library));
}

TEST_F(CommandLineInstallTest, AgentPrompts) {
    const std::string opening =
        "Corvanel records and transcribes my meetings on this computer, and has a read-only command line for them.";
    const std::string quoted = CommandLineInstall::quotedExecutablePath();
    EXPECT_EQ(text(AgentPrompt::claudeCode),
              opening + " Set it up as a skill:\n\n1. Run: " + quoted +
                  " skill\n2. Save what it prints as ~/.claude/skills/corvanel/SKILL.md\n\n"
                  "Then use it whenever I ask about my meetings.");
    EXPECT_EQ(text(AgentPrompt::codex),
              opening + " Set it up as a skill:\n\n1. Run: " + quoted +
                  " skill\n2. Save what it prints as ~/.agents/skills/corvanel/SKILL.md\n\n"
                  "Then use it whenever I ask about my meetings.");
    EXPECT_EQ(text(AgentPrompt::other), opening + "\n\nRun " + quoted +
                                            " skill and follow what it prints. If you keep skills or rules, save "
                                            "it there. Then use it whenever I ask about my meetings.");
    for (AgentPrompt agent : allAgentPrompts) {
        EXPECT_EQ(agentPromptFromRawValue(rawValue(agent)), agent);
    }
    EXPECT_FALSE(agentPromptFromRawValue("Codex"));
}

namespace {

// The command line finds the application beside it, in a build and once installed, and the application
// finds the command line that users run; a file that is missing or cannot run is found as missing.
TEST(ApplicationExecutable, TheCommandLineAndTheApplicationFindEachOther) {
    namespace executable = application_executable;
    test::TemporaryFolder root;
    auto place = [&](const fs::path& relative, fs::perms mode = fs::perms::owner_all) {
        fs::create_directories((root.path() / relative).parent_path());
        std::ofstream(root.path() / relative) << "#!/bin/sh\n";
        fs::permissions(root.path() / relative, mode);
        return root.path() / relative;
    };
    const fs::path built = place("build/corvanel"), builtApplication = place("build/corvanel-app");
    EXPECT_EQ(executable::besideEntry(built), builtApplication);
    EXPECT_EQ(executable::entryFor(builtApplication), built);

    const fs::path installed = place("usr/bin/corvanel");
    const fs::path installedApplication = place("usr/libexec/corvanel/corvanel-app");
    EXPECT_EQ(executable::besideEntry(installed), installedApplication);
    EXPECT_EQ(executable::entryFor(installedApplication), installed);

    EXPECT_EQ(executable::besideEntry(place("alone/corvanel")), std::nullopt);
    const fs::path unrunnable = place("unrunnable/corvanel");
    place("unrunnable/corvanel-app", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(executable::besideEntry(unrunnable), std::nullopt);
    // Any other program, a test among them, is its own command line.
    EXPECT_EQ(executable::entryFor(place("build/corvanel_app_tests")), std::nullopt);
    EXPECT_EQ(executable::entryFor(place("orphan/corvanel-app")), std::nullopt);
}

} // namespace
