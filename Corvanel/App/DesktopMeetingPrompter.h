#pragma once

#include "Corvanel/Prompts/MeetingPrompter.h"

#include <functional>
#include <memory>

class QQmlEngine;

namespace corvanel {

class CalendarAccess;
class DesktopMeetingApps;
class MainQueue;
class SessionController;

// The meeting prompter of the running application, bound to this desktop: the session controller as its
// recorder; the audio engine, browsers and calendar access that ProductionServices made for the
// controller (no second copies); the prompt window drawn by the views' engine; the meeting joiner; and the
// watches of sleep, clock, time zone and day.
class DesktopMeetingPrompter {
public:
    DesktopMeetingPrompter() = delete;

    // `engine` is asked when the window is first made, once the views' engine exists.
    static std::unique_ptr<MeetingPrompter> make(SessionController& session, std::function<QQmlEngine*()> engine);

    // The controller as the prompter drives it.
    static std::unique_ptr<MeetingPrompter::Recorder> recorder(SessionController& session);

    // Posts `changed` to `queue` after each change of the access or of its revision, for as long as the
    // token answered lives (main thread).
    static std::shared_ptr<void> observeCalendar(CalendarAccess& access, MainQueue& queue, std::function<void()> changed);
};

} // namespace corvanel
