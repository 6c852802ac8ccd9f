#pragma once

#include "CorvanelCore/Model/Meeting.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace corvanel {

// A window of host time, [start, end).
struct HostTimeWindow {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool operator==(const HostTimeWindow&) const = default;
};

// Seconds of a recording from host time, leaving out the time spent paused: every pause is a cut of the
// timeline that still keeps its first `gap` seconds (one second for the capture engine's pauses), so a
// closed pause takes exactly `gap` seconds of session time however long it lasted.
//
// Copies share one cut list, so a cut added through one copy is seen by all of them: the engine keeps
// adding cuts while the stop road and the consumers read their copies. The list has its own lock, held
// only for one walk, so the clock is read from any thread.
struct SessionClock {
    struct Cut {
        std::uint64_t pause = 0;
        // Absent while the cut is open.
        std::optional<std::uint64_t> resume;
        // Seconds at the start of the cut that still count on the session clock.
        double gap = 0;
        bool operator==(const Cut&) const = default;
    };

    // Appended in time order and never removed; at most one cut is open, and it is the last one.
    class Cuts {
    public:
        // Opens a cut, unless one is open already (then nothing changes).
        void pause(std::uint64_t hostTime, double gap);
        // Closes the open cut, no earlier than its pause; nothing when none is open.
        void resume(std::uint64_t hostTime);
        bool isOpen() const;
        // The first part of the window that lies outside the cuts, or none when it lies inside a cut.
        // Only the first cut the window overlaps is considered.
        std::optional<HostTimeWindow> uncutPart(HostTimeWindow window) const;
        std::vector<Cut> snapshot() const;

    private:
        friend struct SessionClock;
        mutable std::mutex mutex_;
        std::vector<Cut> list_;
    };

    // Anchored at the current host time with an empty cut list.
    SessionClock();
    explicit SessionClock(std::uint64_t anchorHostTime, std::shared_ptr<Cuts> cuts = std::make_shared<Cuts>());

    std::uint64_t anchorHostTime = 0;
    std::shared_ptr<Cuts> cuts;

    // Session seconds at host time `t`; negative before the anchor.
    double seconds(std::uint64_t t) const;
    double secondsNow() const;
    // One pause per cut, in order, at its session second; an open cut is measured up to the later of
    // `endHostTime` and its pause.
    std::vector<Meeting::Pause> pauses(std::uint64_t endHostTime) const;
};

// For two host times and the current reading `s` of another clock: that clock's readings at the two
// host times (s less the seconds from each to now, or s itself for a host time not before now). The
// current host time is read once.
std::pair<double, double> hostTimeAges(std::uint64_t first, std::uint64_t second, double s);
std::pair<double, double> hostTimeAges(std::uint64_t first, std::uint64_t second, double s, std::uint64_t now);

} // namespace corvanel
