#pragma once

#include "Corvanel/Session/Services.h"
#include "CorvanelCore/Foundation/MainQueue.h"
#include "CorvanelCore/Foundation/UserDefaults.h"
#include "Corvanel/Reader/TimelineHaptics.h"
#include "Platform/Audio/AudioPlayer.h"

namespace corvanel {

class MeetingStore;

// Where the running application binds every seam of `SessionServices` to what stands behind it on this
// computer: the real implementation where the subsystem is built, and otherwise an explicit "unavailable"
// binding that refuses with the sentence the user sees (or, where refusing makes no sense, answers as a
// computer without the feature would: no live captions). Tests bind fakes instead
// (Corvanel/Tests/Session/FakeServices.h); each subsystem, once built, replaces its unavailable binding here.
//
// Real today: the main queue and user defaults (the caller's), the capture engine on the desktop's sound
// server, the microphone (the sound server asks no permission), the power activity (logind, else the
// screen saver), listening for voices while paused, the storage use (measured on disk), the library
// import (the store's, which also tidies a cut-short import's staging folder at launch), the
// accessibility-bus check, the system recognizer's installed locales and its live captions of both tracks
// (the speech model grants no live session yet), the muted microphone left out of the store's segment
// files, the final pass and the speech models (the process's one holder), the calendars (Evolution Data
// Server, through CalendarAccess) and the events written there for unplanned meetings, and the system
// facts (clocks, the user's name and languages, the sandbox, the temporary folder), and sync with the
// user's own sync server (`SyncController`, which builds nothing until a server is set up). Most of
// those and the unavailable bindings are the ones `SessionServices::nullBindings` makes, so they are
// taken from there rather than written again; what the application binds beyond them is set here.
class ProductionServices {
public:
    // Every seam bound; the controller's launch work starts when it is made.
    static SessionServices bind(MainQueue& mainQueue, UserDefaults& defaults, MeetingStore& store);
    // The players of meetings' playback files (the meeting reader's controller makes them): FFmpeg
    // decoding into the desktop's sound server, one connection for every player, made at the first.
    static platform::AudioPlayerFactory playbackPlayers();
    // The tick of a drag across the speaker timeline: this computer has no feedback to give it through.
    static TimelineHaptics& timelineHaptics() { return TimelineHaptics::none(); }
};

} // namespace corvanel
