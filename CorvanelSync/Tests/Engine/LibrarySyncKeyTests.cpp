/*
 * Runs a sync engine against a fake cloud server and checks how it makes, adopts, replaces,
 * unlocks and gives up the key it seals records with. The tests seed an identity, key store and
 * cached or waiting records in a harness, start the engine, then call it directly or hand it a
 * sync event. The outcome is read from several sides: the engine's status, the key it really seals
 * with, the identity saved on disk, the server, and the shadows and queue that decide what is sent
 * again. Seeding comes before start() wherever the engine is meant to find the data there, and
 * after it where the data must arrive late. The table tests build a fresh harness for each row, so
 * no row sees another's state.
 */
#include "CorvanelSync/Tests/Engine/EngineTestSupport.h"

#include "CorvanelCore/Tests/Search/LogCapture.h"
#include "CorvanelSync/Encryption/SealedPayload.h"
#include "CorvanelSync/Encryption/SyncCryptoError.h"
#include "CorvanelSync/Records/ActivityRecord.h"
#include "CorvanelSync/Records/DeviceRecord.h"
#include "CorvanelSync/Transport/SyncTransportError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <vector>

namespace corvanel {
namespace {

using test::EngineHarness;
using Shadow = SyncStateStore::Shadow;
using Status = LibrarySync::Status;

// The order counts: the failed fetch test compares this list element by element with the
// transport's pending zones, while the server's zones are compared as a set.
const std::vector<SyncZone> everyZone = {SyncZone::library, SyncZone::transcripts, SyncZone::media};

// Joins what a key record needs: the key's identifier, a verifier by which a held key can be
// checked, and the key itself wrapped under the recovery key. The key's bytes go in only in that
// wrapped form.
KeyRecord keyRecordOf(const LibraryKey& key, const RecoveryKey& recovery, Date created = Date{728'500'000}) {
    const auto verifier = key.verifier();
    return KeyRecord(key.id(), {verifier.begin(), verifier.end()}, recovery.wrap(key), created);
}

// The body is encoded but not sealed, because a computer must be able to read the key record
// before it holds the library key. The tag becomes the record's system fields, so a test that
// passes 7 can later tell that the shadow came from this very record.
SyncRecord fetchedKeyRecord(const KeyRecord& record, std::int64_t tag = 1) {
    return SyncRecord{RecordName::key(), RecordBody::encode(record), std::nullopt, FakeCloudServer::systemFields(tag)};
}

// A key record another computer saved in the cloud.
void putInTheCloud(EngineHarness& h, const KeyRecord& record) {
    h.server->createZones(everyZone);
    // A failed ASSERT returns from this helper only, and the calling test goes on. It also
    // requires the helper to return void.
    ASSERT_TRUE(
        h.server->send({SyncRecord{RecordName::key(), RecordBody::encode(record), std::nullopt, std::nullopt}}, {})
            .failures.empty());
}

// Gives nothing when the server has no key record, which is how tests tell that none was sent. The
// body is decoded without a key, as it was never sealed.
std::optional<KeyRecord> keyRecordInTheCloud(EngineHarness& h) {
    std::optional<SyncRecord> stored = h.server->record(RecordName::key());
    if (!stored)
        return std::nullopt;
    return RecordBody::decode<KeyRecord>(stored->body);
}

// The identifier of the key the engine seals with, none while it holds none.
std::optional<UUID> keyInUse(LibrarySync& engine) {
    // Seals one throwaway byte and reads the key's identifier back from the payload. This reports
    // the key that really does the sealing, whatever the saved identity claims.
    try {
        return SealedPayload::keyID(engine.seal(std::vector<std::uint8_t>{1}, RecordName::key()));
    } catch (const LibrarySync::SyncError&) {
        // Only the engine's own SyncError counts as holding no key. Any other exception passes
        // through and fails the test.
        return std::nullopt;
    }
}

// The record name's text goes into the seal beside the key. An engine that lacks this key cannot
// open the payload, so a saved entry of this kind shows by staying or going whether the key came
// into use.
SyncRecord sealedActivity(const LibraryKey& key, const UUID& meeting, const SpeakerActivity& activity) {
    const RecordName name = RecordName::activity(meeting);
    return SyncRecord{name, SealedPayload::seal(RecordBody::encode(ActivityRecord(meeting, activity)), key, name.text()),
                      std::nullopt, FakeCloudServer::systemFields(1)};
}

// A key with the identifier of `key` but other bytes: it does not verify against `key`'s record.
LibraryKey impostorOf(const LibraryKey& key) {
    // Keeping the identifier makes a lookup by identifier succeed, so only the check against the
    // record's verifier can turn this key away.
    const std::vector<std::uint8_t> bytes(LibraryKey::byteCount, 0x5a);
    return LibraryKey(key.id(), bytes);
}

// Counts what the engine asks of the key store.
class CountingKeyStore : public LibraryKeyStore {
public:
    // Lookups alone are counted; saving and deleting leave the counter as it is, so a test may
    // fill the store without disturbing the count.
    std::optional<LibraryKey> key(const UUID& id) const override {
        ++asked;
        return keys.key(id);
    }
    void save(const LibraryKey& key, bool synchronized) override { keys.save(key, synchronized); }
    void deleteKey(const UUID& id) override { keys.deleteKey(id); }

