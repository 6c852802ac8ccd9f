#include "CorvanelSync/State/SyncStateStore.h"

#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <algorithm>
#include "CorvanelSync/Tests/Printers.h"

#include <gtest/gtest.h>
#include <set>
#include <thread>

using namespace corvanel;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

const UUID M = *UUID::parse("5E1F5E1F-0000-4000-8000-00000000000A");
const UUID N = *UUID::parse("6E1F5E1F-0000-4000-8000-00000000000B");

Bytes bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::string read(const fs::path& path) { return AtomicFile::read(path); }

void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    AtomicFile::write(path, text);
}

// The names of a folder's entries, sorted.
std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

fs::perms permissions(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

void expectUnknownWrite(const std::function<void()>& operation) {
    try {
        operation();
        ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::Code::unknownWrite);
    }
}

class SyncStateStoreTest : public ::testing::Test {
protected:
    test::TemporaryFolder library;
    fs::path sync = library.path() / ".corvanel-sync";

    // A folder with one of everything the store keeps, and the two folders it leaves to others.
    void fill(SyncStateStore& store) {
        store.saveTransportState(bytes("state"));
        store.saveShadow({std::nullopt, bytes("agreed"), std::nullopt}, RecordName::meeting(M));
        store.savePending({RecordName::meeting(M), bytes("sealed"), std::nullopt, std::nullopt});
        store.saveCachedRecord(bytes("{}"), RecordName::key());
        store.saveMediaState(MediaManifest{}, M);
        store.addRetired({RecordName::track(M, "system", 1, 0)}, Date{100});
        store.addPurging(M, {RecordName::meeting(M)});
        write(sync / "outgoing" / "part", "x");
        write(sync / "downloads" / "file", "y");
    }
};

} // namespace

TEST_F(SyncStateStoreTest, FirstIdentityIsMadeSavedAndCached) {
    SyncStateStore store(library.path());
    EXPECT_EQ(store.directory(), sync);
    EXPECT_FALSE(fs::exists(sync));

    auto identity = store.identity("H");
    EXPECT_EQ(identity.hardware, "H");
    EXPECT_EQ(identity.clock.device, identity.device);
    EXPECT_EQ(identity.clock.last, (HybridTimestamp{0, 0, identity.device}));
    EXPECT_FALSE(identity.user);
    EXPECT_FALSE(identity.keyID);
    EXPECT_FALSE(identity.isEnabled);
    EXPECT_EQ(permissions(sync), fs::perms(0700));
    EXPECT_EQ(permissions(sync / "device.json"), fs::perms(0600));

    auto stored = JsonObject::parse(read(sync / "device.json"));
    EXPECT_EQ(stored["device"], identity.device.uuidString());
    EXPECT_EQ(stored["hardware"], "H");
    EXPECT_EQ(stored["isEnabled"], false);
    EXPECT_EQ(stored["clock"]["last"]["milliseconds"], 0);
    EXPECT_FALSE(stored.contains("user"));
    EXPECT_FALSE(stored.contains("keyID"));

    // The second call answers from memory: the disk is not read again.
    fs::remove(sync / "device.json");
    auto again = store.identity("other");
    EXPECT_EQ(again, identity);
    EXPECT_EQ(again.clock, identity.clock);
    EXPECT_FALSE(fs::exists(sync / "device.json"));
}

TEST_F(SyncStateStoreTest, OtherHardwareStartsAfresh) {
    SyncStateStore first(library.path());
    auto old = first.identity("A");
    fill(first);

    SyncStateStore moved(library.path());
    auto identity = moved.identity("B");
    EXPECT_NE(identity.device, old.device);
    EXPECT_EQ(identity.hardware, "B");
    EXPECT_FALSE(identity.isEnabled);
    EXPECT_EQ(listing(sync), std::set<std::string>{"device.json"});
}

