#include "CorvanelKit/Readers/LookGaps.h"

#include <algorithm>
#include <cstdio>

namespace corvanel {

namespace {

constexpr const char* ellipsis = "…";
constexpr std::size_t mostReasons = 5; // more than this and the list ends in "…"

std::string length(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

std::string timesText(int times) { return times == 1 ? "once" : std::to_string(times) + " times"; }

std::string joinedText(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : separator) + part;
    return text;
}

} // namespace

void LookGaps::Gap::addReason(const std::optional<std::string>& reason) {
    if (!reason || (!reasons.empty() && (reasons.back() == *reason || reasons.back() == ellipsis)))
        return;
    reasons.push_back(reasons.size() > mostReasons ? std::string(ellipsis) : *reason);
}

std::vector<std::string> LookGaps::seen(std::optional<bool> muteState, const std::string& app,
                                        const std::optional<std::string>& muteMiss, double at) {
    std::vector<std::string> lines;
    const bool wasUnseen = unseen_.has_value();
    if (unseen_) {
        lines.push_back(close(*unseen_, true, at));
        unseen_.reset();
    }
    if (!muteState) {
        if (muted_ && lastRead_) {
            if (unread_)
                ++unread_->looks;
            else
                unread_ = Gap{app, wasUnseen ? at - lookInterval_ : *lastRead_, muted_, 1, 0, {}};
            unread_->addReason(muteMiss);
        }
    } else {
        if (unread_) {
            lines.push_back(close(*unread_, false, at));
            unread_.reset();
        }
        muted_ = muteState;
        lastRead_ = at;
    }
    lastSeen_ = at;
    return lines;
}

std::vector<std::string> LookGaps::unseen(const std::string& app, const std::optional<std::string>& reason,
                                          double lookDuration, double at) {
    std::vector<std::string> lines;
    if (!lastSeen_)
        return lines;
    if (unread_) {
        lines.push_back(close(*unread_, false, at));
        unread_.reset();
    }
    if (!unseen_)
        unseen_ = Gap{app, *lastSeen_, muted_, 0, 0, {}};
    ++unseen_->looks;
    unseen_->longestLook = std::max(unseen_->longestLook, lookDuration);
    unseen_->addReason(reason);
    return lines;
}

std::string LookGaps::close(const Gap& gap, bool isUnseen, double end) {
    const double d = std::max(0.0, end - gap.since - lookInterval_);
    Tallies& tallies = tallies_[gap.app];
    Tally& tally = isUnseen ? tallies.unseen : tallies.unread;
    ++tally.times;
    tally.seconds += d;
    tally.longest = std::max(tally.longest, d);
    if (gap.whileMuted == true) {
        ++tally.timesMuted;
        tally.secondsMuted += d;
    }
    ++tally.firstReasons[gap.reasons.empty() ? "no reason given" : gap.reasons.front()];

    std::string line = gap.app + (isUnseen ? " unseen for " : " seen without whether you're muted for ") + length(d);
    if (gap.whileMuted)
        line += *gap.whileMuted ? " while you were muted" : " while you weren't muted";
    line += " (" + (gap.looks == 1 ? std::string("1 look") : std::to_string(gap.looks) + " looks");
    if (isUnseen)
        line += ", the longest " + length(gap.longestLook);
    line += ")";
    if (!gap.reasons.empty())
        line += ": " + joinedText(gap.reasons, " → ");
    return line;
}

std::vector<std::string> LookGaps::finish(double now) {
    std::vector<std::string> lines;
    if (unseen_) {
        lines.push_back(close(*unseen_, true, now + lookInterval_) + ", until the end");
        unseen_.reset();
    }
    if (unread_) {
        lines.push_back(close(*unread_, false, now + lookInterval_) + ", until the end");
        unread_.reset();
    }
    for (const auto& [app, tallies] : tallies_) {
        std::vector<std::string> parts;
        if (const Tally& t = tallies.unseen; t.times >= 1)
            parts.push_back(app + " unseen " + timesText(t.times) + " for " + length(t.seconds) + " (longest " +
                            length(t.longest) + "), " + std::to_string(t.timesMuted) + " of them for " +
                            length(t.secondsMuted) + " while you were muted; first: " + reasonsText(t.firstReasons));
        if (const Tally& t = tallies.unread; t.times >= 1)
            parts.push_back("seen without whether you're muted " + timesText(t.times) + " for " + length(t.seconds) +
                            " (longest " + length(t.longest) + "); first: " + reasonsText(t.firstReasons));
        if (!parts.empty())
            lines.push_back(joinedText(parts, "; "));
    }
    tallies_.clear();
    return lines;
}

std::string LookGaps::reasonsText(const std::map<std::string, int>& firstReasons) {
    std::vector<std::pair<std::string, int>> sorted(firstReasons.begin(), firstReasons.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (sorted.size() > 4)
        sorted.resize(4);
    std::vector<std::string> parts;
    for (const auto& [reason, count] : sorted)
        parts.push_back(reason + " " + std::to_string(count));
    return joinedText(parts, ", ");
}

} // namespace corvanel
