#include "Corvanel/Session/RecordingLifecycle.h"
#include "Corvanel/Session/SessionController.h"

#include "Corvanel/AccessibilityGuide/AccessibilityTrustConfirmation.h"
#include "Corvanel/Shell/SpeakerIdentification.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelCore/MeetingApps/MeetingTitleDetection.h"

#include <QPointer>

namespace corvanel {

// What watches the meeting application beside a recording: the reading of who takes part, who speaks and
// whether the user is muted, with its wait for Accessibility access and its checkpoint of what was shown;
// and the looks at where the call is held, which name the meeting or note that it went on elsewhere.
// Every task holds its session weakly and ends once the session is no longer the current recording;
// the lambdas handed to `inBackground` are named before the co_await (see RecordingLifecycleRoads.cpp).

// --- Reading the meeting application.

Task<bool> RecordingLifecycle::watchAccessibilityTrust() {
    // A sandbox keeps the other applications' accessibility trees out of reach whatever the bus says.
    if (services_.isSandboxed())
        co_return false;
    // The application's confirmation suspends the reading while the trust is gone; without one (tests
    // of other work) the seam's own answer stands.
    if (AccessibilityTrustConfirmation* confirmation = AccessibilityTrustConfirmation::shared())
        co_return co_await confirmation->confirmAccessibilityTrust();
    auto ask = [apps = services_.meetingApps] { return apps->canReadMeetingApps(); };
    co_return co_await inBackground(mainQueue(), background_, std::move(ask));
}

Task<void> RecordingLifecycle::startMeetingAppReading(Meeting meeting, std::shared_ptr<RecordingSession> session) {
    if (SpeakerIdentification::current(*services_.defaults, services_.isSandboxed()) !=
        SpeakerIdentification::meetingApp) {
        session->setMeetingAppReading(MeetingAppReading::off());
        co_return;
    }
    std::shared_ptr<CaptureEngineService> engine = session->engine;
    if (!engine)
        co_return;
    const bool granted = co_await watchAccessibilityTrust();
    if (!isCurrentRecording(session.get()))
        co_return;
    std::weak_ptr<RecordingSession> weak = session;

    if (!granted) {
        session->setMeetingAppReading(MeetingAppReading::needsPermission());
        FileLog::write("speakers: Accessibility access not granted; naming by voice alone");
        session->speakerCheckpoint.cancel();
        session->speakerCheckpoint = tasks_.start(
            [this, weak, meeting](std::stop_token stop) { return waitForAccessibility(weak, meeting, stop); });
        co_return;
    }

    auto readNames = [&store = store_] { return store.yourNamesInMeetingApps(); };
    std::vector<std::string> yourNames = co_await inBackground(mainQueue(), background_, std::move(readNames));
    if (!isCurrentRecording(session.get()))
        co_return;
    // The monitor reports from its own thread; the state is written on the main thread alone.
    MeetingAppMonitorService::StatusHandler onStatus = [queue = &mainQueue(),
                                                        lifecycle = QPointer<RecordingLifecycle>(this),
                                                        weak](std::optional<SessionState::MeetingAppStatus> status) {
        queue->post([lifecycle, weak, status] {
            if (lifecycle)
                lifecycle->meetingAppStatusChanged(status, weak);
        });
    };
    // The recording's timeline, as the captions keep it: what the monitor records is saved as it stands.
    auto sessionSeconds = [engine](std::uint64_t hostTime) { return engine->sessionSeconds(hostTime); };
    std::shared_ptr<MeetingSpeakerMonitorService> monitor =
        services_.meetingApps->makeSpeakerMonitor(sessionSeconds, std::move(yourNames), std::move(onStatus));
    // Without a reader there is nothing to follow: the speakers are named by voice.
    if (!monitor)
        co_return;
    session->speakerMonitor = monitor;
    session->setMeetingAppReading(MeetingAppReading::looking());
    if (session->pausedAt())
        monitor->pause();
    monitor->start();
    session->speakerCheckpoint.cancel();
    session->speakerCheckpoint = tasks_.start([this, engine, monitor, weak, id = meeting.id](std::stop_token stop) {
        return checkpointSpeakerActivity(engine, monitor, weak, id, stop);
    });
}

void RecordingLifecycle::meetingAppStatusChanged(std::optional<SessionState::MeetingAppStatus> status,
                                                std::weak_ptr<RecordingSession> weak) {
    std::shared_ptr<RecordingSession> session = weak.lock();
    if (!session || session != recording_ || !session->speakerMonitor)
        return;
    session->setMeetingAppReading(status ? MeetingAppReading::reading(std::move(*status)) : MeetingAppReading::looking());
}

Task<void> RecordingLifecycle::waitForAccessibility(std::weak_ptr<RecordingSession> weak, Meeting meeting,
                                                   std::stop_token stop) {
    // Access that was granted at the start but could not be used is not asked again at once.
    std::chrono::nanoseconds nextCheck = services_.continuousNow() + accessibilityFirstCheck;
    for (;;) {
        if (!co_await sleepFor(mainQueue(), accessibilityPollInterval, stop))
            co_return;
        if (auto session = weak.lock(); !session || session != recording_)
            co_return;
        bool trusted = false;
        if (!services_.isSandboxed()) {
            auto ask = [apps = services_.meetingApps] { return apps->isTrustedForAccessibility(); };
            trusted = co_await inBackground(mainQueue(), background_, std::move(ask));
        }
        if (stop.stop_requested())
            co_return;
        const std::chrono::nanoseconds now = services_.continuousNow();
        if (!trusted) {
            // The first poll after the user grants access checks at once.
            nextCheck = now;
            continue;
        }
        if (now < nextCheck)
            continue;
        const bool granted = co_await watchAccessibilityTrust();
        if (stop.stop_requested())
            co_return;
        if (granted) {
            std::shared_ptr<RecordingSession> session = weak.lock();
            // The reading replaces this task with its checkpoint.
            if (session && isCurrentRecording(session.get()))
                co_await startMeetingAppReading(meeting, session);
            co_return;
        }
        nextCheck = services_.continuousNow() + accessibilityRetry;
    }
}

Task<void> RecordingLifecycle::checkpointSpeakerActivity(std::shared_ptr<CaptureEngineService> engine,
                                                        std::shared_ptr<MeetingSpeakerMonitorService> monitor,
                                                        std::weak_ptr<RecordingSession> weak, UUID meetingID,
                                                        std::stop_token stop) {
    // What the application showed survives a crash, and may name the meeting before it ends.
    for (;;) {
        if (!co_await sleepFor(mainQueue(), speakerCheckpointInterval, stop))
            co_return;
        auto take = [engine, monitor] { return std::make_pair(engine->origin(), monitor->currentActivity()); };
        std::pair<std::optional<double>, std::optional<SpeakerActivity>> taken =
            co_await inBackground(mainQueue(), background_, std::move(take));
        // Until the first frame there is no timeline to store the activity on.
        if (!taken.first || !taken.second)
            continue;
        if (auto session = weak.lock(); !session || stop.stop_requested() || session != recording_)
            co_return;
        auto save = controller_.saveSpeakerActivity(std::move(*taken.second), meetingID);
        co_await std::move(save);
        auto retitle = controller_.refreshAutomaticTitle(meetingID, std::nullopt, true);
        co_await std::move(retitle);
        if (stop.stop_requested())
            co_return;
    }
}

// --- Naming the meeting after where its call is held.

void RecordingLifecycle::startTitleDetection(const Meeting& meeting, const std::shared_ptr<RecordingSession>& session) {
    session->titleDetection.cancel();
    std::weak_ptr<RecordingSession> weak = session;
    session->titleDetection = tasks_.start(
        [this, weak, meeting](std::stop_token stop) { return detectMeetingTitle(weak, meeting, stop); });
}

Task<void> RecordingLifecycle::detectMeetingTitle(std::weak_ptr<RecordingSession> weak, Meeting meeting,
                                                 std::stop_token stop) {
    std::shared_ptr<MeetingAppMonitorService> apps = services_.meetingApps;
    std::shared_ptr<MeetingPlaceWatch> watch = apps->watchMeetingPlace();
    if (!watch)
        co_return;
    // However the task ends, also when its frame goes with the controller, the audio watch ends with it.
    struct StopsWatch {
        std::shared_ptr<MeetingPlaceWatch> watch;
        ~StopsWatch() { watch->stop(); }
    } stopsWatch{watch};

    std::optional<std::string> knownApp = meeting.origin ? meeting.origin->app : std::nullopt;
    auto isBrowser = [apps](const std::string& bundleID) { return apps->isKnownBrowser(bundleID); };
    std::optional<MeetingHost> host = MeetingTitleDetection::firstHost(meeting.origin, isBrowser);
    for (const std::chrono::seconds wait : MeetingTitleDetection::lookWaits()) {
        if (!co_await sleepFor(mainQueue(), wait, stop))
            co_return;
        auto look = [watch, host] { return watch->look(host); };
        std::optional<MeetingPlaceWatch::Found> found = co_await inBackground(mainQueue(), background_, std::move(look));
        if (auto session = weak.lock(); !session || stop.stop_requested() || session != recording_)
            co_return;
        if (!found)
            continue;
        switch (MeetingTitleDetection::step(knownApp, found->origin, found->fromBrowserTab)) {
        case MeetingTitleDetection::Step::name: {
            auto refresh = controller_.refreshAutomaticTitle(meeting.id, found->origin, true);
            if (co_await std::move(refresh))
                FileLog::write("capture: named meeting after " + found->name);
            knownApp = found->origin.app;
            break;
        }
        case MeetingTitleDetection::Step::recordLaterOrigin: {
            auto record = [&store = store_, origin = found->origin, id = meeting.id] {
                return store.recordLaterOrigin(origin, id);
            };
            bool recorded = false;
            try {
                recorded = co_await inBackground(mainQueue(), background_, std::move(record));
            } catch (const std::exception&) {
                // The origin is noted again at a later look, or not at all: the title never depends on it.
            }
            if (recorded) {
                FileLog::write("capture: the meeting went on in " + found->name);
                co_await controller_.reloadLibrary();
            }
            break;
        }
        case MeetingTitleDetection::Step::nothing:
            break;
        }
        host = found->host;
    }
}

} // namespace corvanel