TEST_F(SyncStateStoreTest, AbsentHardwareOnEitherSideKeepsTheIdentity) {
    struct Case {
        std::optional<std::string> stored, given;
    } cases[] = {{std::nullopt, "B"}, {"A", std::nullopt}, {"A", "A"}};
    for (const auto& c : cases) {
        test::TemporaryFolder folder;
        SyncStateStore first(folder.path());
        auto identity = first.identity(c.stored);
        identity.isEnabled = true;
        first.saveIdentity(identity);
        first.saveTransportState(bytes("kept"));

        SyncStateStore later(folder.path());
        EXPECT_EQ(later.identity(c.given), identity);
        EXPECT_EQ(later.transportState(), bytes("kept"));
    }
}

TEST_F(SyncStateStoreTest, UndecodableDeviceFileIsReplacedAndKeptAside) {
    const std::string device = "D0000000-0000-4000-8000-000000000001";
    const std::string clock = R"("clock":{"device":")" + device + R"(","last":{"milliseconds":5,"counter":1,"device":")" +
                              device + R"("}})";
    const std::string damaged[] = {
        R"({"device":")" + device + R"(",)" + clock + "}",
        R"({"device":")" + device + R"(",)" + clock + R"(,"isEnabled":tr)",
        "not JSON at all",
        R"({"device":")" + device + R"(",)" + clock + R"(,"isEnabled":"yes"})",
    };
    for (const auto& text : damaged) {
        test::TemporaryFolder folder;
        write(folder.path() / ".corvanel-sync" / "device.json", text);
        SyncStateStore store(folder.path());
        auto identity = store.identity("H");
        EXPECT_NE(identity.device.uuidString(), device) << text;
        EXPECT_FALSE(identity.isEnabled);
        EXPECT_EQ(read(folder.path() / ".corvanel-sync" / "device.damaged.json"), text);
    }

    write(sync / "device.json", R"({"device":")" + device + R"(",)" + clock + R"(,"isEnabled":true})");
    SyncStateStore store(library.path());
    auto identity = store.identity("H");
    EXPECT_EQ(identity.device.uuidString(), device);
    EXPECT_EQ(identity.clock.last, (HybridTimestamp{5, 1, identity.device}));
    EXPECT_FALSE(identity.hardware);
    EXPECT_FALSE(identity.user);
    EXPECT_FALSE(identity.keyID);
    EXPECT_TRUE(identity.isEnabled);
}

TEST_F(SyncStateStoreTest, UnreadableDeviceFileIsReportedNotReplaced) {
    fs::create_directories(sync / "device.json");
    SyncStateStore store(library.path());
    EXPECT_THROW(store.identity("H"), FileError);
    EXPECT_TRUE(fs::is_directory(sync / "device.json"));
    EXPECT_EQ(listing(sync), std::set<std::string>{"device.json"});
}

TEST_F(SyncStateStoreTest, SavedIdentityReadsBackAndEqualityIgnoresTheClock) {
    SyncStateStore store(library.path());
    auto identity = store.identity(std::nullopt);
    EXPECT_FALSE(JsonObject::parse(read(sync / "device.json")).contains("hardware"));
    identity.user = "_user/1";
    identity.keyID = N;
    identity.isEnabled = true;
    identity.clock.now(Date{1000.5});
    store.saveIdentity(identity);

    SyncStateStore later(library.path());
    auto read = later.identity("H");
    EXPECT_EQ(read, identity);
    EXPECT_EQ(read.clock, identity.clock);

    auto moved = identity;
    moved.clock.now(Date{2000});
    EXPECT_EQ(moved, identity);
    moved.keyID.reset();
    EXPECT_NE(moved, identity);
}

TEST_F(SyncStateStoreTest, TransportStateKeepsEmptyBytes) {
    SyncStateStore store(library.path());
    EXPECT_EQ(store.transportState(), std::nullopt);
    store.saveTransportState({});
    EXPECT_EQ(fs::file_size(sync / "transport.state"), 0u);
    EXPECT_EQ(store.transportState(), Bytes{});
}

