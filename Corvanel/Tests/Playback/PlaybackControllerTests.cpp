#include "Corvanel/Playback/PlaybackController.h"
#include "Corvanel/Tests/Playback/FakeAudioPlayer.h"
#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Foundation/ManualMainQueue.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>

using namespace std::chrono_literals;

namespace corvanel {
namespace {

struct Outcome {
    bool done = false;
    std::exception_ptr error;
};

Task<void> recording(Task<void> task, std::shared_ptr<Outcome> outcome) {
    try {
        co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

// A controller over fake players, on a main queue whose clock is also the controller's clock.
struct Fixture {
    test::TemporaryFolder folder;
    ManualMainQueue queue;
    UserDefaults defaults{folder.path() / "defaults.json"};
    test::FakePlayers players;
    std::unique_ptr<PlaybackController> controller = make();
    TaskGroup group{queue};

    ~Fixture() { players.release(); }

    std::unique_ptr<PlaybackController> make() {
        return std::make_unique<PlaybackController>(queue, defaults, players.factory(), [this] { return queue.now(); });
    }

    std::filesystem::path file(const std::string& name) {
        std::ofstream(folder.path() / name) << "audio";
        return folder.path() / name;
    }

    std::shared_ptr<Outcome> startLoad(const std::filesystem::path& url) {
        auto outcome = std::make_shared<Outcome>();
        group.start([this, url, outcome](std::stop_token) { return recording(controller->load(url), outcome); });
        queue.runDue();
        return outcome;
    }

    // Turns the main queue until the load has ended; rethrows what it threw.
    void finish(const std::shared_ptr<Outcome>& outcome) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!outcome->done) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the load never ended";
            queue.runDue();
            std::this_thread::sleep_for(1ms);
        }
        if (outcome->error)
            std::rethrow_exception(outcome->error);
    }

