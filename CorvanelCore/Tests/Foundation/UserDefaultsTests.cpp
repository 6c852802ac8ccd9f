/*
 * Exercises a settings store kept in a JSON file, using real files in a temporary folder. The
 * earlier tests reopen or reread the file to see what reached the disk, also when its text is
 * damaged, too large or too deeply nested. The later ones follow a change outwards: observers hear
 * changes from whichever store made them, while a watch narrows that to one store and chosen keys
 * and delivers on a queue. Observers outlast the scope that registers them unless stopped, so the
 * tests stop them before the captured locals go.
 */
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/DefaultsWatch.h"
#include "CorvanelCore/Foundation/ManualMainQueue.h"
#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelCore/Foundation/UserDefaultsChanges.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <thread>

namespace corvanel {
namespace {

TEST(UserDefaults, ValuesKeepTheirTypesAcrossARestart) {
    test::TemporaryFolder folder;
    auto file = folder.path() / "Corvanel" / "defaults.json";
    {
        // The scope ends the first store before the file is reopened, which stands in for the
        // restart.
        UserDefaults defaults(file);
        EXPECT_EQ(defaults.object("missing"), std::nullopt);
        defaults.set("didConfirmRecordingConsent", true);
        // The number 1 and the text "true" are the near misses for a boolean: read as one below,
        // both must give nothing.
        defaults.set("count", 1);
        defaults.set("text", "true");
        defaults.set("unfinishedPasses", JsonValue{{"A", 2}});
        defaults.set("gone", 3);
        defaults.remove("gone");
    }
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    UserDefaults again(file);
    EXPECT_EQ(again.boolean("didConfirmRecordingConsent"), true);
    // Each value reads only as its own type.
    EXPECT_EQ(again.boolean("count"), std::nullopt);
    EXPECT_EQ(again.integer("count"), 1);
    EXPECT_EQ(again.boolean("text"), std::nullopt);
    EXPECT_EQ(again.string("text"), "true");
    EXPECT_EQ(again.object("unfinishedPasses"), (JsonValue{{"A", 2}}));
    EXPECT_EQ(again.object("gone"), std::nullopt);
}

TEST(UserDefaults, ADamagedFileIsMovedAsideBeforeTheFirstWrite) {
    test::TemporaryFolder folder;
    auto file = folder.path() / "defaults.json";
    // The text stops inside the word true, so it cannot be parsed as JSON.
    AtomicFile::write(file, "{\"kept\": tru");
    std::vector<std::string> notes;
    UserDefaults defaults(file, [&](std::string line) { notes.push_back(std::move(line)); });
    EXPECT_EQ(defaults.object("kept"), std::nullopt);
    // Reading alone leaves the file as it is.
    EXPECT_EQ(AtomicFile::read(file), "{\"kept\": tru");

    defaults.set("new", false);
    EXPECT_EQ(AtomicFile::read(folder.path() / "defaults.damaged.json"), "{\"kept\": tru");
    // Both the damage and the move are told, so the log keeps where the old settings went.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_TRUE(notes[0].starts_with("settings: defaults.json is damaged and was left as it is"));
    EXPECT_EQ(notes[1], "settings: moved the damaged defaults.json aside to defaults.damaged.json");
    // A fresh store can read the new value, so the write left a whole file under the old name.
    EXPECT_EQ(UserDefaults(file).boolean("new"), false);
}

TEST(UserDefaults, FilesTooLargeOrTooDeepAreDamagedAndKeptAsideLikeAnyOther) {
    struct Case {
        const char* name;
        std::string text;
        // Null marks a text that must be accepted without a note.
        const char* told; // after "settings: defaults.json is damaged and was left as it is — "
    };
    // The bracket row ends its run with an escaped quote, which must not be taken for the end of
    // the text, or the key after it would be misread.
    const Case cases[] = {
        {"larger than any settings", "{\"big\": \"" + std::string(2 * 1024 * 1024, 'x') + "\"}", "it holds "},
        {"nested past the limit", std::string(100000, '[') + std::string(100000, ']'), "nested more than 64"},
        // Brackets inside a text do not nest anything.
        {"brackets in a text are text", "{\"deep\": \"" + std::string(1000, '[') + "\\\"\", \"kept\": true}", nullptr},
    };
    for (const Case& crafted : cases) {
        SCOPED_TRACE(crafted.name);
        test::TemporaryFolder folder;
        auto file = folder.path() / "defaults.json";
        AtomicFile::write(file, crafted.text);
        std::vector<std::string> notes;
        UserDefaults defaults(file, [&](std::string line) { notes.push_back(std::move(line)); });
        if (!crafted.told) {
            EXPECT_TRUE(notes.empty());
            EXPECT_EQ(defaults.boolean("kept"), true);
            continue;
        }
        // The note is there straight after construction, before a value is asked for.
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_TRUE(notes[0].starts_with(std::string("settings: defaults.json is damaged and was left as it is — ") +
                                         crafted.told))
            << notes[0];
        defaults.set("new", false);
        // The file set aside has its full length: refusing a text for its size or depth does not
        // cut it.
        EXPECT_EQ(AtomicFile::read(folder.path() / "defaults.damaged.json").size(), crafted.text.size());
    }
}

TEST(UserDefaults, ObserversHearEachChangeAfterItIsMadeUntilTheyStop) {
    test::TemporaryFolder folder;
    UserDefaults defaults(folder.path() / "defaults.json");
    UserDefaults other(folder.path() / "other.json");
    std::vector<std::string> heard;
    std::vector<std::optional<bool>> seen;
    UserDefaultsChanges::Token first = UserDefaultsChanges::observe([&](const UserDefaults& changed, const std::string& key) {
        // An observer is not tied to a store, so the one under test is picked out by address.
        if (&changed != &defaults)
            return;
        heard.push_back(key);
        // Told outside the lock, with the new value in place.
        seen.push_back(defaults.boolean("showsFloatingCaptions"));
    });
    int everyChange = 0;
    UserDefaultsChanges::Token second = UserDefaultsChanges::observe([&](const UserDefaults&, const std::string&) { ++everyChange; });

    // Setting the same value again is heard too, while removing a key that was not there is not.
    // Two sets and one removal make 3 for this store, and the set on the other store makes 4 for
    // the unfiltered observer.
    defaults.set("showsFloatingCaptions", false);
    defaults.set("showsFloatingCaptions", false);
    defaults.remove("missing");
    defaults.remove("showsFloatingCaptions");
    other.set("showsFloatingCaptions", true);
    EXPECT_EQ(heard, (std::vector<std::string>{"showsFloatingCaptions", "showsFloatingCaptions",
                                               "showsFloatingCaptions"}));
    EXPECT_EQ(seen, (std::vector<std::optional<bool>>{false, false, std::nullopt}));
    EXPECT_EQ(everyChange, 4);

    // From here the first count stays at 3 while the second observer still goes from 4 to 5.
    UserDefaultsChanges::stopObserving(first);
    defaults.set("floatingCaptionsFolded", true);
    EXPECT_EQ(heard.size(), 3u);
    EXPECT_EQ(everyChange, 5);
    UserDefaultsChanges::stopObserving(second);
}

TEST(UserDefaults, AChangeTheFileRefusesIsStillHeard) {
    test::TemporaryFolder folder;
    // A file where its folder should be: the write fails, the value is kept in memory.
    std::ofstream(folder.path() / "blocker") << "not a folder";
    UserDefaults defaults(folder.path() / "blocker" / "defaults.json");
    int heard = 0;
    UserDefaultsChanges::Token token = UserDefaultsChanges::observe([&](const UserDefaults&, const std::string&) { ++heard; });
    // The caller gets the write error, yet the value in memory has changed, so observers must be
    // told or they would go on showing the old one.
    EXPECT_ANY_THROW(defaults.set("floatingCaptionsFolded", true));
    UserDefaultsChanges::stopObserving(token);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(defaults.boolean("floatingCaptionsFolded"), true);
}

TEST(UserDefaults, AWatchTellsItsKeysOnTheMainQueueAndNothingOnceGone) {
    test::TemporaryFolder folder;
    UserDefaults defaults(folder.path() / "defaults.json");
    UserDefaults other(folder.path() / "other.json");
    ManualMainQueue queue;
    int told = 0;
    std::optional<bool> seen;
    auto watch = std::make_unique<DefaultsWatch>(defaults, std::vector<std::string>{"a", "b"}, queue, [&] {
        ++told;
        seen = defaults.boolean("a");
    });
    int everyKey = 0;
    // An empty key list stands for every key of the store, not for none.
    DefaultsWatch all(defaults, {}, queue, [&] { ++everyKey; });

    // The change comes from another thread and is joined, so it is complete before the next line;
    // the watch still calls back from runDue on this thread.
    std::thread([&] { defaults.set("a", true); }).join();
    defaults.set("c", 1);
    other.set("a", false);
    EXPECT_EQ(told, 0); // only on the queue
    queue.runDue();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(seen, true);
    // The changes to a and c give one call apiece, not a merged one; the other store's a counts
    // for neither watch.
    EXPECT_EQ(everyKey, 2);

    // A change already queued when the watch goes is dropped.
    defaults.set("b", 2);
    watch.reset();
    defaults.set("a", false);
    queue.runDue();
    EXPECT_EQ(told, 1);
    // The changes to b and a take this watch from 2 to 4, which shows that the queue did run and
    // that the other watch stayed silent because it was gone.
    EXPECT_EQ(everyKey, 4);
}

} // namespace
} // namespace corvanel