TEST_F(SyncStateStoreTest, WipeLeavesTheIdentityAndOthersFolders) {
    SyncStateStore empty(library.path());
    empty.wipe();
    EXPECT_FALSE(fs::exists(sync));

    SyncStateStore store(library.path());
    auto identity = store.identity("H");
    fill(store);
    store.wipe();
    EXPECT_EQ(listing(sync), (std::set<std::string>{"device.json", "downloads", "outgoing"}));
    fs::remove(sync / "device.json");
    EXPECT_EQ(store.identity("H"), identity);
}

TEST_F(SyncStateStoreTest, EmptyBudgetRefusesSavesAndRemovals) {
    SyncStateStore store(library.path());
    store.identity("H");
    fill(store);
    auto before = listing(sync);
    auto shadowBefore = read(sync / "shadows" / ("meeting." + M.uuidString() + ".json"));

    store.setWritesLeft(0);
    expectUnknownWrite([&] { store.saveTransportState(bytes("new")); });
    expectUnknownWrite([&] { store.saveShadow({}, RecordName::meeting(M)); });
    expectUnknownWrite([&] { store.saveIdentity(store.identity("H")); });
    store.removeFile(sync / "transport.state");
    store.removeShadow(RecordName::meeting(M));
    store.wipe();
    store.removePurging(N);
    EXPECT_EQ(listing(sync), before);
    EXPECT_EQ(store.transportState(), bytes("state"));
    EXPECT_EQ(read(sync / "shadows" / ("meeting." + M.uuidString() + ".json")), shadowBefore);

    store.setWritesLeft(2);
    store.saveTransportState(bytes("one"));
    store.saveCachedRecord(bytes("two"), RecordName::key());
    expectUnknownWrite([&] { store.saveTransportState(bytes("three")); });
    EXPECT_EQ(store.transportState(), bytes("one"));

    store.setWritesLeft(std::nullopt);
    store.saveTransportState(bytes("unlimited"));
    store.removeAll();
    EXPECT_FALSE(fs::exists(sync));
}

TEST_F(SyncStateStoreTest, ShadowsReadTolerantly) {
    SyncStateStore store(library.path());
    auto name = RecordName::meeting(M);
    EXPECT_FALSE(store.shadow(name));
    EXPECT_FALSE(store.hasShadow(name));

    SyncStateStore::Shadow shadow{bytes("fields"), bytes(R"({"a":"\/"})"), std::nullopt};
    store.saveShadow(shadow, name);
    EXPECT_EQ(store.shadow(name), shadow);
    fs::path file = sync / "shadows" / ("meeting." + M.uuidString() + ".json");
    EXPECT_EQ(permissions(sync / "shadows"), fs::perms(0700));
    EXPECT_FALSE(JsonObject::parse(read(file)).contains("pending"));

    write(file, "{}");
    EXPECT_EQ(store.shadow(name), SyncStateStore::Shadow{});
    write(file, "not JSON");
    EXPECT_FALSE(store.shadow(name));
    EXPECT_TRUE(store.hasShadow(name));
    write(file, R"({"agreed":"not base64!"})");
    EXPECT_FALSE(store.shadow(name));

    store.saveShadow({}, RecordName::key());
    write(sync / "shadows" / "notes.json", "{}");
    write(sync / "shadows" / "key.json.asset", "{}");
    auto names = store.shadowNames();
    std::sort(names.begin(), names.end(), [](auto& a, auto& b) { return a.text() < b.text(); });
    EXPECT_EQ(names, (std::vector{RecordName::key(), name}));

    store.removeShadow(name);
    store.removeShadow(name);
    EXPECT_FALSE(store.hasShadow(name));
}

