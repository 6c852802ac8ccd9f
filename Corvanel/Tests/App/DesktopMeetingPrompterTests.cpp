/*
 * Checks that a callback given to observeCalendar runs on calendar changes and on loss of access
 * while its token is held, and stays silent once the token is released.
 */
#include "Corvanel/App/DesktopMeetingPrompter.h"
#include "Corvanel/Calendar/CalendarAccess.h"
#include "CorvanelCore/Foundation/ManualMainQueue.h"
#include "Platform/Calendar/InMemoryCalendar.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using namespace std::chrono_literals;

TEST(DesktopMeetingPrompter, TheCalendarIsFollowedForAsLongAsItsTokenLives) {
    // The option lambdas hold references to the queue and store, so both are declared before the
    // access and outlive it.
    ManualMainQueue queue;
    platform::InMemoryCalendar store;
    CalendarAccess::Options options;
    options.open = [&]() -> platform::CalendarStore& { return store; };
    options.now = [&] { return queue.now(); };
    // Runs the work inline on the calling thread, so the test needs no wait for another one.
    options.worker = [](std::function<void()> work) { work(); };
    CalendarAccess access(queue, std::move(options));
    queue.runDue();
    ASSERT_EQ(access.status(), CalendarAccess::Status::allowed);

    int told = 0;
    std::shared_ptr<void> token = DesktopMeetingPrompter::observeCalendar(access, queue, [&] { ++told; });
    // The prompter keeps a token only when it holds something.
    ASSERT_TRUE(token);
    // A change of the calendars, then the service going away: each is told once the access has taken it.
    platform::CalendarOccurrence review;
    review.calendar = {"work", "Work", "", "", true, false};
    review.uid = "review";
    review.start = 1772445600;
    review.end = 1772449200;
    store.add(review);
    queue.runDue();
    EXPECT_EQ(told, 1);
    store.setUnavailable("the service stopped");
    access.updateStatus();
    queue.runDue();
    ASSERT_EQ(access.status(), CalendarAccess::Status::denied);
    EXPECT_GT(told, 1);

    // Only known to exceed 1, so the count is saved for comparison.
    const int whileHeld = told;
    token.reset();
    store.setUnavailable(std::nullopt);
    access.updateStatus();
    queue.advance(2s);
    // Shows that access really came back, so the unchanged count below comes from the released
    // token and not from a lack of changes.
    EXPECT_EQ(access.status(), CalendarAccess::Status::allowed);
    EXPECT_EQ(told, whileHeld);
}

} // namespace
} // namespace corvanel
