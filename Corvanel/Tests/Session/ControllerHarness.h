#pragma once

#include "Corvanel/Session/SessionController.h"
#include "Corvanel/Tests/Session/FakePassServices.h"
#include "Corvanel/Tests/Session/FakeServices.h"
#include "CorvanelCore/Foundation/ManualMainQueue.h"
#include "CorvanelCore/Tests/Library/TestLibraryWriter.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace corvanel::test {

// A controller on a real temporary library with the fakes of final passes and library actions, driven
// through a manual main queue that the test plays: `drainUntil` runs it until the background work it
// waits for has answered.
class ControllerHarness : public ::testing::Test {
protected:
    ControllerHarness() { makeController(); }

    void makeController() {
        controller.reset();
        SessionServices services = fakes.services(mainQueue, defaults, [this] { return clock; });
        passFakes.bind(services, folder.path() / "tmp");
        if (adjustServices)
            adjustServices(services);
        controller = std::make_unique<SessionController>(store, std::move(services), true, true);
    }

    template <class Done> bool drainUntil(Done&& done) {
        for (int i = 0; i < 4000; ++i) {
            mainQueue.runDue();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Runs a task of the controller to its end.
    template <class Make> void run(Make&& make) {
        bool finished = false;
        struct Runner {
            static Task<void> run(Task<void> task, bool& finished) {
                co_await std::move(task);
                finished = true;
            }
        };
        controller->tasks().start([&](std::stop_token) { return Runner::run(make(), finished); });
        ASSERT_TRUE(drainUntil([&] { return finished; }));
    }
    // Runs a task that answers a value, or the error it threw.
    template <class T, class Make> std::variant<T, std::string> answer(Make&& make) {
        std::optional<std::variant<T, std::string>> result;
        struct Runner {
            static Task<void> run(Task<T> task, std::optional<std::variant<T, std::string>>& result) {
                try {
                    result = co_await std::move(task);
                } catch (const std::exception& error) {
                    result = std::string(error.what());
                }
            }
        };
        controller->tasks().start([&](std::stop_token) { return Runner::run(make(), result); });
        EXPECT_TRUE(drainUntil([&] { return result.has_value(); }));
        return result ? *result : std::variant<T, std::string>(std::string("never answered"));
    }
    // Lets every job the queue holds run out.
    void settle() {
        ASSERT_TRUE(drainUntil([&] { return !controller->passes().current() && controller->background().idle(); }));
        mainQueue.runDue();
    }

    Meeting makeMeeting(double createdAt, Meeting::State state, std::string title = "Standup") {
        Meeting meeting;
        meeting.id = UUID::random();
        meeting.title = std::move(title);
        meeting.createdAt = Date{createdAt};
        meeting.localeIdentifier = "en_US";
        meeting.state = state;
        store.create(meeting);
        return store.meeting(meeting.id);
    }
    std::string shortID(const Meeting& meeting) const { return meeting.id.uuidString().substr(0, 8); }

    TemporaryFolder folder;
    LogLines log;
    // Fails every write of the file it is told to, as a full disk would.
    std::shared_ptr<TestLibraryWriter> writer = std::make_shared<TestLibraryWriter>();
    MeetingStore store{folder.path() / "Library", writer};
    UserDefaults defaults{folder.path() / "defaults.json"};
    ManualMainQueue mainQueue;
    Date clock{800'000'000};
    FakeServices fakes;
    FakePassServices passFakes;
    // Changes the services of the next controller that `makeController` makes.
    std::function<void(SessionServices&)> adjustServices;
    std::unique_ptr<SessionController> controller;
};

} // namespace corvanel::test