TEST_F(SyncStateStoreTest, ABatchHoldsShadowWritesThatReadsSeeUntilTheLastEndWritesThem) {
    SyncStateStore store(library.path());
    const RecordName kept = RecordName::meeting(M), added = RecordName::meeting(N);
    const SyncStateStore::Shadow old{bytes("1"), bytes("old"), std::nullopt};
    const SyncStateStore::Shadow changed{bytes("2"), bytes("new"), bytes("pending")};
    store.saveShadow(old, kept);
    const fs::path keptFile = sync / "shadows" / (kept.text() + ".json");
    const fs::path addedFile = sync / "shadows" / (added.text() + ".json");
    const std::string keptBytes = read(keptFile);

    store.beginBatch();
    store.beginBatch();
    store.saveShadow(changed, added);
    store.removeShadow(kept);
    EXPECT_EQ(store.shadow(added), changed);
    EXPECT_TRUE(store.hasShadow(added));
    EXPECT_FALSE(store.shadow(kept));
    EXPECT_FALSE(store.hasShadow(kept));
    EXPECT_EQ(store.shadowNames(), std::vector{added});
    store.saveShadow(old, kept);
    store.endBatch();
    // Only the outermost end writes, and the disk still holds what it held.
    EXPECT_FALSE(fs::exists(addedFile));
    EXPECT_EQ(read(keptFile), keptBytes);
    store.endBatch();
    EXPECT_EQ(SyncStateStore(library.path()).shadow(added), changed);
    EXPECT_EQ(SyncStateStore(library.path()).shadow(kept), old);
    EXPECT_EQ(permissions(addedFile), fs::perms(0600));
    EXPECT_EQ(std::distance(fs::directory_iterator(sync / "shadows"), fs::directory_iterator()), 2)
        << "no temporary file is left behind";

    // The budget still refuses at once, a wipe drops what the batch held, and a removal reaches the disk.
    {
        SyncStateStore::Batch batch(store);
        store.setWritesLeft(0);
        EXPECT_THROW(store.saveShadow(changed, kept), FileError);
        store.setWritesLeft(std::nullopt);
        store.saveShadow(changed, kept);
        store.wipe();
        store.saveShadow(old, added);
    }
    EXPECT_FALSE(fs::exists(keptFile));
    EXPECT_EQ(store.shadow(added), old);
    {
        SyncStateStore::Batch batch(store);
        store.removeShadow(added);
    }
    EXPECT_FALSE(fs::exists(addedFile));
}

// Shadows written ahead of a batch's close are named only by the close, as the batch then holds them: one
// changed or removed since is written or removed as it now is, and nothing written ahead is left behind.
TEST_F(SyncStateStoreTest, ABatchPreparedAheadIsNamedByItsCloseAsItThenStands) {
    SyncStateStore store(library.path());
    const RecordName first = RecordName::meeting(M), second = RecordName::meeting(N);
    const RecordName third = RecordName::activity(M);
    const SyncStateStore::Shadow one{bytes("1"), bytes("one"), std::nullopt};
    const SyncStateStore::Shadow two{bytes("2"), bytes("two"), bytes("pending")};
    const fs::path shadows = sync / "shadows";
    store.saveShadow(one, second);
    {
        SyncStateStore::Batch batch(store);
        store.saveShadow(one, first);
        store.saveShadow(two, second);
        store.saveShadow(one, third);
        store.prepareBatch();
        store.prepareBatch();
        EXPECT_EQ(SyncStateStore(library.path()).shadow(second), one) << "named before the close";
        EXPECT_FALSE(SyncStateStore(library.path()).hasShadow(first));
        store.saveShadow(two, first);
        store.removeShadow(third);
    }
    SyncStateStore reread(library.path());
    EXPECT_EQ(reread.shadow(first), two);
    EXPECT_EQ(reread.shadow(second), two);
    EXPECT_FALSE(reread.hasShadow(third));
    EXPECT_EQ(listing(shadows), (std::set<std::string>{first.text() + ".json", second.text() + ".json"}))
        << "no temporary file is left behind";

    // A wipe, or the store going, drops what was written ahead with what the batch held.
    for (const bool wipes : {true, false}) {
        SCOPED_TRACE(wipes);
        {
            SyncStateStore ahead(library.path());
            ahead.beginBatch();
            ahead.saveShadow(one, third);
            ahead.prepareBatch();
            if (wipes) {
                ahead.wipe();
                ahead.endBatch();
            }
        }
        EXPECT_FALSE(SyncStateStore(library.path()).hasShadow(third));
        if (fs::exists(shadows))
            EXPECT_EQ(listing(shadows).count(third.text() + ".json"), 0u);
        for (const auto& entry : fs::directory_iterator(sync))
            if (fs::is_directory(entry.path()))
                for (const auto& file : fs::directory_iterator(entry.path()))
                    EXPECT_NE(file.path().extension(), ".tmp") << file.path();
    }
}

