#include "Corvanel/Settings/GeneralSettings.h"

#include "Corvanel/Tests/QtTestApplication.h"
#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace corvanel {
namespace {

namespace fs = std::filesystem;

// The pane over a configuration folder of the test's own, named by XDG_CONFIG_HOME as the desktop names it;
// ctest runs each case in a process of its own, so the environment stays with it.
class GeneralSettingsTest : public ::testing::Test {
protected:
    GeneralSettingsTest() { ::setenv("XDG_CONFIG_HOME", config.c_str(), 1); }

    std::unique_ptr<GeneralSettings> pane() {
        return std::make_unique<GeneralSettings>(defaults, LoginItem::standard(), nullptr);
    }
    fs::path entry() const { return config / "autostart" / "app.corvanel.Corvanel.desktop"; }

    test::QtTestApplication app;
    test::TemporaryFolder folder;
    fs::path config = folder.path() / "config";
    UserDefaults defaults{folder.path() / "defaults.json"};
};

TEST_F(GeneralSettingsTest, TheLoginSwitchShowsWhatTheAutostartFolderHolds) {
    auto general = pane();
    EXPECT_FALSE(general->opensAtLogin());
    QSignalSpy changes(general.get(), &GeneralSettings::opensAtLoginChanged);

    general->setOpensAtLogin(true);
    EXPECT_TRUE(general->opensAtLogin());
    EXPECT_TRUE(fs::exists(entry()));
    EXPECT_EQ(general->launchError(), std::nullopt);
    // A pane made later finds it on.
    EXPECT_TRUE(pane()->opensAtLogin());

    general->setOpensAtLogin(false);
    EXPECT_FALSE(general->opensAtLogin());
    EXPECT_FALSE(fs::exists(entry()));
    // Off when already off is no failure.
    general->setOpensAtLogin(false);
    EXPECT_EQ(general->launchError(), std::nullopt);
    EXPECT_EQ(changes.count(), 2);

    // The desktop's startup settings turn an entry off by hiding it; coming back to the application
    // shows that, and shows it on again once the entry is plain again.
    general->setOpensAtLogin(true);
    std::ofstream(entry(), std::ios::app) << "Hidden=true\n";
    EXPECT_TRUE(general->opensAtLogin());
    general->applicationBecameActive();
    EXPECT_FALSE(general->opensAtLogin());
    general->setOpensAtLogin(true);
    EXPECT_TRUE(general->opensAtLogin());
    fs::remove(entry());
    general->applicationBecameActive();
    EXPECT_FALSE(general->opensAtLogin());
}

TEST_F(GeneralSettingsTest, AFolderThatCannotBeWrittenLeavesTheSwitchOffAndSaysWhy) {
    struct Case {
        const char* name;
        void (*block)(const fs::path& autostart);
        void (*unblock)(const fs::path& autostart);
        bool needsNonRoot;
    } cases[] = {
        {"a file where the folder goes", [](const fs::path& at) { std::ofstream(at) << "x"; },
         [](const fs::path& at) { fs::remove(at); }, false},
        {"a read-only folder",
         [](const fs::path& at) {
             fs::create_directories(at);
             fs::permissions(at, fs::perms::owner_read | fs::perms::owner_exec);
         },
         [](const fs::path& at) { fs::permissions(at, fs::perms::owner_all); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The superuser writes into any folder.
        if (c.needsNonRoot && ::geteuid() == 0)
            continue;
        fs::create_directories(config);
        c.block(config / "autostart");
        auto general = pane();
        QSignalSpy errors(general.get(), &GeneralSettings::launchErrorChanged);

        general->setOpensAtLogin(true);
        EXPECT_FALSE(general->opensAtLogin());
        ASSERT_TRUE(general->launchError().has_value());
        EXPECT_EQ(general->launchErrorText().toStdString(), *general->launchError());
        EXPECT_TRUE(general->launchError()->starts_with("The autostart entry couldn’t be written in " +
                                                        (config / "autostart").string() + ": "))
            << *general->launchError();
        EXPECT_EQ(errors.count(), 1);

        // The next change clears it, and works once the folder can be written.
        c.unblock(config / "autostart");
        general->setOpensAtLogin(true);
        EXPECT_EQ(general->launchError(), std::nullopt);
        EXPECT_TRUE(general->opensAtLogin());
        EXPECT_EQ(errors.count(), 2);
        general->setOpensAtLogin(false);
    }
}

TEST_F(GeneralSettingsTest, AppIconsAreShownUntilTurnedOff) {
    auto general = pane();
    EXPECT_TRUE(general->showsMeetingAppIcons());
    QSignalSpy changes(general.get(), &GeneralSettings::showsMeetingAppIconsChanged);
    general->setShowsMeetingAppIcons(true);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(defaults.boolean("showsMeetingAppIcons"), std::nullopt);

    general->setShowsMeetingAppIcons(false);
    EXPECT_EQ(changes.count(), 1);
    // Kept as a Boolean, where the panel reads it.
    EXPECT_EQ(UserDefaults(defaults.file()).boolean("showsMeetingAppIcons"), false);
    EXPECT_FALSE(pane()->showsMeetingAppIcons());
}

} // namespace
} // namespace corvanel
