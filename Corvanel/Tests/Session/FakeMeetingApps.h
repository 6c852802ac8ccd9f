#pragma once

#include "Corvanel/Session/Services.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace corvanel::test {

// A speaker monitor that notes what it was told, in order, and hands out the activity the test sets.
class RecordingSpeakerMonitor final : public MeetingSpeakerMonitorService {
public:
    std::mutex mutex;
    std::vector<std::string> calls;
    std::optional<SpeakerActivity> activitySoFar;
    std::vector<std::string> yourNames;
    MeetingAppMonitorService::StatusHandler onStatus;
    // The clock the recording handed it, to time looks by.
    std::function<double(std::uint64_t)> sessionSeconds;

    void pause() override { note("pause"); }
    void resume() override { note("resume"); }
    void start() override { note("start"); }
    std::optional<SpeakerActivity> finish() override {
        note("finish");
        return currentActivity();
    }
    std::optional<SpeakerActivity> currentActivity() override {
        std::lock_guard lock(mutex);
        return activitySoFar;
    }
    std::optional<SessionState::LiveSpeaker> activity(double, double) override { return std::nullopt; }
    std::vector<std::string> callList() {
        std::lock_guard lock(mutex);
        return calls;
    }

private:
    void note(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
};

// A meeting-place watch that answers each look from a script (nothing once it runs out) and notes when on
// the continuous clock each look came.
class ScriptedMeetingPlace final : public MeetingPlaceWatch {
public:
    explicit ScriptedMeetingPlace(std::function<std::chrono::nanoseconds()> now) : now_(std::move(now)) {}

    std::mutex mutex;
    std::vector<std::optional<Found>> script;
    std::vector<std::chrono::nanoseconds> lookTimes;
    std::vector<std::optional<MeetingHost>> preferred;
    std::atomic<int> looks = 0;
    std::atomic<bool> stopped = false;

    std::optional<Found> look(const std::optional<MeetingHost>& previous) override {
        std::lock_guard lock(mutex);
        lookTimes.push_back(now_());
        preferred.push_back(previous);
        const std::size_t index = lookTimes.size() - 1;
        ++looks;
        return index < script.size() ? script[index] : std::nullopt;
    }
    void stop() override { stopped = true; }

private:
    std::function<std::chrono::nanoseconds()> now_;
};

// The meeting applications as the test lets them be read: whether the process is trusted, whether the
// applications can be read now (each ask noted with its time), and the monitors and watch it made.
class FakeMeetingApps final : public MeetingAppMonitorService {
public:
    explicit FakeMeetingApps(std::function<std::chrono::nanoseconds()> now)
        : place(std::make_shared<ScriptedMeetingPlace>(now)), now_(std::move(now)) {}

    std::atomic<bool> trusted = true;
    std::atomic<bool> readable = true;
    std::mutex mutex;
    std::vector<std::chrono::nanoseconds> readChecks;
    std::vector<std::shared_ptr<RecordingSpeakerMonitor>> monitors;
    std::shared_ptr<ScriptedMeetingPlace> place;
    std::atomic<int> watches = 0;
    std::set<std::string> browsers{"com.google.chrome"};

    bool canReadMeetingApps() override {
        std::lock_guard lock(mutex);
        readChecks.push_back(now_());
        return readable;
    }
    bool isTrustedForAccessibility() override { return trusted; }
    std::shared_ptr<MeetingSpeakerMonitorService> makeSpeakerMonitor(std::function<double(std::uint64_t)> sessionSeconds,
                                                                     std::vector<std::string> yourNames,
                                                                     StatusHandler onStatus) override {
        auto monitor = std::make_shared<RecordingSpeakerMonitor>();
        monitor->sessionSeconds = std::move(sessionSeconds);
        monitor->yourNames = std::move(yourNames);
        monitor->onStatus = std::move(onStatus);
        std::lock_guard lock(mutex);
        monitors.push_back(monitor);
        return monitor;
    }
    std::shared_ptr<MeetingPlaceWatch> watchMeetingPlace() override {
        ++watches;
        return place;
    }
    bool isKnownBrowser(const std::string& bundleID) override { return browsers.count(bundleID) > 0; }

    std::vector<std::chrono::nanoseconds> readCheckTimes() {
        std::lock_guard lock(mutex);
        return readChecks;
    }
    std::shared_ptr<RecordingSpeakerMonitor> monitor() {
        std::lock_guard lock(mutex);
        return monitors.empty() ? nullptr : monitors.back();
    }

private:
    std::function<std::chrono::nanoseconds()> now_;
};

} // namespace corvanel::test
