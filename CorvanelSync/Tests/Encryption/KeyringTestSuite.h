#pragma once

#include "CorvanelSync/Tests/Encryption/KeyringSandbox.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvanel::test {

// A suite on a private session bus of its own (one a suite: GLib keeps its first session bus connection) with a
// fresh GNOME Keyring daemon on it for each case; the cases are skipped where neither can be started.
class KeyringTestSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bus = new PrivateSessionBus;
        busFailure = bus->start();
    }
    static void TearDownTestSuite() {
        delete bus;
        bus = nullptr;
    }
    void SetUp() override {
        if (busFailure)
            GTEST_SKIP() << "no session bus to test against: " << *busFailure;
        keyring.emplace(*bus);
        if (auto reason = keyring->start())
            GTEST_SKIP() << "no Secret Service to test against: " << *reason;
    }

    static inline PrivateSessionBus* bus = nullptr;
    static inline std::optional<std::string> busFailure;
    std::optional<KeyringDaemon> keyring;
};

} // namespace corvanel::test
