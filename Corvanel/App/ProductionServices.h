#pragma once

#include "Corvanel/Session/Services.h"
#include "CorvanelCore/Foundation/MainQueue.h"
#include "CorvanelCore/Foundation/UserDefaults.h"

#include <memory>

namespace corvanel {

namespace platform {
class SoundServer;
}

// Where the running application binds every seam of `SessionServices` to what stands behind it on this
// computer: the real implementation where the subsystem is built, and otherwise an explicit "unavailable"
// binding that refuses with the sentence the user sees (or, where refusing makes no sense, answers as a
// computer without the feature would: no calendar access, no live captions). Tests bind fakes instead
// (Corvanel/Tests/Session/FakeServices.h); each subsystem, once built, replaces its unavailable binding here.
//
// Real today: the main queue and user defaults (the caller's), the capture engine on the desktop's sound
// server, the microphone (the sound server asks no permission), the power activity (logind, else the
// screen saver), the accessibility-bus check, the system recognizer's installed locales, and the system
// facts (clocks, the user's name and languages, the sandbox, the temporary folder).
class ProductionServices {
public:
    // Every seam bound; the controller's launch work starts when it is made.
    static SessionServices bind(MainQueue& mainQueue, UserDefaults& defaults);

    // Capture engines over the given sound server, one per recording.
    static CaptureEngineFactory soundServerEngines(std::shared_ptr<platform::SoundServer> server);
    // Capture engines over the desktop's default sound server, connected at the first recording; a server
    // that cannot be reached then is tried again at the next.
    static CaptureEngineFactory desktopSoundServerEngines();
};

} // namespace corvanel
