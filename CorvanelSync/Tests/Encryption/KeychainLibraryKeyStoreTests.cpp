/*
 * Runs the library key store against a real GNOME Keyring daemon and checks what ends up in the
 * keyring, both through the store and behind its back. A library key can be held as a device-only
 * item and as a synchronized one, told apart by the service attribute and sharing the key's UUID
 * as account. The fixture builds those attribute sets; the cases then read items with
 * Keyring::lookup or list their labels over D-Bus. Two cases lock or stop the daemon and require a
 * KeychainError from reading, saving and deleting alike. The final test compares KeychainError
 * values and needs no keyring.
 */
#include "CorvanelSync/Encryption/KeychainError.h"
#include "CorvanelSync/Encryption/KeychainLibraryKeyStore.h"
#include "CorvanelSync/Encryption/SyncCryptoError.h"
#include "Platform/Keychain/Keyring.h"

#include "CorvanelSync/Tests/Encryption/KeyringTestSuite.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace corvanel;
using platform::Keyring;

namespace {

class KeychainLibraryKeyStoreTest : public test::KeyringTestSuite {
protected:
    // The Secret Service matches items that hold at least the attributes asked for, so an item
    // that also carries an access group still answers to these two.
    static Keyring::Attributes item(std::string_view service, const UUID& id) {
        return {{"service", std::string(service)}, {"account", id.uuidString()}};
    }
    static Keyring::Attributes localItem(const UUID& id) {
        return item(KeychainLibraryKeyStore::localService, id);
    }
    static Keyring::Attributes synchronizedItem(const UUID& id) {
        return item(KeychainLibraryKeyStore::synchronizedService, id);
    }

    // The keyring must answer a failure at once: the engine calls the store on its own thread and a
    // hang there stops sync. A hang would last the bus's 25-second call timeout; the bound sits well below
    // that and leaves room for a loaded test machine, where an answer has been seen to take seconds.
    template <class Operation> KeychainError keychainFailure(Operation&& operation) {
        auto started = std::chrono::steady_clock::now();
        try {
            operation();
        } catch (const KeychainError& error) {
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
            EXPECT_FALSE(error.description().empty());
            return error;
        }
        // Reached when the operation returned normally. The failure is a non-fatal one because
        // gtest's ASSERT macros return void and do not compile in a function with a result; the
        // error with status 0 only lets the caller run on in a test already marked as failed.
        ADD_FAILURE() << "no KeychainError was thrown";
        return KeychainError(0, "", "");
    }

    // Built with the fixture object, before SetUp starts the daemon, so constructing a store has
    // to work while no keyring is running.
    KeychainLibraryKeyStore store;
};

} // namespace

TEST_F(KeychainLibraryKeyStoreTest, EmptyKeyringHasNoKeyAndDeletesCleanly) {
    auto id = UUID::random();
    EXPECT_FALSE(store.key(id));
    // Deleting a key that was not saved is a success, which the malformed-item test below relies
    // on when it clears the keyring before its first case.
    EXPECT_NO_THROW(store.deleteKey(id));
}

TEST_F(KeychainLibraryKeyStoreTest, SaveWritesTheSynchronizedItemOnlyWhenAsked) {
    auto key = LibraryKey::generate();
    store.save(key, false);
    auto found = store.key(key.id());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id(), key.id());
    EXPECT_EQ(found->rawRepresentation(), key.rawRepresentation());
    // Read past the store, so a store that remembered the key without writing it would fail here.
    EXPECT_EQ(Keyring::lookup(localItem(key.id())), key.rawRepresentation());
    EXPECT_FALSE(Keyring::lookup(synchronizedItem(key.id())));
    // One label comes back for each matching item, so comparing with a one-element list checks the
    // count as well as the text.
    EXPECT_EQ(keyring->itemLabels(localItem(key.id())), std::vector<std::string>{"Corvanel library key"});

    // The device-only item already exists at this point; the second save has to add the
    // synchronized one all the same.
    store.save(key, true);
    EXPECT_EQ(Keyring::lookup(synchronizedItem(key.id())), key.rawRepresentation());
}

TEST_F(KeychainLibraryKeyStoreTest, SavingTwiceUpdatesOneItemOfEachService) {
    auto first = LibraryKey::generate();
    auto secondBytes = platform::SecureBytes(32, 0x5A);
    // Same identifier, different bytes: both saves address the same two items, and the second must
    // replace the secrets in place.
    LibraryKey second(first.id(), secondBytes);
    store.save(first, true);
    store.save(second, true);
    EXPECT_EQ(store.key(first.id())->rawRepresentation(), secondBytes);
    EXPECT_EQ(Keyring::lookup(synchronizedItem(first.id())), secondBytes);
    // A save that added instead of updating would leave two items here, and which of them a later
    // lookup returned would be uncertain.
    EXPECT_EQ(keyring->itemLabels(localItem(first.id())).size(), 1u);
    EXPECT_EQ(keyring->itemLabels(synchronizedItem(first.id())).size(), 1u);
}

TEST_F(KeychainLibraryKeyStoreTest, AnUpdateKeepsTheItemAsItWasAdded) {
    auto key = LibraryKey::generate();
    // The item is planted with a label the store does not write. After the save the secret is the
    // new key while the label is still the old one, which shows that an update touches the secret
    // alone.
    Keyring::store(localItem(key.id()), "Added elsewhere", std::vector<std::uint8_t>(32, 1));
    store.save(key, false);
    EXPECT_EQ(store.key(key.id())->rawRepresentation(), key.rawRepresentation());
    EXPECT_EQ(keyring->itemLabels(localItem(key.id())), std::vector<std::string>{"Added elsewhere"});
}