    InMemoryLibraryKeyStore keys;
    // Mutable because key() is const, and atomic so that a lookup from another thread is counted
    // correctly too.
    mutable std::atomic<int> asked{0};
};

// The search resumes one character after the last match, so overlapping matches count as well:
// "aa" in "aaa" gives 2.
std::size_t occurrences(const std::string& text, const std::string& line) {
    std::size_t count = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    return count;
}

// Turning on must settle on one key per library. With no record in the cloud a key is made and its
// recovery key returned; with a record, that key is adopted if held here, and otherwise the engine
// stays locked without making a rival.
TEST(LibrarySyncKeys, TurningOnAdoptsTheCloudsKeyOrMakesOneWhenThereIsNone) {
    struct Case {
        const char* what;
        enum { noRecord, recordOfAHeldKey, recordOfAnUnheldKey } cloud;
        Status status;
        bool recoveryKeyReturned;
    };
    const Case cases[] = {
        {"an empty cloud: the key is made here", Case::noRecord, Status::on, true},
        {"another computer's key, held here", Case::recordOfAHeldKey, Status::on, false},
        {"another computer's key, not held here", Case::recordOfAnUnheldKey, Status::locked, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness h;
        // Sync starts out disabled and with no key named, so whatever is found enabled or named
        // later was put there by turnOn().
        h.seedIdentity(false, std::nullopt);
        h.engine->start();
        const LibraryKey theirs = LibraryKey::generate();
        const RecoveryKey theirRecovery = RecoveryKey::generate();
        if (c.cloud != Case::noRecord)
            putInTheCloud(h, keyRecordOf(theirs, theirRecovery));
        if (c.cloud == Case::recordOfAHeldKey)
            h.keys.save(theirs, true);
        std::vector<Status> heard;
        // The observer hears the current status as soon as it is set, so the first entry is off,
        // from before turnOn() begins.
        h.engine->setOnStatus([&](Status status) { heard.push_back(status); });

        const std::optional<RecoveryKey> recovery = h.engine->turnOn();

        EXPECT_EQ(h.engine->status(), c.status);
        EXPECT_EQ(heard.front(), Status::off);
        EXPECT_EQ(heard.back(), c.status);
        EXPECT_EQ(h.server->zones(), (std::set<SyncZone>(everyZone.begin(), everyZone.end())));
        EXPECT_TRUE(h.engine->hasKeyRecord());
        EXPECT_EQ(recovery.has_value(), c.recoveryKeyReturned);
        // turnOn() has already handed the recovery key to its caller, so a second request must
        // come back empty, in the rows that made a key as in those that did not.
        EXPECT_FALSE(h.engine->takeRecoveryToShow()) << "handed out once";
        // A new store over the same folder reads what reached the disk, not what the engine holds
        // in memory.
        const SyncStateStore::Identity saved = SyncStateStore(h.folder.path()).identity(test::testHardware);
        EXPECT_TRUE(saved.isEnabled);

        const std::optional<KeyRecord> inTheCloud = keyRecordInTheCloud(h);
        ASSERT_TRUE(inTheCloud);
        if (c.cloud == Case::noRecord) {
            // The record made here: the recovery key opens it, and the key in use is the one it names.
            ASSERT_TRUE(recovery);
            // Opening the wrapped key and recomputing its verifier proves that both parts of the
            // record describe the same key. A record that failed this could not be unlocked on
            // another computer.
            const LibraryKey opened = recovery->unwrap(inTheCloud->recoveryWrapped, inTheCloud->keyID);
            const auto verifier = opened.verifier();
            EXPECT_EQ(inTheCloud->verifier, std::vector<std::uint8_t>(verifier.begin(), verifier.end()));
            EXPECT_EQ(keyInUse(*h.engine), inTheCloud->keyID);
            EXPECT_TRUE(h.keys.key(inTheCloud->keyID));
            EXPECT_EQ(saved.keyID, inTheCloud->keyID);
            EXPECT_EQ(RecordBody::decode<KeyRecord>(*h.state.cachedRecord(RecordName::key())), *inTheCloud);
        } else {
            EXPECT_EQ(inTheCloud->keyID, theirs.id()) << "no second key was made";
            EXPECT_EQ(keyInUse(*h.engine), c.status == Status::on ? std::optional(theirs.id()) : std::nullopt);
            // In the locked row sync is saved as enabled but names no key, so the identity does
            // not claim a key that this computer lacks.
            EXPECT_EQ(saved.keyID, c.status == Status::on ? std::optional(theirs.id()) : std::nullopt);
        }
    }
}

TEST(LibrarySyncKeys, TurningOnWithAKeyInUseFetchesAndScansAndMakesNothing) {
    EngineHarness h;
    const LibraryKey key = h.startSyncing();
    // With this key's record already in the cloud, a second key made by mistake would show up as a
    // different identifier in the checks below.
    putInTheCloud(h, keyRecordOf(key, RecoveryKey::generate()));
    h.engine->turnOff();
    h.transport->activate();
    auto [meeting, generation] = test::addMeeting(h.store, "Standup", {.transcript = false});

    // No recovery key is returned because no key was made; the one held before turning off is used
    // again.
    EXPECT_FALSE(h.engine->turnOn());
    EXPECT_EQ(h.engine->status(), Status::on);
    EXPECT_EQ(keyInUse(*h.engine), key.id());
    EXPECT_EQ(keyRecordInTheCloud(h)->keyID, key.id());
    // The meeting was added while sync was off, so its queued save can only come from the scan
    // that turnOn() runs.
    EXPECT_TRUE(h.transport->pendingSaves().contains(RecordName::meeting(meeting.id))) << "the scan ran";
}

TEST(LibrarySyncKeys, AFailedFetchKeepsTheIdentityEnabledAndSavedAndTheZonesQueued) {
    EngineHarness h;
    h.seedIdentity(false, std::nullopt);
    h.engine->start();
    h.transport->failNextFetch(std::make_exception_ptr(std::runtime_error("the network is down")), 0);

    // The error reaches the caller, yet the choice to sync is already on disk. The engine is
    // therefore enabled without a key, which is the locked status, and the queued zones are still
    // there for a later attempt.
    EXPECT_THROW(h.engine->turnOn(), std::runtime_error);
    EXPECT_EQ(h.engine->status(), Status::locked);
    EXPECT_TRUE(SyncStateStore(h.folder.path()).identity(test::testHardware).isEnabled);
    EXPECT_EQ(h.transport->state().pendingZones, everyZone);
    EXPECT_FALSE(h.engine->hasKeyRecord()) << "no key is made before a fetch has caught up";

    // A failure to enable ends it before anything is asked of the cloud.
    EngineHarness unsaved;
    unsaved.seedIdentity(false, std::nullopt);
    unsaved.engine->start();
    // With no writes left the identity cannot be saved. The status then stays off and no zone is
    // queued, which shows that saving comes before any work for the transport.
    unsaved.state.setWritesLeft(0);
    EXPECT_THROW(unsaved.engine->turnOn(), FileError);
    EXPECT_EQ(unsaved.engine->status(), Status::off);
    EXPECT_TRUE(unsaved.transport->state().pendingZones.empty());
}

TEST(LibrarySyncKeys, AKeyRecordThatCannotBeSentKeepsTheKeyAndItsRecoveryKeyAndGoesLater) {
    EngineHarness h;
    test::LogCapture log(h.folder.path());
    h.server->createZones(everyZone);
    // Enabled but with no key: this is the state in which catching up with a cloud that has no key
    // record makes a key.
    h.seedIdentity(true, std::nullopt);
    h.engine->start();
    h.transport->failNextSend(std::make_exception_ptr(std::runtime_error("offline")));

    h.engine->handle(SyncEvent::caughtUp());

    EXPECT_TRUE(log.contains("sync: the library key's record goes later: offline"));
    EXPECT_EQ(h.engine->status(), Status::on);
    EXPECT_TRUE(keyInUse(*h.engine));
    EXPECT_FALSE(keyRecordInTheCloud(h));
    // The key record stays queued after the failed send, and it is the only thing queued.
    EXPECT_EQ(h.transport->state().pendingSaves, std::vector<RecordName>{RecordName::key()});
    // The recovery key is still handed out although the record has not gone, because the new key
    // is already in use.
    EXPECT_TRUE(h.engine->takeRecoveryToShow());

    // The next send takes it; a later catching up makes no other key.
    h.transport->sendChanges();
    EXPECT_EQ(keyRecordInTheCloud(h)->keyID, keyInUse(*h.engine));
    // A second catching up finds a key in use and a record known, so the identifiers must still
    // match. A second key would break the equality checked next.
    h.engine->handle(SyncEvent::caughtUp());
    EXPECT_EQ(keyRecordInTheCloud(h)->keyID, keyInUse(*h.engine));
}

TEST(LibrarySyncKeys, AKeyThatCannotBeMadeShowsNoRecoveryKeyAndIsTriedAtTheNextCatchingUp) {
    // Declared before the harness that keeps a pointer to it, so that it is destroyed after the
    // harness.
    test::UnreachableKeyStore unreachable;
    EngineHarness h(LibrarySync::Role::mac, &unreachable);
    test::LogCapture log(h.folder.path());
    h.seedIdentity(true, std::nullopt);
    h.engine->start();

    h.engine->handle(SyncEvent::caughtUp());
    h.engine->handle(SyncEvent::caughtUp());

    // Two events give two log lines: the first failure does not stop the second attempt. No
    // recovery key may be shown for either, since it would open nothing.
    EXPECT_EQ(occurrences(log.text(), "sync: couldn't make the library key: "), 2u);
    EXPECT_EQ(h.engine->status(), Status::locked);
    EXPECT_FALSE(h.engine->takeRecoveryToShow());
    EXPECT_FALSE(keyRecordInTheCloud(h));
    EXPECT_EQ(h.engine->lockQueue(), 0u);
}

// Reaching the key store is worth it only when the engine is locked and knows a key record.
// Without a record there is nothing to look up or verify against, and with a key in use there is
// nothing to adopt.
TEST(LibrarySyncKeys, AdoptingAsksTheKeyStoreOnlyWhenLockedWithARecordAndUsesOnlyAVerifyingKey) {
    struct Case {
        const char* what;
        bool record;
        bool keyInUse;
        enum { none, theKey, anImpostor, unreachable } held;
        bool asked;
        bool adopted;
    };
    const Case cases[] = {
        {"no key record", false, false, Case::theKey, false, false},
        {"a key in use", true, true, Case::theKey, false, false},
        {"the key arrived in the keyring", true, false, Case::theKey, true, true},
        {"the keyring holds none", true, false, Case::none, true, false},
        {"a key of the same name that does not verify", true, false, Case::anImpostor, true, false},
        {"a keyring that cannot be reached", true, false, Case::unreachable, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CountingKeyStore counting;
        test::UnreachableKeyStore unreachable;
        // The cast gives both arms of the conditional a common type; two sibling classes would not
        // compile here.
        LibraryKeyStore& store = c.held == Case::unreachable ? static_cast<LibraryKeyStore&>(unreachable) : counting;
        EngineHarness h(LibrarySync::Role::mac, &store);
        test::LogCapture log(h.folder.path());
        const LibraryKey key = LibraryKey::generate();
        // A key meant to be in use is stored before start(), which loads it. The other rows store
        // theirs after start(), so that finding it is left to adoptLibraryKey().
        if (c.keyInUse)
            counting.save(key, true);
        h.seedIdentity(true, c.keyInUse ? std::optional(key.id()) : std::nullopt);
        if (c.record)
            h.state.saveCachedRecord(RecordBody::encode(keyRecordOf(key, RecoveryKey::generate())), RecordName::key());
        h.engine->start();
        const auto [meeting, generation] = test::addMeeting(h.store, "Standup", {.transcript = false});
        h.state.savePending(sealedActivity(key, meeting.id, test::smallActivity("Grace")));
        if (c.held == Case::theKey)
            counting.save(key, true);
        if (c.held == Case::anImpostor)
            counting.save(impostorOf(key), true);
        // start() may have asked the store already, so the count is cleared to leave only the
        // lookups made by the call under test.
        counting.asked = 0;

        h.engine->adoptLibraryKey();

        // In the unreachable row the engine is given the other store, so this counter stays at 0
        // even though the row says the store is asked.
        EXPECT_EQ(counting.asked > 0, c.asked && c.held != Case::unreachable);
        EXPECT_EQ(keyInUse(*h.engine), c.adopted || c.keyInUse ? std::optional(key.id()) : std::nullopt);
        EXPECT_EQ(h.engine->status(), c.adopted || c.keyInUse ? Status::on : Status::locked);
        if (c.adopted) {
            EXPECT_EQ(h.store.speakerActivity(meeting), test::smallActivity("Grace")) << "what waited is applied";
            EXPECT_TRUE(h.state.pendingEntries().empty());
            EXPECT_EQ(h.engine->loadIdentity().keyID, key.id());
        }
        if (!c.adopted && !c.keyInUse) {
            // The sealed activity cannot be opened without the key, so it has to stay waiting and
            // must not be dropped.
            EXPECT_EQ(h.state.pendingEntries().size(), 1u);
        }
        EXPECT_TRUE(log.text().empty()) << "adopting logs only a failure to use the key";
        EXPECT_EQ(h.engine->lockQueue(), 0u);
    }
}

// Both keys are held and the saved identity names a, but the cached record names b. The record
// wins, and the identity on disk is rewritten to match, so the next start does not begin from the
// old key.
TEST(LibrarySyncKeys, StartAdoptsTheKeyOfTheCachedRecordWhenTheIdentityNamesAnother) {
    EngineHarness h;
    const LibraryKey a = LibraryKey::generate();
    const LibraryKey b = LibraryKey::generate();
    h.keys.save(a, true);
    h.keys.save(b, true);
    h.seedIdentity(true, a.id());
    h.state.saveCachedRecord(RecordBody::encode(keyRecordOf(b, RecoveryKey::generate())), RecordName::key());

    h.engine->start();

    EXPECT_EQ(keyInUse(*h.engine), b.id());
    EXPECT_EQ(h.engine->status(), Status::on);
    EXPECT_EQ(SyncStateStore(h.folder.path()).identity(test::testHardware).keyID, b.id());
}

TEST(LibrarySyncKeys, TheRecoveryKeyUnlocksOnlyTheKeyItWasMadeFor) {
    const LibraryKey key = LibraryKey::generate();
    const RecoveryKey recovery = RecoveryKey::generate();
    const KeyRecord record = keyRecordOf(key, recovery);
    // A typing slip that still parses: one symbol changed.
    const platform::SecureString formatted = recovery.formatted();
    std::string typed(formatted.begin(), formatted.end());
    // The swap changes the symbol whatever it was: a leading 7 becomes 8, and anything else
    // becomes 7.
    typed[0] = typed[0] == '7' ? '8' : '7';
    const RecoveryKey mistyped = *RecoveryKey::parse(typed);
    const RecoveryKey otherLibrarys = RecoveryKey::generate();
    // Opens under the recovery key, but holds other bytes than the verifier proves.
    KeyRecord forged = record;
    // The identifier and verifier still belong to the real key while the wrapped bytes are the
    // impostor's. Unwrapping therefore succeeds, and only the verifier check stands in the way.
    forged.recoveryWrapped = recovery.wrap(impostorOf(key));

    struct Case {
        const char* what;
        std::optional<KeyRecord> known;
        const RecoveryKey* entered;
        // At most one of the two codes is set in a row. When neither is, the row is expected to
        // unlock.
        std::optional<LibrarySync::SyncError::Code> syncError;
        std::optional<SyncCryptoError::Code> cryptoError;
    };
    const Case cases[] = {
        {"before any key record", std::nullopt, &recovery, LibrarySync::SyncError::Code::noLibraryKey, std::nullopt},
        {"mistyped", record, &mistyped, std::nullopt, SyncCryptoError::Code::wrongRecoveryKey},
        {"another library's", record, &otherLibrarys, std::nullopt, SyncCryptoError::Code::wrongRecoveryKey},
        {"a record that does not verify", forged, &recovery, std::nullopt, SyncCryptoError::Code::wrongRecoveryKey},
        {"the right one", record, &recovery, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness h;
        h.seedIdentity(true, std::nullopt);
        if (c.known)
            h.state.saveCachedRecord(RecordBody::encode(*c.known), RecordName::key());
        h.engine->start();
        const auto [meeting, generation] = test::addMeeting(h.store, "Standup", {.transcript = false});
        h.state.savePending(sealedActivity(key, meeting.id, test::smallActivity("Grace")));
        const bool unlocks = !c.syncError && !c.cryptoError;

        try {
            h.engine->unlockWithRecoveryKey(*c.entered);
            // Reached only when nothing was thrown, so a row that should be refused fails here.
            EXPECT_TRUE(unlocks);
        } catch (const LibrarySync::SyncError& error) {
            // If the row expects the other kind of error this optional is empty and the comparison
            // fails, so the type of the exception is checked along with its code.
            EXPECT_EQ(error.code(), c.syncError);
        } catch (const SyncCryptoError& error) {
            EXPECT_EQ(error.code(), c.cryptoError);
        }

        EXPECT_EQ(h.engine->lockQueue(), 0u);
        EXPECT_EQ(h.engine->status(), unlocks ? Status::on : Status::locked);
        EXPECT_EQ(keyInUse(*h.engine), unlocks ? std::optional(key.id()) : std::nullopt);
        // The key enters the store only on success; a refused recovery key must leave no unproven
        // key behind, under this identifier or in the saved identity.
        EXPECT_EQ(h.keys.key(key.id()).has_value(), unlocks);
        EXPECT_EQ(SyncStateStore(h.folder.path()).identity(test::testHardware).keyID,
                  unlocks ? std::optional(key.id()) : std::nullopt);
        EXPECT_EQ(h.state.pendingEntries().empty(), unlocks);
        if (unlocks) {
            EXPECT_EQ(h.store.speakerActivity(meeting), test::smallActivity("Grace"));
        }
    }
}

// The rows of a fetched key record, by what the engine held before.
TEST(LibrarySyncKeys, AFetchedKeyRecordUsesAKeyOnlyWhenItIsHeldAndVerifies) {
    // The rows cross what was in use before with what the store holds for the fetched record. A
    // key is sealed with only if it is held and verifies; otherwise the old key is given up as
    // well, since the record no longer names it. Only a change from one usable key to another
    // sends everything again.
    struct Case {
        const char* what;
        bool enabled;
        enum { none, theSameKey, anotherKey } before;
        enum { notHeld, held, impostorHeld } fetchedKey;
        Status status;
        bool keyed;
        bool sentAgain;
    };
    const Case cases[] = {
        {"the key in use", true, Case::theSameKey, Case::held, Status::on, true, false},
        {"a held key while none was in use", true, Case::none, Case::held, Status::on, true, false},
        {"a held key while another was in use", true, Case::anotherKey, Case::held, Status::on, true, true},
        {"a key not held here", true, Case::anotherKey, Case::notHeld, Status::locked, false, false},
        {"a held key that does not verify", true, Case::anotherKey, Case::impostorHeld, Status::locked, false, false},
        {"a key not held here, sync off", false, Case::anotherKey, Case::notHeld, Status::off, false, false},
        {"a held key, sync off", false, Case::none, Case::held, Status::off, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness h;
        const LibraryKey fetchedKey = LibraryKey::generate();
        const LibraryKey otherKey = LibraryKey::generate();
        if (c.fetchedKey == Case::held)
            h.keys.save(fetchedKey, true);
        if (c.fetchedKey == Case::impostorHeld)
            h.keys.save(impostorOf(fetchedKey), true);
        std::optional<LibraryKey> before;
        if (c.before == Case::theSameKey)
            before = fetchedKey;
        if (c.before == Case::anotherKey)
            before = otherKey;
        if (before) {
            h.keys.save(*before, true);
            h.seedIdentity(c.enabled, before->id());
            h.cacheKeyRecord(*before);
            // Agreed with the cloud, so that queueing runs past the key record.
            h.state.saveShadow(Shadow{FakeCloudServer::systemFields(1), h.state.cachedRecord(RecordName::key()),
                                      std::nullopt},
                               RecordName::key());
        } else {
            h.seedIdentity(c.enabled, std::nullopt);
        }
        h.engine->start();
        const auto [meeting, generation] = test::addMeeting(h.store, "Standup", {.transcript = false});
        const RecordName meetingName = RecordName::meeting(meeting.id);
        h.engine->scan();
        if (std::optional<Shadow> staged = h.state.shadow(meetingName)) // agreed, as if sent
            h.state.saveShadow(Shadow{FakeCloudServer::systemFields(2), staged->pending, std::nullopt}, meetingName);
        // Empties the queue, so that whatever is found in it later was put there by the fetched
        // key record.
        h.takeQueued();
        h.state.savePending(sealedActivity(fetchedKey, meeting.id, test::smallActivity("Grace")));
        std::vector<Status> heard;
        h.engine->setOnStatus([&](Status status) { heard.push_back(status); });

        const KeyRecord record = keyRecordOf(fetchedKey, RecoveryKey::generate(), Date{728'600'000});
        h.engine->handle(SyncEvent::fetched({fetchedKeyRecord(record, 7)}, {}));

        EXPECT_EQ(h.engine->status(), c.status);
        // The first entry is the status heard on setting the observer. A switch from one held key
        // to another stays on and gives 1 entry; on to locked, or locked to on, gives 2. A passing
        // lock during the switch would add more.
        EXPECT_EQ(heard.size(), c.status == heard.front() ? 1u : 2u) << "one change at most";
        // With sync off a held key still comes into use and is saved in the identity; only the
        // status stays off.
        EXPECT_EQ(keyInUse(*h.engine), c.keyed ? std::optional(fetchedKey.id()) : std::nullopt);
        EXPECT_EQ(SyncStateStore(h.folder.path()).identity(test::testHardware).keyID,
                  c.keyed ? std::optional(fetchedKey.id()) : std::nullopt);
        EXPECT_TRUE(h.engine->hasKeyRecord());
        EXPECT_EQ(RecordBody::decode<KeyRecord>(*h.state.cachedRecord(RecordName::key())), record);
        // The outer parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(h.state.shadow(RecordName::key()),
                  (Shadow{FakeCloudServer::systemFields(7), RecordBody::encode(record), std::nullopt}));
        // What waited for the fetched key is applied once it comes into use, and stays while it is not;
        // the record of the key in use changes nothing but itself.
        const bool applied = c.keyed && c.enabled && c.before != Case::theSameKey;
        EXPECT_EQ(h.state.pendingEntries().empty(), applied);
        EXPECT_EQ(h.store.speakerActivity(meeting).has_value(), applied);
        if (before && c.enabled) {
            const std::optional<Shadow> meetingShadow = h.state.shadow(meetingName);
            ASSERT_TRUE(meetingShadow);
            EXPECT_EQ(meetingShadow->systemFields, FakeCloudServer::systemFields(2));
            // Dropping the agreed copy makes the meeting count as unsent under the new key, while
            // its system fields stay at tag 2. In a locked row the agreed copy is kept.
            EXPECT_EQ(!meetingShadow->agreed, c.sentAgain);
            const std::vector<RecordName> queued = h.takeQueued();
            EXPECT_EQ(std::find(queued.begin(), queued.end(), meetingName) != queued.end(), c.sentAgain);
        }
    }
}

TEST(LibrarySyncKeys, AKeyRecordThatDoesNotDecodeChangesNothing) {
    EngineHarness h;
    const LibraryKey key = h.startSyncing();
    const Shadow keyShadow = *h.state.shadow(RecordName::key());
    // These bytes spell {"k":1}, which is well-formed JSON but has none of a key record's
    // contents.
    const std::vector<std::uint8_t> garbage = {'{', '"', 'k', '"', ':', '1', '}'};
    h.engine->handle(SyncEvent::fetched({SyncRecord{RecordName::key(), garbage, std::nullopt,
                                                    FakeCloudServer::systemFields(9)}},
                                        {}));
    // The shadow must not take on tag 9, and the bad body must neither replace the cached record
    // nor be kept waiting for later.
    EXPECT_EQ(h.state.shadow(RecordName::key()), keyShadow);
    EXPECT_NE(h.state.cachedRecord(RecordName::key()), garbage);
    EXPECT_EQ(keyInUse(*h.engine), key.id());
    EXPECT_EQ(h.engine->status(), Status::on);
    EXPECT_TRUE(h.state.pendingEntries().empty());
}

TEST(LibrarySyncKeys, AnotherComputersKeyWinningDropsTheRecoveryKeyNotShownYet) {
    EngineHarness h;
    h.seedIdentity(true, std::nullopt);
    h.engine->start();
    // Catching up makes a key here and holds its recovery key ready to be shown. The test does not
    // ask for it at this point, because taking it would empty it and make the later check pass for
    // the wrong reason.
    h.engine->handle(SyncEvent::caughtUp());
    ASSERT_EQ(h.engine->status(), Status::on);

    h.engine->handle(SyncEvent::fetched({fetchedKeyRecord(keyRecordOf(LibraryKey::generate(), RecoveryKey::generate()), 5)}, {}));

    // The dropped recovery key opens only the key that lost, so showing it would leave the user
    // with one that does not open the library.
    EXPECT_FALSE(h.engine->takeRecoveryToShow());
    EXPECT_EQ(h.engine->status(), Status::locked);
}

TEST(LibrarySyncKeys, AKeyRecordLeftWaitingByAnEarlierRunIsAppliedAtStart) {
    EngineHarness h;
    const LibraryKey key = LibraryKey::generate();
    h.keys.save(key, true);
    h.seedIdentity(true, std::nullopt);
    // The record waits in the pending entries rather than in the cache. start() has to apply it,
    // adopt the held key it names and then remove the entry.
    h.state.savePending(fetchedKeyRecord(keyRecordOf(key, RecoveryKey::generate())));

    h.engine->start();

    EXPECT_EQ(keyInUse(*h.engine), key.id());
    EXPECT_EQ(h.engine->status(), Status::on);
    EXPECT_FALSE(h.state.pendingEntry(RecordName::key()));
}

TEST(LibrarySyncKeys, SendingEverythingAgainDropsAgreedCopiesAndNamesTheTranscriptsThatWereSent) {
    EngineHarness h;
    h.startSyncing();
    auto [meeting, generation] = test::addMeeting(h.store, "Standup", {.voiceprints = true, .activity = true});
    h.engine->scan();
    // The cloud agreed on everything that went.
    for (const RecordName& name : h.takeQueued()) {
        const std::optional<Shadow> staged = h.state.shadow(name);
        // What was staged as pending becomes the agreed copy, as a successful send would leave it.
        // The device record's agreed copy is built by hand instead.
        std::optional<std::vector<std::uint8_t>> agreed = staged ? staged->pending : std::nullopt;
        if (name.kind() == RecordName::Kind::device)
            agreed = RecordBody::encode(DeviceRecord("Test computer", "Linux", "1.0", true, h.now()));
        h.state.saveShadow(Shadow{FakeCloudServer::systemFields(3), agreed, std::nullopt}, name);
    }
    h.engine->scan();
    // An empty queue here is the baseline: names queued from now on are due to the change of key
    // and not to unsent edits.
    ASSERT_TRUE(h.takeQueued().empty());

    const LibraryKey next = LibraryKey::generate();
    h.keys.save(next, true);
    h.engine->handle(SyncEvent::fetched({fetchedKeyRecord(keyRecordOf(next, RecoveryKey::generate()), 4)}, {}));
    ASSERT_EQ(keyInUse(*h.engine), next.id());

    const std::vector<RecordName> queued = h.takeQueued();
    const UUID device = h.engine->loadIdentity().device;
    for (const RecordName& name : {RecordName::meeting(meeting.id), RecordName::activity(meeting.id),
                                   RecordName::transcript(*generation), RecordName::voiceprints(*generation),
                                   RecordName::device(device)})
        EXPECT_TRUE(std::find(queued.begin(), queued.end(), name) != queued.end()) << name.text();
    for (const RecordName& name : h.state.shadowNames()) {
        // The key record's shadow was just replaced by the fetched one, so it carries tag 4 and is
        // checked on its own at the end.
        if (name.kind() == RecordName::Kind::key)
            continue;
        const Shadow shadow = *h.state.shadow(name);
        EXPECT_FALSE(shadow.agreed) << name.text();
        EXPECT_EQ(shadow.systemFields, FakeCloudServer::systemFields(3)) << name.text();
    }
    EXPECT_EQ(h.state.shadow(RecordName::key())->systemFields, FakeCloudServer::systemFields(4));
}

// Only a transcript with a shadow of its own counts as sent. In the second row a voiceprints
// shadow alone gives no names. A reader sends again only where it has the audio, so the same two
// shadows give 0 names without the file and 2 with it.
TEST(LibrarySyncKeys, TheTranscriptsToSendAgainAreThoseThatReachedTheCloud) {
    struct Case {
        const char* what;
        LibrarySync::Role role;
        bool transcript;
        bool transcriptShadow;
        bool voiceprintsShadow;
        bool audioHere;
        int names; // 0: none, 1: the transcript, 2: with its voiceprints
    };
    const Case cases[] = {
        {"no transcript", LibrarySync::Role::mac, false, false, false, false, 0},
        {"never sent", LibrarySync::Role::mac, true, false, true, false, 0},
        {"sent without voiceprints", LibrarySync::Role::mac, true, true, false, false, 1},
        {"sent with voiceprints", LibrarySync::Role::mac, true, true, true, false, 2},
        {"a reader without the audio", LibrarySync::Role::reader, true, true, true, false, 0},
        {"a reader with the audio", LibrarySync::Role::reader, true, true, true, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness h(c.role);
        EXPECT_TRUE(h.engine->sentTranscriptNames().empty()) << "an empty library";
        auto [meeting, generation] = test::addMeeting(h.store, "Standup", {.transcript = c.transcript});
        // A meeting without a transcript has no generation, so a random identifier fills the
        // place; that row saves no shadow under it.
        const UUID named = generation.value_or(UUID::random());
        if (c.transcriptShadow)
            h.state.saveShadow(Shadow{FakeCloudServer::systemFields(1), std::nullopt, std::nullopt},
                               RecordName::transcript(named));
        if (c.voiceprintsShadow)
            h.state.saveShadow(Shadow{FakeCloudServer::systemFields(1), std::nullopt, std::nullopt},
                               RecordName::voiceprints(named));
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the engine looks for it.
        if (c.audioHere)
            std::ofstream(h.store.trackDestination(meeting, AudioSource::microphone)) << "audio";
        std::vector<RecordName> expected;
        if (c.names >= 1)
            expected.push_back(RecordName::transcript(named));
        if (c.names == 2)
            expected.push_back(RecordName::voiceprints(named));
        // The comparison is ordered: a transcript's name comes before that of its voiceprints.
        EXPECT_EQ(h.engine->sentTranscriptNames(), expected);
    }
}

TEST(LibrarySyncKeys, TurningOffAndForgettingIsAReadersOnly) {
    EngineHarness mac;
    mac.startWithKey();
    try {
        mac.engine->turnOffAndForget();
        // Reached only if the call did not throw, which would mean that a mac had gone ahead with
        // forgetting.
        ADD_FAILURE() << "a mac forgot its synced library";
    } catch (const LibrarySync::SyncError& error) {
        EXPECT_EQ(error.code(), LibrarySync::SyncError::Code::notEnabled);
    }
    EXPECT_NO_THROW(mac.transport->fetchChanges()) << "the transport still runs";
    EXPECT_EQ(mac.engine->status(), Status::on);

    EngineHarness reader(LibrarySync::Role::reader);
    reader.startSyncing();
    auto [recorded, recordedGeneration] = test::addMeeting(reader.store, "Recorded here");
    // The audio file is what sets this meeting apart as recorded here. The second meeting has
    // none, and it is the one that forgetting removes.
    std::ofstream(reader.store.trackDestination(recorded, AudioSource::system)) << "audio";
    auto [synced, syncedGeneration] = test::addMeeting(reader.store, "Synced");
    reader.engine->scan();
    std::vector<std::set<UUID>> told;
    reader.engine->setOnChange([&](const std::set<UUID>& meetings) { told.push_back(meetings); });

    reader.engine->turnOffAndForget();

    // The transport has been stopped, so fetching throws, in contrast to the mac above, where the
    // refused call left it running.
    EXPECT_THROW(reader.transport->fetchChanges(), SyncTransportError);
    EXPECT_EQ(reader.engine->status(), Status::off);
    EXPECT_FALSE(SyncStateStore(reader.folder.path()).identity(test::testHardware).isEnabled);
    EXPECT_TRUE(reader.state.shadowNames().empty());
    EXPECT_FALSE(reader.state.cachedRecord(RecordName::key()));
    const std::vector<Meeting> left = reader.store.allMeetings();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.front().id, recorded.id);
    // The inner braces make one empty set, so the observer must have been told exactly once, with
    // no meetings named. An empty list would mean it was not told at all.
    EXPECT_EQ(told, std::vector<std::set<UUID>>{{}});
    EXPECT_EQ(reader.engine->lockQueue(), 0u);
}

} // namespace
} // namespace corvanel
