/*
 * Seeks a PlaybackController and checks which transcript line PlaybackCursor reports as current.
 * Fixture joins the cursor to a controller with fake players and a hand-driven queue, and its load
 * has to run before a test seeks, since the cursor has no line until something is loaded. The
 * tests then read the current line, count change signals and ask whether a change is to be
 * animated.
 */
#include "Corvanel/Reader/PlaybackCursor.h"
#include "Corvanel/Tests/Playback/FakeAudioPlayer.h"
#include "CorvanelCore/Foundation/ManualMainQueue.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace std::chrono_literals;

namespace corvanel {
namespace {

// Sets the flag whether the task succeeds or throws, so a failed load ends the wait at once and
// not after the full limit. The caller learns of the failure from isLoaded. The flag is shared
// because this coroutine may still hold it after the waiting function has returned.
Task<void> loading(Task<void> task, std::shared_ptr<bool> done) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
    *done = true;
}

// A cursor over a controller of fake players and a transcript whose lines start at 10, 20 and 30 s.
struct Fixture {
    // The order of the members matters: the controller takes the queue, the defaults and the
    // players, and the cursor points at the controller. Destruction runs in reverse, so the cursor
    // goes first and the folder last.
    test::TemporaryFolder folder;
    ManualMainQueue queue;
    UserDefaults defaults{folder.path() / "defaults.json"};
    test::FakePlayers players;
    PlaybackController controller{queue, defaults, players.factory(), [this] { return queue.now(); }};
    TaskGroup group{queue};
    std::vector<Utterance> lines{
        Utterance{UUID::random(), AudioSource::system, SpeakerID{"spk-1"}, "First line here.", 10, 14, true},
        Utterance{UUID::random(), AudioSource::system, SpeakerID{"spk-1"}, "Second line here.", 20, 24, true},
        Utterance{UUID::random(), AudioSource::system, SpeakerID{"spk-2"}, "Third line here.", 30, 34, true},
    };
    std::shared_ptr<const TranscriptPresentation> presentation = std::make_shared<TranscriptPresentation>(
        TranscriptDocument(lines, {}, UUID::random()), TranscriptPresentation::Options{});
    PlaybackCursor cursor;

    Fixture() {
        cursor.setPresentation(presentation);
        cursor.setPlayback(&controller);
    }
    // Runs before any member is destroyed, so the controller still exists when the players are
    // released.
    ~Fixture() { players.release(); }

    void load() {
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the controller is asked to load it.
        std::ofstream(folder.path() / "playback.m4a") << "audio";
        auto done = std::make_shared<bool>(false);
        const std::filesystem::path file = folder.path() / "playback.m4a";
        group.start([this, file, done](std::stop_token) { return loading(controller.load(file), done); });
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        // Nothing else here runs the queue, so the wait has to turn it. The short sleep gives
        // other threads time to work.
        while (!*done && std::chrono::steady_clock::now() < deadline) {
            queue.runDue();
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(controller.isLoaded());
    }
};

TEST(PlaybackCursorTest, FollowsTheLineAMomentAhead) {
    Fixture fixture;
    EXPECT_EQ(fixture.cursor.currentUtteranceID(), std::nullopt) << "nothing is loaded";
    fixture.load();
    EXPECT_EQ(fixture.cursor.currentUtteranceID(), std::nullopt) << "0 s lies before every line";

    struct Case {
        double time;
        std::optional<std::size_t> line;
    } cases[] = {
        {9.9, std::nullopt},  // more than 0.05 s before the first start
        {9.95, 0},            // exactly 0.05 s before it
        {14.5, 0},            // the silence after a line keeps it
        {19.96, 1},
        {45, 2},
        {0, std::nullopt},
    };
    for (const Case& c : cases) {
        // A line becomes current 0.05 s before its start: 9.9 + 0.05 is still below 10, while
        // 19.96 + 0.05 passes 20. It stays until the next one starts, so 45 keeps the third line
        // although that ends at 34.
        fixture.controller.seek(c.time, false);
        const std::optional<UUID> expected = c.line ? std::optional(fixture.lines[*c.line].id) : std::nullopt;
        EXPECT_EQ(fixture.cursor.currentUtteranceID(), expected) << c.time;
    }

    // The loop ended at 0 s without a line, so a line is made current first; otherwise unloading
    // would have nothing to clear.
    fixture.controller.seek(25, false);
    fixture.controller.unload();
    EXPECT_EQ(fixture.cursor.currentUtteranceID(), std::nullopt) << "unloading clears the line";
}

TEST(PlaybackCursorTest, WritesOnlyWhenTheLineChanges) {
    Fixture fixture;
    fixture.load();
    fixture.controller.seek(20, false);
    // The spy starts after the seek to 20, whose own change is therefore not counted. The next
    // line starts at 30, so all four times below stay within the second one.
    QSignalSpy changes(&fixture.cursor, &PlaybackCursor::currentUtteranceIDChanged);
    for (double time : {20.5, 21.0, 23.9, 29.0})
        fixture.controller.seek(time, false);
    EXPECT_EQ(changes.count(), 0);
    fixture.controller.seek(30, false);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(fixture.cursor.currentUtteranceIDText(), QString::fromStdString(fixture.lines[2].id.uuidString()));
}

TEST(PlaybackCursorTest, AnimatesOnlyWhilePlayingWithMotion) {
    struct Case {
        bool playing;
        bool reduceMotion;
        bool animates;
    } cases[] = {{false, false, false}, {true, false, true}, {true, true, false}, {false, true, false}};
    for (const Case& c : cases) {
        Fixture fixture;
        fixture.load();
        fixture.cursor.setReduceMotion(c.reduceMotion);
        if (c.playing)
            fixture.controller.play();
        // No line is current after loading, and both 20 and 30 reach one, so each case makes a
        // change that could be animated.
        fixture.controller.seek(c.playing ? 20 : 30, false);
        EXPECT_EQ(fixture.cursor.animatesChange(), c.animates) << c.playing << c.reduceMotion;
    }
}

} // namespace
} // namespace corvanel