TEST_F(KeychainLibraryKeyStoreTest, TheSynchronizedItemAloneIsFound) {
    auto key = LibraryKey::generate();
    // With no device-only item present, the store has to go on to the synchronized service.
    Keyring::store(synchronizedItem(key.id()), "Corvanel library key", key.rawRepresentation());
    auto found = store.key(key.id());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->rawRepresentation(), key.rawRepresentation());
}

TEST_F(KeychainLibraryKeyStoreTest, ItemsOfTheWrongLengthAreMalformed) {
    auto key = LibraryKey::generate();
    // The first case fixes the order of reading: the device-only item is taken first, and when its
    // length is wrong the read fails instead of falling back to the valid 32-byte synchronized
    // item.
    struct Case {
        const char* name;
        std::size_t localSize;  // 0: no device-only item
        std::size_t synchronizedSize;
    } cases[] = {{"a 16-byte device-only item masks a sound synchronized one", 16, 32},
                 {"a 33-byte device-only item", 33, 0},
                 {"a 31-byte synchronized item", 0, 31}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left. Otherwise the third case would still find the
        // 33-byte device-only item of the second and fail on that, leaving its own 31-byte item
        // untested.
        store.deleteKey(key.id());
        if (c.localSize)
            Keyring::store(localItem(key.id()), "Corvanel library key", std::vector<std::uint8_t>(c.localSize, 1));
        if (c.synchronizedSize)
            Keyring::store(synchronizedItem(key.id()), "Corvanel library key",
                                 std::vector<std::uint8_t>(c.synchronizedSize, 2));
        try {
            store.key(key.id());
            ADD_FAILURE() << "read a key";
        } catch (const SyncCryptoError& error) {
            EXPECT_EQ(error, SyncCryptoError::malformed());
        }
    }
}

TEST_F(KeychainLibraryKeyStoreTest, DeleteRemovesBothItems) {
    auto key = LibraryKey::generate(), other = LibraryKey::generate();
    store.save(key, true);
    store.save(other, true);
    store.deleteKey(key.id());
    EXPECT_FALSE(store.key(key.id()));
    EXPECT_TRUE(keyring->itemLabels(localItem(key.id())).empty());
    EXPECT_TRUE(keyring->itemLabels(synchronizedItem(key.id())).empty());
    // The deletion must match on the account too; matching on the service alone would take this
    // second key with it.
    EXPECT_TRUE(store.key(other.id()));
}

TEST_F(KeychainLibraryKeyStoreTest, AnAccessGroupIsStoredAndMatched) {
    KeychainLibraryKeyStore shared{std::string(KeychainLibraryKeyStore::sharedAccessGroup)};
    KeychainLibraryKeyStore elsewhere{std::string("another.group")};
    auto key = LibraryKey::generate();
    shared.save(key, true);
    auto withGroup = localItem(key.id());
    // With the group added, the search matches only an item that was stored with that attribute.
    withGroup.emplace("access-group", KeychainLibraryKeyStore::sharedAccessGroup);
    EXPECT_EQ(keyring->itemLabels(withGroup).size(), 1u);
    EXPECT_TRUE(shared.key(key.id()));
    // The key exists under the same identifier, so it is the differing group alone that hides it
    // from this store.
    EXPECT_FALSE(elsewhere.key(key.id()));
}

TEST_F(KeychainLibraryKeyStoreTest, ALockedKeyringIsAnErrorNeverAMissingKey) {
    auto key = LibraryKey::generate();
    store.save(key, true);
    keyring->lockLoginKeyring();
    // The braced list is evaluated from left to right before the loop body runs, so all three
    // operations meet the locked keyring. An empty result from key() means that there is no key,
    // hence a locked keyring has to throw instead.
    for (auto error : {keychainFailure([&] { store.key(key.id()); }),
                       keychainFailure([&] { store.save(LibraryKey::generate(), false); }),
                       keychainFailure([&] { store.deleteKey(key.id()); })}) {
        EXPECT_EQ(error.status(), platform::KeyringError::lockedCode);
        EXPECT_EQ(error.domain(), platform::KeyringError::secretErrorDomain);
    }
}

TEST_F(KeychainLibraryKeyStoreTest, AStoppedKeyringIsAnError) {
    auto id = UUID::random();
    // Only the daemon ends; the bus stays up with nobody owning the secrets name and nothing to
    // activate, so the error comes from D-Bus and not from the keyring.
    keyring->stop();
    auto stopped = keychainFailure([&] { store.key(id); });
    EXPECT_EQ(stopped.domain(), "g-dbus-error-quark") << stopped.description();
    // The returned errors are dropped, but keychainFailure has already checked that each came in
    // time and has a description.
    keychainFailure([&] { store.save(LibraryKey::generate(), true); });
    keychainFailure([&] { store.deleteKey(id); });
}

TEST(KeychainErrorTest, DescriptionIsGLibsMessageOrTheCode) {
    EXPECT_EQ(KeychainError(2, "secret-error-quark", "The keyring is locked").description(), "The keyring is locked");
    EXPECT_EQ(KeychainError(-25308, "secret-error-quark", "").description(), "Keychain error -25308");
    // Equality looks at status and domain. The message is left out, so differing texts for one
    // failure still compare equal, while the same code 2 in another domain does not.
    EXPECT_EQ(KeychainError(2, "secret-error-quark", "a"), KeychainError(2, "secret-error-quark", "b"));
    EXPECT_NE(KeychainError(2, "secret-error-quark", "a"), KeychainError(2, "g-dbus-error-quark", "a"));
}
