#include "Corvanel/Settings/CopyFeedback.h"
#include "Corvanel/Settings/DeveloperSettings.h"

#include "Corvanel/Tests/Session/ControllerHarness.h"
#include "CorvanelCore/Foundation/AtomicFile.h"

#include <QSignalSpy>

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using State = CommandLineInstall::SkillState;

// The pane over a real temporary library, with a home, a command folder and a PATH of the test's own;
// ctest runs each case in a process of its own, so the environment stays with it.
class DeveloperSettingsTest : public test::ControllerHarness {
protected:
    DeveloperSettingsTest() : ControllerHarness(Seams::plain) {
        fs::create_directories(home);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_BIN_HOME", bin.c_str(), 1);
        ::setenv("PATH", "/usr/bin:/bin", 1);
    }

    std::unique_ptr<DeveloperSettings> pane(bool canInstall = true) {
        return std::make_unique<DeveloperSettings>(*controller, mainQueue, canInstall);
    }
    fs::path marker() const { return store.rootDirectory() / CommandLineInstall::accessMarkerName; }
    fs::path link() const { return bin / "corvanel"; }
    static void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

    fs::path home = folder.path() / "home";
    fs::path bin = folder.path() / "bin";
};

TEST_F(DeveloperSettingsTest, TheToggleFollowsTheMarkerOnceThePaneIsOnScreen) {
    fs::create_directories(store.rootDirectory());
    write(marker(), "");
    auto developer = pane();
    // Until the pane has come on screen there is no library folder and the toggle does nothing.
    EXPECT_FALSE(developer->hasLibraryRoot());
    developer->setCommandLineAccess(false);
    EXPECT_TRUE(fs::exists(marker()));
    EXPECT_FALSE(developer->allowsCommandLine());

    developer->appear();
    EXPECT_TRUE(developer->hasLibraryRoot());
    EXPECT_TRUE(developer->allowsCommandLine());
    developer->setCommandLineAccess(false);
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_FALSE(developer->allowsCommandLine());

    // A marker that cannot be removed leaves the toggle on, and the log says why.
    fs::create_directories(marker() / "inside");
    developer->appear();
    EXPECT_TRUE(developer->allowsCommandLine());
    developer->setCommandLineAccess(false);
    EXPECT_TRUE(developer->allowsCommandLine());
    const auto lines = log.starting("settings: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("settings: command-line access couldn't be turned off — ")) << lines[0];
}

TEST_F(DeveloperSettingsTest, TurningAccessOnAddsTheCommandUnlessInstalledOrSandboxed) {
    struct Case {
        const char* name;
        bool canInstall;
        bool installedBefore;
        bool installedAfter;
        std::size_t addedLines;
    } cases[] = {
        {"not installed: added at once", true, false, true, 1},
        {"already installed: nothing more", true, true, true, 1},
        {"sandboxed: never added", false, false, false, 0},
    };
    for (const Case& c : cases) {
        fs::remove_all(bin);
        fs::remove(marker());
        test::LogLines lines;
        if (c.installedBefore)
            CommandLineInstall::addCommand();
        auto developer = pane(c.canInstall);
        developer->appear();
        developer->setCommandLineAccess(true);
        EXPECT_TRUE(developer->allowsCommandLine()) << c.name;
        EXPECT_TRUE(fs::exists(marker())) << c.name;
        // The command is added in a task of its own, after the toggle has changed.
        EXPECT_EQ(developer->commandInstalled(), c.installedBefore) << c.name;
        mainQueue.runDue();
        EXPECT_EQ(developer->commandInstalled(), c.installedAfter) << c.name;
        EXPECT_EQ(fs::is_symlink(link()), c.installedAfter) << c.name;
        EXPECT_EQ(lines.starting("command line: added ").size(), c.addedLines) << c.name;
        EXPECT_TRUE(developer->installError() == std::nullopt) << c.name;
    }
}

TEST_F(DeveloperSettingsTest, AFileInTheWayIsShownUntilTheNextAttempt) {
    write(link(), "not a link");
    auto developer = pane();
    developer->appear();
    developer->setCommandLineAccess(true);
    mainQueue.runDue();
    EXPECT_EQ(developer->installError(), "The corvanel command couldn’t be added: File exists");
    EXPECT_EQ(developer->installErrorText().toStdString(), *developer->installError());
    EXPECT_FALSE(developer->commandInstalled());
    // A failure is shown, not logged.
    EXPECT_TRUE(log.starting("settings: ").empty());

    fs::remove(link());
    QSignalSpy changes(developer.get(), &DeveloperSettings::installErrorChanged);
    developer->addCommand();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(developer->installError(), std::nullopt);
    EXPECT_TRUE(developer->commandInstalled());
}

TEST_F(DeveloperSettingsTest, SkillsGoFromInstallToUpdateToInstalled) {
    auto developer = pane();
    developer->appear();
    const std::map<AgentPrompt, State> missing{
        {AgentPrompt::claudeCode, State::missing}, {AgentPrompt::codex, State::missing}, {AgentPrompt::other, State::missing}};
    EXPECT_EQ(developer->skills(), missing);

    developer->installSkill(QStringLiteral("codex"));
    EXPECT_EQ(developer->skills().at(AgentPrompt::codex), State::installed);
    EXPECT_EQ(developer->skillsForViews().value("codex").toString(), "installed");

    // Edited by hand: outdated at the next read, installed again by Update.
    write(*CommandLineInstall::skillPath(AgentPrompt::codex), "my own notes\n");
    developer->refresh();
    EXPECT_EQ(developer->skills().at(AgentPrompt::codex), State::outdated);
    developer->installSkill(AgentPrompt::codex);
    EXPECT_EQ(developer->skills().at(AgentPrompt::codex), State::installed);

    // A skill that cannot be written is logged and leaves the row as it is on disk.
    write(home / ".claude", "a file where the folder goes");
    developer->installSkill(AgentPrompt::claudeCode);
    EXPECT_EQ(developer->skills().at(AgentPrompt::claudeCode), State::missing);
    const auto lines = log.starting("settings: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("settings: the skill for claudeCode couldn't be installed — ")) << lines[0];
}

TEST_F(DeveloperSettingsTest, TheCheatsAndPromptsCallTheCommandAsAShellWouldFindIt) {
    const std::string quotedLink = "\"" + link().string() + "\"";
    struct Case {
        const char* name;
        bool installed;
        bool binOnPath;
        std::string invocation;
    } cases[] = {
        {"not installed: this copy's path", false, false, CommandLineInstall::quotedExecutablePath()},
        {"installed off PATH: the link's full path", true, false, quotedLink},
        {"installed on PATH: the name", true, true, "corvanel"},
    };
    for (const Case& c : cases) {
        fs::remove_all(bin);
        ::setenv("PATH", c.binOnPath ? ("/usr/bin:" + bin.string()).c_str() : "/usr/bin:/bin", 1);
        if (c.installed)
            CommandLineInstall::addCommand();
        auto developer = pane();
        developer->appear();
        const QVariantList cheats = developer->cheats();
        ASSERT_EQ(cheats.size(), 6) << c.name;
        EXPECT_EQ(cheats[0].toMap().value("title").toString(), "Search what was said");
        EXPECT_EQ(cheats[0].toMap().value("command").toString().toStdString(), c.invocation + " search budget")
            << c.name;
        EXPECT_EQ(cheats[5].toMap().value("command").toString().toStdString(), c.invocation + " help") << c.name;
        EXPECT_NE(developer->prompts().value("other").toString().toStdString().find("Run " + c.invocation + " skill"),
                  std::string::npos)
            << c.name;
    }

    // The list changes with the command: added from the pane, the cheats follow.
    fs::remove_all(bin);
    ::setenv("PATH", "/usr/bin:/bin", 1);
    auto developer = pane();
    developer->appear();
    QSignalSpy changed(developer.get(), &DeveloperSettings::invocationChanged);
    developer->addCommand();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(developer->cheats()[2].toMap().value("command").toString().toStdString(), quotedLink + " list --since 7d");
}

TEST_F(DeveloperSettingsTest, CopiedShowsForAMomentThatASecondPressDoesNotExtend) {
    std::vector<QString> clipboard;
    CopyFeedback feedback(mainQueue, [&](const QString& text) { clipboard.push_back(text); });
    QSignalSpy changes(&feedback, &CopyFeedback::copiedChanged);

    feedback.copy(QStringLiteral("first"));
    EXPECT_TRUE(feedback.copied());
    mainQueue.advance(std::chrono::milliseconds(1000));
    feedback.copy(QStringLiteral("second"));
    EXPECT_TRUE(feedback.copied());
    mainQueue.advance(std::chrono::milliseconds(499));
    EXPECT_TRUE(feedback.copied());
    mainQueue.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(feedback.copied());
    EXPECT_EQ(clipboard, (std::vector<QString>{"first", "second"}));
    EXPECT_EQ(changes.count(), 2);

    // The next press starts a moment of its own.
    feedback.copy(QStringLiteral("third"));
    mainQueue.advance(std::chrono::milliseconds(1499));
    EXPECT_TRUE(feedback.copied());
    mainQueue.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(feedback.copied());
}

} // namespace
} // namespace corvanel
