#pragma once

#include "CorvanelCore/Foundation/MainQueue.h"
#include "CorvanelCore/Foundation/Task.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace corvanel {

// Confirms that meeting applications may still be read. The running process's own report that the
// accessibility bus answers it is not taken as final: while it says yes, a fresh copy of the
// executable is started with "--accessibility-probe", and its exit status decides (0: the bus answers).
// A copy that says no suspends meeting-app reading (`MeetingSpeakerMonitor::setSuspended`); a later one
// that says yes lets it go on. Each change of the suspension is logged once.
//
// At most one copy runs at a time, shared by every caller, and its answer serves every call for the
// next 2 s, so callers may poll freely. One per application; main thread.
class AccessibilityTrustConfirmation {
public:
    struct Environment {
        // The copy to start; the running executable unless a test names another.
        std::filesystem::path executable = "/proc/self/exe";
        // The continuous clock; the system's unless a test moves it.
        std::function<std::chrono::nanoseconds()> continuousNow;
        // Whether the application runs sandboxed; `isSandboxed()` when not given.
        std::function<bool()> isSandboxed;
        // Background thread: whether the process reports itself trusted; the accessibility layer's
        // answer when not given.
        std::function<bool()> isProcessTrusted;
    };

    static constexpr std::chrono::seconds answerReuse{2};

    explicit AccessibilityTrustConfirmation(MainQueue& mainQueue);
    AccessibilityTrustConfirmation(MainQueue& mainQueue, Environment environment);
    ~AccessibilityTrustConfirmation();
    AccessibilityTrustConfirmation(const AccessibilityTrustConfirmation&) = delete;
    AccessibilityTrustConfirmation& operator=(const AccessibilityTrustConfirmation&) = delete;

    // Whether meeting applications can be read after the confirmation: trusted and not suspended.
    Task<bool> confirmAccessibilityTrust();
    // Whether a fresh copy of the executable reports itself trusted; true when it cannot be started, so
    // a probe that cannot run never stops the reading.
    Task<bool> askCopy();

    // The application's confirmation, which the reading of meeting applications awaits; none until the
    // application sets it (tests of other work set none). Main thread.
    static AccessibilityTrustConfirmation* shared() noexcept { return shared_; }
    static void setShared(AccessibilityTrustConfirmation* confirmation) noexcept { shared_ = confirmation; }

    // Copies started so far.
    int probesStarted() const noexcept { return probesStarted_; }
    MainQueue& mainQueue() const noexcept { return mainQueue_; }

private:
    struct Probe {
        TaskHandle handle;
        std::shared_ptr<std::optional<bool>> answer;
    };

    Task<void> runProbe(std::shared_ptr<std::optional<bool>> answer);

    static inline AccessibilityTrustConfirmation* shared_ = nullptr;

    MainQueue& mainQueue_;
    Environment environment_;
    std::optional<std::pair<std::chrono::nanoseconds, bool>> lastTrustProbe_;
    std::optional<Probe> trustProbe_;
    int probesStarted_ = 0;
    // Declared before the tasks: a frame goes first, then its thread is joined.
    BackgroundThreads threads_;
    TaskGroup tasks_;
};

} // namespace corvanel
