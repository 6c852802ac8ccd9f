// The onboarding's sync page as the application binds it: a run over the real sync controller, on the
// in-memory sync stack and the controller's manual main queue.
#include "Corvanel/App/OnboardingDesktop.h"
#include "Corvanel/Tests/Sync/SyncControllerFixture.h"
#include "CorvanelSync/Transport/SyncConnectionError.h"

namespace corvanel::test {
namespace {

using Status = LibrarySync::Status;
using Step = OnboardingPlan::Step;

class OnboardingSync : public SyncControllerFixture {
protected:
    UserDefaults defaults{folder.path() / "defaults.json"};
    std::vector<std::string> lines;
    std::unique_ptr<Onboarding> run;

    ~OnboardingSync() override { run.reset(); }

    Onboarding& startRun(std::vector<Step> steps = {Step::sync, Step::ready}) {
        Onboarding::Services services;
        services.mainQueue = &mainQueue;
        services.defaults = &defaults;
        services.log = [this](const std::string& line) { lines.push_back(line); };
        OnboardingDesktop::bindSync(*controller, mainQueue, services);
        run = std::make_unique<Onboarding>(std::move(services), std::move(steps), false);
        OnboardingDesktop::followSyncError(*controller, *run);
        return *run;
    }
};

TEST_F(OnboardingSync, TurningOnMovesOnWaitsForTheKeysSheetOrStaysWithTheError) {
    // Offered only once a server is set up and while sync is off.
    available = false;
    makeController();
    startController();
    EXPECT_FALSE(OnboardingDesktop::offersSync(*controller));
    available = true;
    controller->reloadAvailability();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(OnboardingDesktop::offersSync(*controller));

    const RecoveryKey made = RecoveryKey::generate();
    struct Case {
        const char* name;
        std::function<std::optional<RecoveryKey>()> turnOn;
        Step after;
        std::string error;
        bool showsKey;
    };
    const std::vector<Case> cases{
        {"a library key found on the server",
         [&]() -> std::optional<RecoveryKey> {
             LibrarySyncProbe::setStatus(*controller->engine(), Status::on);
             return std::nullopt;
         },
         Step::ready, "", false},
        {"a server out of reach",
         []() -> std::optional<RecoveryKey> {
             throw SyncConnectionError(SyncConnectionError::Code::couldNotConnect, "connection refused");
         },
         Step::sync, "Could not reach your sync server.", false},
        {"a new library key",
         [&]() -> std::optional<RecoveryKey> {
             LibrarySyncProbe::setStatus(*controller->engine(), Status::on);
             return made;
         },
         Step::sync, "", true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        LibrarySyncProbe::setStatus(*controller->engine(), Status::off);
        ASSERT_TRUE(settle());
        lines.clear();
        Onboarding& onboarding = startRun();
        const int before = turnOns;
        CallGate gate;
        onTurnOn = [&] {
            gate.pass();
            return each.turnOn();
        };
        onboarding.pressMain();
        // The page works for as long as the controller does.
        ASSERT_TRUE(drainUntil([&] { return gate.hasCaller(); }));
        EXPECT_TRUE(onboarding.isWorking());
        EXPECT_TRUE(controller->isWorking());
        gate.open();
        ASSERT_TRUE(settle());
        EXPECT_EQ(turnOns, before + 1);
        EXPECT_FALSE(onboarding.isWorking());
        EXPECT_EQ(onboarding.currentStep(), each.after);
        EXPECT_EQ(onboarding.syncError().toStdString(), each.error);
        EXPECT_EQ(controller->recoveryKeyToShow().has_value(), each.showsKey);
        if (each.showsKey) {
            // The sheet's end lets the key go and moves on.
            onboarding.continueAfterSync();
            EXPECT_FALSE(controller->recoveryKeyToShow());
            EXPECT_EQ(onboarding.currentStep(), Step::ready);
        }
        if (each.after == Step::sync && !each.showsKey) {
            // Pressing again clears the error while the controller works.
            onTurnOn = [] { return std::optional<RecoveryKey>(); };
            onboarding.pressMain();
            ASSERT_TRUE(drainUntil([&] { return controller->isWorking(); }));
            EXPECT_TRUE(onboarding.syncError().isEmpty());
            ASSERT_TRUE(settle());
            EXPECT_EQ(onboarding.currentStep(), Step::sync);
            EXPECT_EQ(turnOns, before + 2);
        }
        const bool movedOn = each.after == Step::ready || each.showsKey;
        EXPECT_EQ(lines, movedOn ? std::vector<std::string>{"onboarding: sync → ready"} : std::vector<std::string>{});
    }
}

TEST_F(OnboardingSync, TheSyncPageFollowsWhatTheControllerLearnsAheadOfTheUser) {
    // At launch the run is planned before the controller has read the server settings.
    available = false;
    makeController();
    startController();
    auto learn = [&](bool server) {
        available = server;
        controller->reloadAvailability();
        return settle();
    };
    struct Case {
        const char* name;
        std::vector<Step> planned;
        int passed;
        bool shownBefore;
        std::vector<Step> offered;
    };
    const Case cases[] = {
        {"a new user on the welcome page", {Step::welcome, Step::ready}, 0, true,
         {Step::welcome, Step::sync, Step::ready}},
        {"a new user already on the last page", {Step::welcome, Step::ready}, 1, false, {Step::welcome, Step::ready}},
        {"a returning user on their one page", {Step::calendar}, 0, false, {Step::calendar, Step::sync}},
        {"a returning user who was shown the page before", {Step::calendar}, 0, true, {Step::calendar}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        ASSERT_TRUE(learn(false));
        defaults.remove(Onboarding::shownKey);
        if (each.shownBefore)
            Onboarding::markShown(defaults, Step::sync);
        Onboarding& onboarding = startRun(each.planned);
        for (int page = 0; page < each.passed; ++page)
            onboarding.next();
        const std::optional<Step> current = onboarding.currentStep();
        OnboardingDesktop::followSyncOffer(*controller, onboarding);
        EXPECT_EQ(onboarding.steps(), each.planned);
        ASSERT_TRUE(learn(true));
        EXPECT_EQ(onboarding.steps(), each.offered);
        EXPECT_EQ(onboarding.currentStep(), current);
    }

    // Turned on elsewhere (the Sync pane) the page ahead goes, and comes back when sync is off again; the
    // page the user is on stays while its own turning on changes the status.
    ASSERT_TRUE(learn(false));
    Onboarding& onboarding = startRun({Step::welcome, Step::ready});
    OnboardingDesktop::followSyncOffer(*controller, onboarding);
    ASSERT_TRUE(learn(true));
    ASSERT_EQ(onboarding.steps(), (std::vector<Step>{Step::welcome, Step::sync, Step::ready}));
    for (Status status : {Status::on, Status::off}) {
        LibrarySyncProbe::setStatus(*controller->engine(), status);
        ASSERT_TRUE(settle());
        EXPECT_EQ(onboarding.steps().size(), status == Status::on ? 2u : 3u) << (status == Status::on ? "on" : "off");
    }
    onboarding.next();
    ASSERT_EQ(onboarding.currentStep(), Step::sync);
    LibrarySyncProbe::setStatus(*controller->engine(), Status::on);
    ASSERT_TRUE(settle());
    EXPECT_EQ(onboarding.steps(), (std::vector<Step>{Step::welcome, Step::sync, Step::ready}));
    EXPECT_EQ(onboarding.currentStep(), Step::sync);
}

} // namespace
} // namespace corvanel::test
