#pragma once

#include "CorvanelCore/Model/Meeting.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace corvanel {

// What the launch does with the passes that the journal of unfinished passes ("unfinishedPasses", kept by
// the pass queue) says a quit or a crash cut short. Keys are upper-case UUID strings; a value counts the
// starts of the meeting's pass.
struct PassJournal {
    using Entries = std::map<std::string, std::int64_t>;

    // A pass started this often without finishing is not started again unasked.
    static constexpr std::int64_t startLimit = 3;

    struct Resumption {
        enum class Kind { gaveUp, resume, meetingGone, noRecording, thisRunsOwn };
        Kind kind = Kind::thisRunsOwn;
        std::int64_t starts = 0; // for `gaveUp`

        static Resumption of(Kind kind, std::int64_t starts = 0) { return {kind, starts}; }
        bool operator==(const Resumption&) const = default;
    };

    // The keys oldest meeting first; a key without a meeting counts as the oldest of all. Keys of equal
    // age keep their order.
    static std::vector<std::string> sortedMeetings(const std::vector<std::string>& keys,
                                                   const std::map<std::string, Meeting>& meetings);
    // No meeting: gone. Queued in this run, or no longer in the journal: this run's own. Then by the
    // count of starts and whether the meeting has a recording to transcribe.
    static Resumption resumption(const std::string& key, const Meeting* meeting, bool hasRecording,
                                 bool isThisRunsOwn, const Entries& journal);
    static void forgetKey(const std::string& key, Entries& journal) { journal.erase(key); }
};

} // namespace corvanel
