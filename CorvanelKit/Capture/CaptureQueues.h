#pragma once

#include "CorvanelCore/Foundation/SerialQueue.h"

#include <memory>
#include <string>
#include <string_view>

namespace corvanel {

// The long-lived serial queues of the capture code and of the services that share its habits: each is
// labelled with the application identifier and a suffix, made once with its owner, kept for the owner's
// whole life and never replaced. Two owners of one kind get two queues with the same label.
class CaptureQueues {
public:
    CaptureQueues() = delete;

    enum class Role {
        systemTap,      // ".system-tap": the tap's setup, restarts, stop and server notices
        systemTapIO,    // ".system-tap.io": the tap's IO cycles
        voiceEmbedder,  // ".voice-embedder": the voice model's predictions and its delayed release
        meetingRoster,  // ".meeting-roster": reads of the meeting application's participants
        meetingSpeakers, // ".meeting-speakers": the speaker monitor's looks and closing work
        speech,         // ".speech": every job of the speech model, one at a time
    };

    static std::string_view suffix(Role role);
    static std::string label(Role role);
    // A new queue for one owner. The roster and the speaker monitor read other applications in the
    // background and run at utility priority; the rest serve work the user waits on.
    static std::unique_ptr<SerialQueue> make(Role role);
};

} // namespace corvanel
