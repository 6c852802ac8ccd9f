#include "Platform/System/AccessibilityTrust.h"

#include "Platform/Tests/System/AccessibilityBusLauncher.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace corvanel::platform {
namespace {

class AccessibilityTrustTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto failure = bus.start())
            GTEST_SKIP() << *failure;
        forgetProcessAccessibilityTrust();
    }
    void TearDown() override { forgetProcessAccessibilityTrust(); }

    test::PrivateSessionBus bus;
    test::AccessibilityBusLauncher launcher{bus};
};

TEST_F(AccessibilityTrustTest, TrustIsTheBusAnsweringAndTheProcessKeepsItsFirstAnswer) {
    // No accessibility service: nothing answers, nothing can be switched.
    EXPECT_FALSE(accessibilityBusAnswers());
    EXPECT_FALSE(isProcessTrustedForAccessibility());
    EXPECT_FALSE(isAccessibilityEnabled());
    EXPECT_FALSE(setAccessibilityEnabled(true));

    // The bus answers with the switch off: trust is the bus, not the switch.
    ASSERT_EQ(launcher.start(false), std::nullopt);
    EXPECT_TRUE(accessibilityBusAnswers());
    EXPECT_FALSE(isAccessibilityEnabled());
    EXPECT_TRUE(isProcessTrustedForAccessibility());

    // Gone: a fresh ask sees it, the process's own report does not.
    launcher.stop();
    EXPECT_FALSE(accessibilityBusAnswers());
    EXPECT_TRUE(isProcessTrustedForAccessibility());
    forgetProcessAccessibilityTrust();
    EXPECT_FALSE(isProcessTrustedForAccessibility());
}

TEST_F(AccessibilityTrustTest, TheSwitchIsSetAndItsChangesAreHeard) {
    ASSERT_EQ(launcher.start(false), std::nullopt);
    std::mutex mutex;
    std::vector<bool> heard;
    AccessibilityStatusWatch watch([&](bool enabled) {
        std::lock_guard lock(mutex);
        heard.push_back(enabled);
    });
    ASSERT_TRUE(test::waitUntilReady([&] { return watch.isListening(); }));
    auto heardSoFar = [&] {
        std::lock_guard lock(mutex);
        return heard;
    };

    EXPECT_TRUE(setAccessibilityEnabled(true));
    EXPECT_EQ(launcher.isEnabled(), "true");
    EXPECT_TRUE(isAccessibilityEnabled());
    ASSERT_TRUE(test::waitUntilReady([&] { return heardSoFar() == std::vector<bool>{true}; }));

    // Turned off elsewhere on the desktop.
    launcher.setEnabled(false);
    EXPECT_FALSE(isAccessibilityEnabled());
    EXPECT_TRUE(test::waitUntilReady([&] { return heardSoFar() == std::vector<bool>{true, false}; }));
}

} // namespace
} // namespace corvanel::platform