TEST_F(SyncStateStoreTest, WaitingRecordsKeepTheirAssetCopies) {
    SyncStateStore store(library.path());
    fs::path asset = library.path() / "incoming.bin";
    write(asset, "encrypted part");
    SyncRecord withAsset{RecordName::track(M, "system", 2, 1), bytes("sealed"), asset, bytes("fields")};
    SyncRecord without{RecordName::meeting(N), bytes("other"), std::nullopt, std::nullopt};
    store.savePending(withAsset);
    store.savePending(without);

    std::string entryFile = withAsset.name.text() + ".json";
    fs::path copy = sync / "pending" / (entryFile + ".asset");
    EXPECT_EQ(read(copy), "encrypted part");
    EXPECT_EQ(permissions(copy), fs::perms(0600));
    EXPECT_EQ(JsonObject::parse(read(sync / "pending" / entryFile))["hasAsset"], true);
    EXPECT_FALSE(fs::exists(sync / "pending" / (without.name.text() + ".json.asset")));

    auto expected = withAsset;
    expected.asset = copy;
    EXPECT_EQ(store.pendingEntry(withAsset.name), expected);
    EXPECT_EQ(store.pendingEntry(without.name), without);
    auto entries = store.pendingEntries();
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_TRUE(std::find(entries.begin(), entries.end(), expected) != entries.end());
    EXPECT_TRUE(std::find(entries.begin(), entries.end(), without) != entries.end());

    // Saving a record given back, whose asset is already its copy, keeps that copy.
    store.savePending(expected);
    EXPECT_EQ(read(copy), "encrypted part");

    // A copy that went missing still comes back by its path.
    fs::remove(copy);
    EXPECT_EQ(store.pendingEntry(withAsset.name), expected);

    store.removePending(withAsset.name);
    store.removePending(withAsset.name);
    EXPECT_EQ(store.pendingEntries(), std::vector{without});
}

TEST_F(SyncStateStoreTest, FailedAssetCopyKeepsTheOldEntry) {
    SyncStateStore store(library.path());
    fs::path asset = library.path() / "incoming.bin";
    write(asset, "first");
    SyncRecord record{RecordName::meeting(M), bytes("sealed"), asset, std::nullopt};
    store.savePending(record);

    record.asset = library.path() / "vanished.bin";
    record.body = bytes("newer");
    EXPECT_THROW(store.savePending(record), FileError);
    auto kept = store.pendingEntry(record.name);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->body, bytes("sealed"));
    EXPECT_EQ(read(*kept->asset), "first");
}

