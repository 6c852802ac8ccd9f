#include "Corvanel/Shell/Updates.h"
#include "Corvanel/Tests/QtTestApplication.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace corvanel;

namespace {

// An updater whose flags the test sets as the updater's own interface would, counting the writes it gets.
class ScriptedUpdater final : public Updater {
public:
    bool canCheck = true;
    bool automatic = false;
    int automaticWrites = 0;
    int checks = 0;
    std::function<void(Flag)> observer;

    bool offersChecks() const override { return true; }
    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool checks) override {
        automatic = checks;
        ++automaticWrites;
    }
    void checkForUpdates() override { ++checks; }
    void observe(std::function<void(Flag)> o) override { observer = std::move(o); }

    void change(Flag flag, bool value) {
        (flag == Flag::canCheck ? canCheck : automatic) = value;
        observer(flag);
    }
};

} // namespace

TEST(Updates, MirrorsTheUpdatersFlagsAndWritesOnlyTheUsersChanges) {
    test::QtTestApplication app;
    auto owned = std::make_unique<ScriptedUpdater>();
    ScriptedUpdater& updater = *owned;
    Updates updates(std::move(owned));
    // The current values hold from the start, without a write back.
    EXPECT_TRUE(updates.canCheck());
    EXPECT_FALSE(updates.checksAutomatically());
    EXPECT_EQ(updater.automaticWrites, 0);

    QSignalSpy canCheckSpy(&updates, &Updates::canCheckChanged);
    QSignalSpy automaticSpy(&updates, &Updates::checksAutomaticallyChanged);

    updater.change(Updater::Flag::canCheck, false);
    EXPECT_FALSE(updates.canCheck());
    updates.checkForUpdates();
    EXPECT_EQ(updater.checks, 0);
    updater.change(Updater::Flag::canCheck, true);
    updates.checkForUpdates();
    EXPECT_EQ(updater.checks, 1);
    EXPECT_EQ(canCheckSpy.count(), 2);

    // The settings' switch: written once; the same value again writes nothing.
    updates.setChecksAutomatically(true);
    updates.setChecksAutomatically(true);
    EXPECT_EQ(updater.automaticWrites, 1);
    EXPECT_EQ(automaticSpy.count(), 1);

    // The updater's own interface: mirrored, not written back.
    updater.change(Updater::Flag::automaticChecks, false);
    EXPECT_FALSE(updates.checksAutomatically());
    EXPECT_EQ(updater.automaticWrites, 1);
    EXPECT_EQ(automaticSpy.count(), 2);
}

TEST(Updates, ThePackageManagerOffersNoCheck) {
    test::QtTestApplication app;
    Updates updates;
    EXPECT_FALSE(updates.offersChecks());
    EXPECT_FALSE(updates.canCheck());
    EXPECT_NE(updates.settingsNote().indexOf(QStringLiteral("package manager")), -1);
}
