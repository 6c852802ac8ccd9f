#pragma once

#include "Corvanel/Shell/TranscriptExportFormat.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/Meeting.h"

#include <functional>
#include <set>

namespace corvanel {

class UserDefaults;

// What the meeting page in the focused window can do right now, for the menus: five flags the page has
// already decided and the actions bound to the page that do its work. The menus never reach into the page
// themselves; with no meeting page in the focused window they hold no value at all and treat every flag as
// false.
//
// Main thread. Every action runs there and is called at most once per menu choice; a copy is rebuilt with
// fresh flags each time the page is.
struct MeetingActions {
    bool canFind = false;
    bool canExportText = false;
    bool canExportAudio = false;
    bool canTranscribeAgain = false;
    bool canDelete = false;

    std::function<void()> find;
    std::function<void()> findNext;
    std::function<void()> findPrevious;
    std::function<void()> copyTranscript;
    std::function<void(TranscriptExportFormat)> exportTranscript; // `export` is a keyword
    std::function<void()> exportAudio;
    std::function<void()> transcribeAgain;
    std::function<void()> revealInFileManager;
    std::function<void()> deleteMeeting; // asks for confirmation first
    std::function<void()> togglePlayback;
    std::function<void(double seconds)> skip;
    std::function<void(double points)> adjustTextSize;
    std::function<void()> resetTextSize;

    // What the page knows of its meeting when it builds the value.
    struct PageState {
        bool hasPresentation = false;  // its reader holds a transcript presentation
        bool hasPlaybackFile = false;  // it knows where the meeting's playback file is
        bool isProcessing = false;     // the pass queue is processing the meeting
        bool isDeleting = false;       // the controller is deleting the meeting
        Meeting::State state = Meeting::State::transcribed;
    };
    // The five flags for that state; the actions stay empty.
    static MeetingActions availability(const PageState& page);
    static PageState pageState(const Meeting& meeting, bool hasPresentation, bool hasPlaybackFile,
                               const std::set<UUID>& processingMeetingIDs, const std::set<UUID>& deletingMeetingIDs);

    // The transcript's text size in points, kept under "transcriptTextSize"; 14.5 until one is stored.
    static constexpr double defaultTextSize = 14.5;
    static constexpr double smallestTextSize = 12;
    static constexpr double largestTextSize = 22;
    static double textSize(const UserDefaults& defaults);
    // Stores the old size plus `points`, kept within 12 to 22; answers the stored size.
    static double storeAdjustedTextSize(UserDefaults& defaults, double points);
    static double storeDefaultTextSize(UserDefaults& defaults);
};

} // namespace corvanel