TEST_F(SyncStateStoreTest, PendingListingLeavesOutWhatIsNoEntry) {
    SyncStateStore store(library.path());
    store.savePending({RecordName::meeting(M), bytes("sealed"), std::nullopt, std::nullopt});
    write(sync / "pending" / "notes.json", R"({"name":"key","body":"","hasAsset":false})");
    write(sync / "pending" / ("meeting." + M.uuidString() + ".json.asset"), "bytes");
    write(sync / "pending" / ("meeting." + N.uuidString() + ".json"), R"({"name":"key","body":""})");
    write(sync / "pending" / "key.json", R"({"name":"nothing","body":"","hasAsset":false})");
    // What an interrupted write leaves behind never ends in ".json".
    write(sync / "pending" / (".key.json." + UUID::random().uuidString() + ".tmp"),
          R"({"name":"key","body":"","hasAsset":false})");
    auto entries = store.pendingEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, RecordName::meeting(M));
}

TEST_F(SyncStateStoreTest, BudgetOfOneCopiesTheAssetThenRefusesTheEntry) {
    SyncStateStore store(library.path());
    fs::path asset = library.path() / "incoming.bin";
    write(asset, "part");
    store.setWritesLeft(1);
    SyncRecord record{RecordName::meeting(M), bytes("sealed"), asset, std::nullopt};
    expectUnknownWrite([&] { store.savePending(record); });
    EXPECT_EQ(listing(sync / "pending"), std::set<std::string>{"meeting." + M.uuidString() + ".json.asset"});
    EXPECT_TRUE(store.pendingEntries().empty());
}

TEST_F(SyncStateStoreTest, NamesThatWouldLeaveTheirFolderNameNoFile) {
    SyncStateStore store(library.path());
    auto escaping = RecordName::track(M, "../../../escape", 1, 0);
    EXPECT_THROW(store.saveShadow({}, escaping), FileError);
    EXPECT_THROW(store.savePending({escaping, bytes("x"), std::nullopt, std::nullopt}), FileError);
    EXPECT_THROW(store.saveCachedRecord(bytes("x"), escaping), FileError);
    EXPECT_FALSE(store.shadow(escaping));
    EXPECT_FALSE(store.hasShadow(escaping));
    store.removeShadow(escaping);
    store.removePending(escaping);
    EXPECT_TRUE(listing(library.path()).empty());
}

TEST_F(SyncStateStoreTest, CachedRecordsAndMediaStates) {
    SyncStateStore store(library.path());
    EXPECT_FALSE(store.cachedRecord(RecordName::key()));
    store.saveCachedRecord(bytes(R"({"keyID":"x"})"), RecordName::key());
    EXPECT_TRUE(fs::exists(sync / "records" / "key.json"));
    EXPECT_EQ(store.cachedRecord(RecordName::key()), bytes(R"({"keyID":"x"})"));
    store.removeCachedRecord(RecordName::key());
    EXPECT_FALSE(store.cachedRecord(RecordName::key()));

    EXPECT_FALSE(store.mediaState(M));
    MediaManifest manifest;
    manifest.tracks["microphone"] = MediaFile::track(3, std::vector<std::uint8_t>(32, 7), {{0, 3, {1, 2}}});
    store.saveMediaState(manifest, *UUID::parse("5e1f5e1f-0000-4000-8000-00000000000a"));
    EXPECT_EQ(listing(sync / "media"), std::set<std::string>{M.uuidString() + ".json"});
    EXPECT_EQ(store.mediaState(M), manifest);
    write(sync / "media" / (M.uuidString() + ".json"), R"({"playback":null})");
    EXPECT_FALSE(store.mediaState(M));
    store.removeMediaState(M);
    EXPECT_TRUE(listing(sync / "media").empty());
}

