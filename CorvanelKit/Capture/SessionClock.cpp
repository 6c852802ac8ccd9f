/*
 * Turns host time into recording seconds by walking a shared list of cuts from oldest to newest
 * and subtracting what each took beyond its gap. Readers ask for seconds, for the uncut part of a
 * window or for the pauses, and every look at the list is made under its lock. The walks stop at
 * the first cut that begins too late, so they rely on cuts being added in time order.
 */
#include "CorvanelKit/Capture/SessionClock.h"

#include "Platform/Audio/HostTime.h"

#include <algorithm>
#include <limits>

namespace corvanel {

using platform::HostTime;

void SessionClock::Cuts::pause(std::uint64_t hostTime, double gap) {
    std::lock_guard lock(mutex_);
    if (!list_.empty() && !list_.back().resume)
        return;
    list_.push_back({hostTime, std::nullopt, gap});
}

void SessionClock::Cuts::resume(std::uint64_t hostTime) {
    std::lock_guard lock(mutex_);
    if (list_.empty() || list_.back().resume)
        return;
    list_.back().resume = std::max(hostTime, list_.back().pause);
}

bool SessionClock::Cuts::isOpen() const {
    std::lock_guard lock(mutex_);
    return !list_.empty() && !list_.back().resume;
}

std::optional<HostTimeWindow> SessionClock::Cuts::uncutPart(HostTimeWindow window) const {
    std::lock_guard lock(mutex_);
    // For the window [100, 200), a cut from 150 to 160 gives [100, 150), one from 90 to 120 gives
    // [120, 200), and one from 90 to 250 gives none. An open cut counts as endless.
    for (const Cut& cut : list_) {
        if (cut.pause >= window.end)
            break;
        const std::uint64_t end = cut.resume.value_or(std::numeric_limits<std::uint64_t>::max());
        if (end <= window.start)
            continue;
        if (window.start < cut.pause)
            return HostTimeWindow{window.start, cut.pause};
        if (end < window.end)
            return HostTimeWindow{end, window.end};
        return std::nullopt;
    }
    return window;
}

std::vector<SessionClock::Cut> SessionClock::Cuts::snapshot() const {
    std::lock_guard lock(mutex_);
    return list_;
}

SessionClock::SessionClock() : SessionClock(HostTime::now()) {}

SessionClock::SessionClock(std::uint64_t anchorHostTime, std::shared_ptr<Cuts> cuts)
    : anchorHostTime(anchorHostTime), cuts(std::move(cuts)) {}

double SessionClock::seconds(std::uint64_t t) const {
    const double c = HostTime::secondsBetween(anchorHostTime, t);
    double removed = 0;
    std::lock_guard lock(cuts->mutex_);
    for (const Cut& cut : cuts->list_) {
        if (cut.pause > t)
            break;
        const double p = HostTime::secondsBetween(anchorHostTime, cut.pause);
        if (!cut.resume || t < *cut.resume)
            return p - removed + std::min(cut.gap, c - p);
        // With a gap of 1, a cut from 10 s to 40 s removes 29 s: 25 s reads 11, and 50 s reads 21.
        // A cut shorter than its gap makes this negative, so the clock jumps ahead when it closes.
        removed += HostTime::secondsBetween(anchorHostTime, *cut.resume) - p - cut.gap;
    }
    return c - removed;
}

double SessionClock::secondsNow() const { return seconds(HostTime::now()); }

std::vector<Meeting::Pause> SessionClock::pauses(std::uint64_t endHostTime) const {
    std::vector<Meeting::Pause> result;
    // Walks a copy, because seconds() takes the list's lock itself and would deadlock if it were
    // already held here.
    for (const Cut& cut : cuts->snapshot()) {
        const std::uint64_t end = cut.resume.value_or(std::max(endHostTime, cut.pause));
        result.push_back({seconds(cut.pause), std::max(0.0, HostTime::secondsBetween(cut.pause, end))});
    }
    return result;
}

std::pair<double, double> hostTimeAges(std::uint64_t first, std::uint64_t second, double s) {
    return hostTimeAges(first, second, s, HostTime::now());
}

std::pair<double, double> hostTimeAges(std::uint64_t first, std::uint64_t second, double s, std::uint64_t now) {
    auto age = [&](std::uint64_t hostTime) {
        // Host times are unsigned, so the subtraction is made only when it cannot wrap.
        return hostTime < now ? s - HostTime::seconds(now - hostTime) : s;
    };
    return {age(first), age(second)};
}

} // namespace corvanel
