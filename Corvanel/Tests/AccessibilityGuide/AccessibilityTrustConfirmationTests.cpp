#include "Corvanel/AccessibilityGuide/AccessibilityTrustConfirmation.h"

#include "CorvanelCore/Foundation/ManualMainQueue.h"
#include "CorvanelKit/Readers/MeetingSpeakerMonitor.h"
#include "CorvanelCore/Tests/Search/LogCapture.h"
#include "Platform/System/AccessibilityTrust.h"
#include "Platform/Tests/System/AccessibilityBusLauncher.h"

#include <gtest/gtest.h>

#include <thread>

namespace corvanel {
namespace {

using namespace std::chrono_literals;

Task<void> confirmInto(AccessibilityTrustConfirmation* confirmation, std::optional<bool>* answer) {
    *answer = co_await confirmation->confirmAccessibilityTrust();
}

std::size_t countOccurrences(const std::string& text, const std::string& line) {
    std::size_t found = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++found;
    return found;
}

constexpr const char* takenOff = "accessibility: taken off the list while running; reading meeting apps stops";
constexpr const char* allowedAgain = "accessibility: allowed again";

// Real copies of the application answer over a real accessibility service on the test's own bus.
class AccessibilityTrustConfirmationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto failure = bus.start())
            GTEST_SKIP() << *failure;
        platform::forgetProcessAccessibilityTrust();
        MeetingSpeakerMonitor::setSuspended(false);
    }
    void TearDown() override {
        platform::forgetProcessAccessibilityTrust();
        MeetingSpeakerMonitor::setSuspended(false);
    }

    std::unique_ptr<AccessibilityTrustConfirmation> make(std::filesystem::path executable = CORVANEL_EXECUTABLE) {
        AccessibilityTrustConfirmation::Environment environment;
        environment.executable = std::move(executable);
        environment.continuousNow = [this] { return queue.now(); };
        environment.isSandboxed = [] { return false; };
        return std::make_unique<AccessibilityTrustConfirmation>(queue, std::move(environment));
    }

    // Every answer of callers that start together, once all have come.
    std::vector<std::optional<bool>> confirm(AccessibilityTrustConfirmation& confirmation, int callers = 1) {
        std::vector<std::optional<bool>> answers(static_cast<std::size_t>(callers));
        TaskGroup group(queue);
        for (auto& answer : answers)
            group.start([&confirmation, slot = &answer](std::stop_token) { return confirmInto(&confirmation, slot); });
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        auto allCame = [&] {
            return std::all_of(answers.begin(), answers.end(), [](const auto& answer) { return answer.has_value(); });
        };
        while (!allCame() && std::chrono::steady_clock::now() < deadline) {
            queue.runDue();
            std::this_thread::sleep_for(1ms);
        }
        return answers;
    }
    bool confirmOnce(AccessibilityTrustConfirmation& confirmation) {
        std::optional<bool> answer = confirm(confirmation).front();
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(false);
    }

    test::TemporaryFolder folder;
    test::LogCapture log{folder.path()};
    test::PrivateSessionBus bus;
    test::AccessibilityBusLauncher launcher{bus};
    ManualMainQueue queue;
};

TEST_F(AccessibilityTrustConfirmationTest, ReadingFollowsTheBusAsItGoesAndComesBack) {
    auto confirmation = make();
    // An earlier confirmation found the trust gone. Without the process's own trust nothing is
    // probed, and that suspension stays.
    MeetingSpeakerMonitor::setSuspended(true);
    EXPECT_FALSE(confirmOnce(*confirmation));
    EXPECT_EQ(confirmation->probesStarted(), 0);
    EXPECT_TRUE(MeetingSpeakerMonitor::isSuspended());
    EXPECT_EQ(countOccurrences(log.text(), allowedAgain), 0u);

    // The bus is up: a copy confirms it, and reading goes on.
    ASSERT_EQ(launcher.start(), std::nullopt);
    EXPECT_TRUE(confirmOnce(*confirmation));
    EXPECT_EQ(confirmation->probesStarted(), 1);
    EXPECT_FALSE(MeetingSpeakerMonitor::isSuspended());
    EXPECT_TRUE(MeetingSpeakerMonitor::canRead());
    EXPECT_EQ(countOccurrences(log.text(), allowedAgain), 1u);

    // Gone while the process still believes in it: the copy says no, reading stops, said once.
    queue.advance(AccessibilityTrustConfirmation::answerReuse);
    launcher.stop();
    EXPECT_FALSE(confirmOnce(*confirmation));
    EXPECT_EQ(confirmation->probesStarted(), 2);
    EXPECT_TRUE(MeetingSpeakerMonitor::isSuspended());
    EXPECT_FALSE(MeetingSpeakerMonitor::canRead());
    // Within the next 2 s that answer serves without another copy or line.
    queue.advance(1900ms);
    EXPECT_FALSE(confirmOnce(*confirmation));
    EXPECT_EQ(confirmation->probesStarted(), 2);
    EXPECT_EQ(countOccurrences(log.text(), takenOff), 1u);

    // Back: the next copy after the 2 s says yes.
    ASSERT_EQ(launcher.start(), std::nullopt);
    EXPECT_FALSE(confirmOnce(*confirmation));
    queue.advance(100ms);
    EXPECT_TRUE(confirmOnce(*confirmation));
    EXPECT_EQ(confirmation->probesStarted(), 3);
    EXPECT_FALSE(MeetingSpeakerMonitor::isSuspended());
    const std::string text = log.text();
    EXPECT_EQ(countOccurrences(text, allowedAgain), 2u);
    EXPECT_EQ(countOccurrences(text, takenOff), 1u);
}

TEST_F(AccessibilityTrustConfirmationTest, CallersArrivingTogetherShareOneCopy) {
    ASSERT_EQ(launcher.start(), std::nullopt);
    auto confirmation = make();
    const std::vector<std::optional<bool>> answers = confirm(*confirmation, 2);
    EXPECT_EQ(answers, (std::vector<std::optional<bool>>{true, true}));
    EXPECT_EQ(confirmation->probesStarted(), 1);
}

TEST_F(AccessibilityTrustConfirmationTest, ACopyThatCannotStartNeverStopsTheReading) {
    ASSERT_EQ(launcher.start(), std::nullopt);
    auto confirmation = make(folder.path() / "no-such-program");
    EXPECT_TRUE(confirmOnce(*confirmation));
    EXPECT_EQ(confirmation->probesStarted(), 0);
    EXPECT_FALSE(MeetingSpeakerMonitor::isSuspended());
    EXPECT_EQ(countOccurrences(log.text(), takenOff), 0u);
}

} // namespace
} // namespace corvanel
