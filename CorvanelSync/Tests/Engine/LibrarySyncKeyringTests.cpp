#include "CorvanelSync/Tests/Engine/EngineTestSupport.h"

#include "CorvanelSync/Encryption/KeychainLibraryKeyStore.h"
#include "CorvanelSync/Tests/Encryption/KeyringTestSuite.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using test::EngineHarness;
using Status = LibrarySync::Status;

// The engine on the desktop keyring, a private GNOME Keyring on a private session bus.
class LibrarySyncKeyringTest : public test::KeyringTestSuite {};

// Two libraries of one user on this computer share the keyring: the second adopts the key the first made,
// and a restart finds it there again. A locked keyring counts as no key, and the key comes once it opens.
TEST_F(LibrarySyncKeyringTest, TheKeyMadeForOneLibraryIsAdoptedByAnotherOnThisComputer) {
    KeychainLibraryKeyStore keychain;
    EngineHarness first(LibrarySync::Role::mac, &keychain);
    first.engine->start();
    const std::optional<RecoveryKey> recovery = first.engine->turnOn();
    ASSERT_TRUE(recovery);
    ASSERT_EQ(first.engine->status(), Status::on);
    const UUID keyID = *first.engine->loadIdentity().keyID;
    EXPECT_EQ(keyring->itemLabels({{"service", std::string(KeychainLibraryKeyStore::synchronizedService)},
                                   {"account", keyID.uuidString()}})
                  .size(),
              1u)
        << "kept for keyrings that carry it to other computers";

    // The second library, on a copy of the same cloud.
    EngineHarness second(LibrarySync::Role::mac, &keychain);
    second.server->createZones({SyncZone::library, SyncZone::transcripts, SyncZone::media});
    SyncRecord keyRecord = *first.server->record(RecordName::key());
    keyRecord.systemFields.reset();
    ASSERT_TRUE(second.server->send({keyRecord}, {}).failures.empty());
    second.engine->start();
    keyring->lockLoginKeyring();
    EXPECT_FALSE(second.engine->turnOn());
    EXPECT_EQ(second.engine->status(), Status::locked) << "a locked keyring holds no key for now";

    keyring->stop();
    ASSERT_FALSE(keyring->start()) << "the keyring opens again";
    second.engine->adoptLibraryKey();
    EXPECT_EQ(second.engine->status(), Status::on);
    EXPECT_EQ(second.engine->loadIdentity().keyID, keyID);

    // The next launch of the first library takes its key from the keyring.
    std::shared_ptr<LibrarySync> relaunched = first.makeEngine(LibrarySync::Role::mac, keychain, test::testHardware);
    relaunched->start();
    EXPECT_EQ(relaunched->status(), Status::on);
}

} // namespace
} // namespace corvanel