TEST_F(SyncStateStoreTest, RetiredPartsKeepTheEarliestDate) {
    SyncStateStore store(library.path());
    auto part = RecordName::track(M, "system", 1, 0);
    const Date ten{36000}, eleven{39600}, nine{32400};
    store.addRetired({part}, ten);
    store.addRetired({part}, eleven);
    EXPECT_EQ(store.retired().at(part), ten);
    store.addRetired({part}, nine);
    EXPECT_EQ(store.retired().at(part), nine);

    write(sync / "retired.json", R"({"playback.)" + N.uuidString() + R"(.r1.0":12.5,"no name":1,"key":2})");
    auto retired = store.retired();
    EXPECT_EQ(retired.size(), 2u);
    EXPECT_EQ(retired.at(RecordName::playback(N, 1, 0)), Date{12.5});
    write(sync / "retired.json", R"({"key":"2001-01-01T00:00:00Z"})");
    EXPECT_TRUE(store.retired().empty());

    fs::remove(sync / "retired.json");
    store.setWritesLeft(1);
    store.removeRetired({part});
    EXPECT_EQ(read(sync / "retired.json"), "{}");
    store.setWritesLeft(std::nullopt);
    store.saveRetired({});
    EXPECT_EQ(read(sync / "retired.json"), "{}");
}

TEST_F(SyncStateStoreTest, PurgingListsReadWholeOrNotAtAll) {
    SyncStateStore store(library.path());
    store.addPurging(M, {RecordName::meeting(M), RecordName::track(M, "system", 1, 0)});
    store.addPurging(M, {RecordName::activity(M)});
    EXPECT_EQ(store.purging(), (std::map<UUID, std::vector<RecordName>>{{M, {RecordName::activity(M)}}}));
    EXPECT_TRUE(JsonObject::parse(read(sync / "purging.json")).contains(M.uuidString()));

    write(sync / "purging.json", R"({")" + M.uuidString() + R"(":["key"],"not a UUID":["key"]})");
    EXPECT_EQ(store.purging(), (std::map<UUID, std::vector<RecordName>>{{M, {RecordName::key()}}}));
    write(sync / "purging.json", R"({")" + M.uuidString() + R"(":["key"],")" + N.uuidString() + R"(":["key","nothing"]})");
    EXPECT_TRUE(store.purging().empty());

    store.savePurging({{M, {RecordName::key()}}});
    store.setWritesLeft(1);
    store.removePurging(N);
    EXPECT_EQ(store.purging().size(), 1u);
    store.removePurging(M);
    EXPECT_TRUE(store.purging().empty());
    expectUnknownWrite([&] { store.savePurging({}); });
}

TEST_F(SyncStateStoreTest, ListsRecordNamesByExtension) {
    write(library.path() / "f" / "key.json", "");
    write(library.path() / "f" / ("meeting." + M.uuidString() + ".json"), "");
    write(library.path() / "f" / ("meeting." + M.uuidString() + ".json.asset"), "");
    write(library.path() / "f" / "notes.json", "");
    write(library.path() / "f" / ".json", "");
    auto names = SyncStateStore::recordNames(library.path() / "f", "json");
    std::sort(names.begin(), names.end(), [](auto& a, auto& b) { return a.text() < b.text(); });
    EXPECT_EQ(names, (std::vector{RecordName::key(), RecordName::meeting(M)}));
    // An asset copy's stem ends in ".json" and is no record name.
    EXPECT_TRUE(SyncStateStore::recordNames(library.path() / "f", "asset").empty());
    EXPECT_TRUE(SyncStateStore::recordNames(library.path() / "absent", "json").empty());

    SyncStateStore::createDirectory(library.path() / "a" / "b" / "c");
    EXPECT_EQ(permissions(library.path() / "a" / "b"), fs::perms(0700));
    EXPECT_THROW(SyncStateStore::createDirectory(library.path() / "f" / "key.json" / "below"), FileError);
}

// One operation at a time: read, change and write of the map are never interleaved.
TEST_F(SyncStateStoreTest, ConcurrentChangesOfOneMapLoseNothing) {
    SyncStateStore store(library.path());
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 10; ++i)
                store.addRetired({RecordName::track(M, "s" + std::to_string(t), 1, i)}, Date{double(i)});
        });
    }
    threads.clear();
    EXPECT_EQ(store.retired().size(), 40u);
}
