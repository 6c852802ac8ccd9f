/*
 * Tests the in-memory key store by saving, finding, replacing and deleting keys under their
 * identifiers, first from one thread and then from eight at once.
 */
#include "CorvanelSync/Encryption/InMemoryLibraryKeyStore.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace corvanel;

TEST(InMemoryLibraryKeyStoreTest, SavesFindsAndDeletes) {
    InMemoryLibraryKeyStore store;
    auto key = LibraryKey::generate();
    EXPECT_FALSE(store.key(key.id()));
    store.save(key, false);
    ASSERT_TRUE(store.key(key.id()));
    EXPECT_EQ(store.key(key.id())->rawRepresentation(), key.rawRepresentation());

    // Same identifier with different bytes, so the lookup below shows whether the save replaced
    // the stored key.
    LibraryKey replacement(key.id(), platform::SecureBytes(32, 3));
    store.save(replacement, true);
    EXPECT_EQ(store.key(key.id())->rawRepresentation(), replacement.rawRepresentation());

    store.deleteKey(key.id());
    EXPECT_FALSE(store.key(key.id()));
    // Deleting an identifier that is already gone must be harmless.
    EXPECT_NO_THROW(store.deleteKey(key.id()));
}

TEST(InMemoryLibraryKeyStoreTest, ConcurrentSavesLoseNoEntry) {
    InMemoryLibraryKeyStore store;
    constexpr int threads = 8, perThread = 200;
    std::vector<std::vector<LibraryKey>> keys(threads);
    for (auto& list : keys)
        for (int i = 0; i < perThread; ++i)
            list.push_back(LibraryKey::generate());
    {
        // The jthreads join when this block closes, so the final lookups run after all 8 * 200 =
        // 1,600 saves.
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                for (const auto& key : keys[t]) {
                    // Even threads pass true and odd ones false, which mixes both kinds of save.
                    store.save(key, t % 2 == 0);
                    EXPECT_TRUE(store.key(key.id()));
                }
            });
        }
    }
    for (const auto& list : keys)
        for (const auto& key : list)
            ASSERT_TRUE(store.key(key.id()));
}