    void load(const std::string& name = "playback.m4a") { finish(startLoad(file(name))); }
    test::FakePlayerState& player() { return *players.made().back(); }
};

struct Case {
    const char* name;
    std::function<void(Fixture&)> run;
};

void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

const Case cases[] = {
    {"loadingTheLoadedFileKeepsPositionAndPlaying",
     [](Fixture& f) {
         f.load();
         f.controller->play();
         f.player().time = 12;
         f.controller->seek(12, false);
         f.load();
         EXPECT_EQ(f.players.made().size(), 1u);
         EXPECT_TRUE(f.controller->isPlaying());
         EXPECT_EQ(f.controller->currentTime(), 12);
     }},
    {"anUnloadWhileALoadWaitsCancelsIt",
     [](Fixture& f) {
         f.players.hold();
         auto outcome = f.startLoad(f.file("playback.m4a"));
         f.players.waitForWaiting(1);
         f.controller->unload();
         f.players.release();
         EXPECT_THROW(f.finish(outcome), CancellationError);
         EXPECT_FALSE(f.controller->isLoaded());
         EXPECT_FALSE(f.controller->loadedURL());
     }},
    {"ofTwoLoadsTheSecondInstallsItsPlayer",
     [](Fixture& f) {
         f.players.hold();
         auto first = f.startLoad(f.file("first.m4a"));
         f.players.waitForWaiting(1);
         auto second = f.startLoad(f.file("second.m4a"));
         f.players.waitForWaiting(2);
         f.players.release();
         f.finish(second);
         EXPECT_THROW(f.finish(first), CancellationError);
         EXPECT_TRUE(f.controller->isLoaded());
         EXPECT_EQ(f.controller->loadedURL()->filename(), "second.m4a");
     }},
    {"seeksAreClampedToTheFile",
     [](Fixture& f) {
         f.load();
         const std::pair<double, double> seeks[] = {{-3, 0},
                                                    {75, 59.95},
                                                    {30, 30},
                                                    {std::numeric_limits<double>::quiet_NaN(), 0},
                                                    {std::numeric_limits<double>::infinity(), 59.95}};
         for (auto [target, expected] : seeks) {
             f.controller->seek(target, false);
             EXPECT_DOUBLE_EQ(f.player().time, expected) << target;
             EXPECT_DOUBLE_EQ(f.controller->currentTime(), expected) << target;
         }
         EXPECT_EQ(f.controller->revealRequest(), 0);
     }},
    {"inAFileShorterThanTheMarginEverySeekGoesTo0",
     [](Fixture& f) {
         f.players.next.duration = 0.03;
         f.load();
         for (double target : {0.01, 0.5, 10.0}) {
             f.controller->seek(target, true);
             EXPECT_EQ(f.player().time, 0) << target;
         }
         EXPECT_EQ(f.controller->revealRequest(), 3);
     }},
    {"beforeALoadPlaySeekAndPauseChangeNothing",
     [](Fixture& f) {
         QSignalSpy reveals(f.controller.get(), &PlaybackController::revealRequestChanged);
         f.queue.advance(5s);
         f.controller->seek(10, true);
         f.controller->play();
         EXPECT_EQ(f.controller->revealRequest(), 0);
         EXPECT_EQ(reveals.count(), 0);
         EXPECT_FALSE(f.controller->isPlaying());
         EXPECT_EQ(f.controller->syncDate(), 0ns);
         f.controller->pause();
         EXPECT_EQ(f.controller->syncDate(), 5s);
         EXPECT_EQ(f.controller->currentTime(), 0);
         EXPECT_EQ(f.controller->duration(), 0);
     }},
    {"playAtOrPastTheEndMarkStartsFromTheTop",
     [](Fixture& f) {
         f.load();
         for (double at : {59.96, 59.95, 60.0, 61.0}) {
             f.controller->pause();
             f.player().time = at;
             f.controller->play();
             EXPECT_EQ(f.player().time, 0) << at;
         }
         f.controller->pause();
         f.player().time = 59.9;
         f.controller->play();
         EXPECT_DOUBLE_EQ(f.player().time, 59.9);
     }},
    {"theEndOfTheFileStopsPlayingAtTheNextProgressStep",
     [](Fixture& f) {
         f.load();
         f.controller->play();
         f.queue.runDue();
         f.player().time = 3;
         f.queue.advance(250ms);
         EXPECT_EQ(f.controller->currentTime(), 3);
         EXPECT_EQ(f.controller->syncDate(), f.queue.now());
         f.player().playing = false;
         f.player().time = 60;
         f.queue.advance(250ms);
         EXPECT_FALSE(f.controller->isPlaying());
         EXPECT_EQ(f.controller->currentTime(), 60);
         EXPECT_EQ(f.queue.pending(), 0u) << "the progress task ended";
     }},
    {"aPlayerThatRefusesToStartStartsNoProgress",
     [](Fixture& f) {
         f.players.next.refusesToStart = true;
         f.load();
         f.controller->play();
         EXPECT_FALSE(f.controller->isPlaying());
         EXPECT_EQ(f.queue.pending(), 0u);
     }},
    {"pauseStopsTheProgressTask",
     [](Fixture& f) {
         f.load();
         f.controller->play();
         f.queue.advance(250ms);
         f.player().time = 8;
         f.controller->pause();
         EXPECT_FALSE(f.player().playing);
         EXPECT_EQ(f.controller->currentTime(), 8);
         f.player().time = 9;
         f.queue.advance(1s);
         EXPECT_EQ(f.controller->currentTime(), 8);
     }},
    {"projectedTime",
     [](Fixture& f) {
         f.load();
         f.controller->seek(10, false);
         EXPECT_EQ(f.controller->projectedTime(f.queue.now() + 5s), 10) << "paused";
         f.controller->setRate(2);
         f.controller->play();
         const auto sync = f.controller->syncDate();
         EXPECT_DOUBLE_EQ(f.controller->projectedTime(sync + 1s), 12);
         EXPECT_DOUBLE_EQ(f.controller->projectedTime(sync - 1s), 10) << "before the synchronisation";
         EXPECT_DOUBLE_EQ(f.controller->projectedTime(sync + 100s), 60) << "never past the end";
     }},
    {"unloadResetsAllButRateRevealAndSyncDate",
     [](Fixture& f) {
         f.load();
         f.controller->setRate(1.5);
         f.controller->seek(20, true);
         f.controller->play();
         const auto sync = f.controller->syncDate();
         f.controller->unload();
         EXPECT_EQ(f.player().stops, 1);
         EXPECT_FALSE(f.controller->isLoaded());
         EXPECT_FALSE(f.controller->isPlaying());
         EXPECT_EQ(f.controller->currentTime(), 0);
         EXPECT_EQ(f.controller->duration(), 0);
         EXPECT_EQ(f.controller->rate(), 1.5f);
         EXPECT_EQ(f.controller->revealRequest(), 1);
         EXPECT_EQ(f.controller->syncDate(), sync);
         f.queue.advance(1s);
         EXPECT_EQ(f.queue.pending(), 0u);
     }},
    {"writesNotifyOnlyOnChangeAndRevealsAlways",
     [](Fixture& f) {
         f.load();
         QSignalSpy times(f.controller.get(), &PlaybackController::currentTimeChanged);
         QSignalSpy reveals(f.controller.get(), &PlaybackController::revealRequestChanged);
         QSignalSpy rates(f.controller.get(), &PlaybackController::rateChanged);
         f.controller->seek(7, true);
         f.controller->seek(7, true);
         f.controller->setRate(1);
         f.controller->setRate(1.25);
         EXPECT_EQ(times.count(), 1);
         EXPECT_EQ(reveals.count(), 2);
         EXPECT_EQ(rates.count(), 1);
     }},
    {"theRateReachesThePlayerOnPlayAndOnEveryWrite",
     [](Fixture& f) {
         f.load();
         EXPECT_TRUE(f.player().rateEnabled);
         EXPECT_TRUE(f.player().prepared);
         EXPECT_EQ(f.player().rateWrites, 0) << "a load applies no rate";
         f.controller->setRate(0.75);
         f.controller->setRate(0.75);
         EXPECT_EQ(f.player().rateWrites, 2);
         f.controller->play();
         EXPECT_EQ(f.player().rate, 0.75f);
     }},
};

class PlaybackControllerCases : public ::testing::TestWithParam<Case> {};

TEST_P(PlaybackControllerCases, holds) {
    Fixture fixture;
    GetParam().run(fixture);
}

INSTANTIATE_TEST_SUITE_P(PlaybackController, PlaybackControllerCases, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(PlaybackController, theStoredRateIsOneOfTheSixOrOne) {
    const struct {
        std::optional<JsonValue> stored;
        float expected;
    } rows[] = {{std::nullopt, 1},         {JsonValue(1.3), 1},   {JsonValue(1.75), 1.75f}, {JsonValue(0.75), 0.75f},
                {JsonValue(2), 2},         {JsonValue(0), 1},     {JsonValue(2.5), 1},      {JsonValue("1.5"), 1},
                {JsonValue(true), 1}};
    for (const auto& row : rows) {
        test::TemporaryFolder folder;
        {
            UserDefaults writer(folder.path() / "defaults.json");
            if (row.stored)
                writer.set(PlaybackController::rateKey, *row.stored);
        }
        // A new process reads what the last one wrote.
        UserDefaults defaults(folder.path() / "defaults.json");
        ManualMainQueue queue;
        test::FakePlayers players;
        PlaybackController controller(queue, defaults, players.factory());
        EXPECT_EQ(controller.rate(), row.expected) << (row.stored ? row.stored->dump() : "none");
    }
}

TEST(PlaybackController, everyRateWriteIsStoredAgain) {
    Fixture f;
    f.controller->setRate(1.3f);
    EXPECT_FLOAT_EQ(UserDefaults(f.defaults.file()).object("playbackRate")->get<float>(), 1.3f)
        << "any written value is stored";
    f.controller->setRate(1.75f);
    f.defaults.remove("playbackRate");
    f.controller->setRate(1.75f);
    EXPECT_EQ(UserDefaults(f.defaults.file()).object("playbackRate")->get<float>(), 1.75f);
    EXPECT_EQ(f.make()->rate(), 1.75f);
}

TEST(PlaybackController, loadFailuresLeaveTheControllerEmpty) {
    const struct {
        const char* name;
        std::function<void(test::FakePlayerState&)> player;
        std::function<void()> factoryThrows;
        PlaybackError::Code expected;
        bool logged;
    } rows[] = {
        {"no duration", [](test::FakePlayerState& p) { p.duration = 0; }, nullptr, PlaybackError::Code::invalidAudio,
         false},
        {"endless", [](test::FakePlayerState& p) { p.duration = std::numeric_limits<double>::infinity(); }, nullptr,
         PlaybackError::Code::invalidAudio, false},
        {"NaN duration", [](test::FakePlayerState& p) { p.duration = std::nan(""); }, nullptr,
         PlaybackError::Code::invalidAudio, false},
        {"not prepared", [](test::FakePlayerState& p) { p.preparesAnswer = false; }, nullptr,
         PlaybackError::Code::preparationFailed, false},
        {"undecodable", nullptr,
         [] { throw platform::AudioPlayerError(platform::AudioPlayerError::Code::unreadable, "bad header"); },
         PlaybackError::Code::unreadable, true},
        {"no decoder library", nullptr,
         [] { throw platform::AudioPlayerError(platform::AudioPlayerError::Code::unavailable, "no FFmpeg"); },
         PlaybackError::Code::preparationFailed, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::LogLines log;
        Fixture f;
        if (row.player)
            row.player(f.players.next);
        if (row.factoryThrows) {
            auto throwing = row.factoryThrows;
            f.controller = std::make_unique<PlaybackController>(
                f.queue, f.defaults,
                [throwing](const std::filesystem::path&) -> std::unique_ptr<platform::AudioPlayer> {
                    throwing();
                    return nullptr;
                },
                [&f] { return f.queue.now(); });
        }
        QSignalSpy loaded(f.controller.get(), &PlaybackController::isLoadedChanged);
        try {
            f.load();
            ADD_FAILURE() << "loaded";
        } catch (const PlaybackError& error) {
            EXPECT_EQ(error.code(), row.expected);
        }
        EXPECT_FALSE(f.controller->isLoaded());
        EXPECT_EQ(loaded.count(), 0);
        EXPECT_EQ(log.starting("playback: ").size(), row.logged ? 1u : 0u);
        if (row.logged) {
            EXPECT_EQ(log.starting("playback: ")[0], "playback: playback.m4a is unreadable — bad header");
        }
    }
}

TEST(PlaybackController, aMissingFileIsMissing) {
    Fixture f;
    try {
        f.finish(f.startLoad(f.folder.path() / "gone.m4a"));
        ADD_FAILURE() << "loaded";
    } catch (const PlaybackError& error) {
        EXPECT_EQ(error.code(), PlaybackError::Code::missingFile);
        EXPECT_STREQ(error.what(), "The playback file is missing.");
    }
    EXPECT_TRUE(f.players.made().empty());
}

TEST(PlaybackController, aCancelledLoadInstallsNothing) {
    Fixture f;
    std::stop_source stop;
    auto outcome = std::make_shared<Outcome>();
    const auto url = f.file("playback.m4a");
    f.group.start([&, outcome](std::stop_token) { return recording(f.controller->load(url, stop.get_token()), outcome); });
    stop.request_stop();
    EXPECT_THROW(f.finish(outcome), CancellationError);
    EXPECT_FALSE(f.controller->isLoaded());
}

} // namespace
} // namespace corvanel
