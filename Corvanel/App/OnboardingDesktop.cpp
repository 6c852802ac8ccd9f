/*
 * Fills the onboarding window's context with closures that reach the session, the sync controller,
 * the guide and the desktop's own tools. The closures keep copies of the raw pointers in Parts, so
 * the objects behind them must outlive the window. The services closure builds a new set of
 * functions at each call, while the attach closure seeds a run with the present sync and download
 * state and then connects it to the signals that change them. Questions to the sound server and
 * xdg-settings run on background threads and are awaited. Without a SyncController in the session,
 * the sync parts are left unset.
 */
#include "Corvanel/App/OnboardingDesktop.h"

#include "Corvanel/AccessibilityGuide/AccessibilityGuide.h"
#include "Corvanel/Calendar/CalendarAccess.h"
#include "Corvanel/Session/SessionController.h"
#include "Corvanel/Shell/DockIcon.h"
#include "Corvanel/Shell/LoginItem.h"
#include "Corvanel/Sync/SyncController.h"
#include "Corvanel/Sync/SyncPaneController.h"
#include "CorvanelCore/Foundation/ErrorDescription.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelKit/Capture/SystemAudioTap.h"
#include "Platform/Audio/PulseSoundServer.h"

#include <QProcess>
#include <QQuickWindow>

namespace corvanel {
namespace OnboardingDesktop {

namespace {

// Resumes once the controller is not working (at once when it is not), on a later turn of the main queue.
auto untilIdle(SyncController& sync, MainQueue& mainQueue) {
    // Shared by pointer, so the connection survives copies of the awaiter. When the last copy
    // goes, the destructor cuts the connection, which covers a coroutine destroyed while it still
    // waits.
    struct State {
        QMetaObject::Connection connection;
        ~State() { QObject::disconnect(connection); }
    };
    struct Awaiter : detail::SlotAwaiterBase {
        SyncController* sync = nullptr;
        MainQueue* mainQueue = nullptr;
        std::shared_ptr<State> state = std::make_shared<State>();
        // Work that has already ended, or never began, would send no further change to wake the
        // coroutine, so it must not suspend then.
        bool await_ready() const { return !sync->isWorking(); }
        void await_suspend(std::coroutine_handle<> h) {
            slot_->handle = h;
            // The handler holds the slot weakly: a signal or queued resume that comes after the
            // wait is gone finds nothing to resume.
            std::weak_ptr<detail::ResumeSlot> weak = slot_;
            state->connection = QObject::connect(sync, &SyncController::isWorkingChanged, sync,
                                                 [weak, sync = sync, queue = mainQueue] {
                                                     // The signal also fires when work begins; only the
                                                     // change to idle counts.
                                                     if (sync->isWorking())
                                                         return;
                                                     // Resuming through the queue keeps the coroutine
                                                     // from running inside the controller's signal
                                                     // emission.
                                                     queue->post([weak] {
                                                         if (auto slot = weak.lock())
                                                             slot->resume();
                                                     });
                                                 });
        }
        // Without this, later work of the controller would go on queueing resumes for a wait that
        // is over.
        void await_resume() { QObject::disconnect(state->connection); }
    };
    Awaiter awaiter;
    awaiter.sync = &sync;
    awaiter.mainQueue = &mainQueue;
    return awaiter;
}

// Null when the session's sync is absent or of another type, so callers check before they bind
// anything. The session keeps ownership.
SyncController* syncOf(SessionController& session) {
    return dynamic_cast<SyncController*>(session.services().sync.get());
}

} // namespace

bool offersSync(const SyncController& sync) {
    return sync.isAvailable() && sync.syncStatus() == LibrarySync::Status::off;
}

// The functions hold references, so the controller and the queue must outlive the services that
// receive them.
void bindSync(SyncController& sync, MainQueue& mainQueue, Onboarding::Services& services) {
    // A coroutine lambda reads its captures through the closure itself, so this function must stay
    // in place until the task has read them.
    services.turnOnSync = [&sync, &mainQueue]() -> Task<void> {
        sync.turnOn();
        co_await untilIdle(sync, mainQueue);
    };
    services.syncIsOff = [&sync] { return sync.syncStatus() == LibrarySync::Status::off; };
    services.hasRecoveryKeyToShow = [&sync] { return sync.recoveryKeyToShow().has_value(); };
    services.forgetRecoveryKeyToShow = [&sync] { sync.clearRecoveryKeyToShow(); };
}

void followSyncError(SyncController& sync, Onboarding& run) {
    // Called once by hand for an error that is already there, since the signal tells only of
    // changes. With the run as context, the connection ends when the run does.
    auto follow = [&sync, &run] { run.setSyncError(sync.lastErrorText()); };
    follow();
    QObject::connect(&sync, &SyncController::lastErrorChanged, &run, follow);
}

void followSyncOffer(SyncController& sync, Onboarding& run) {
    auto follow = [&sync, &run] { run.setOffersSync(offersSync(sync)); };
    // The controller may have learnt more since the situation was read.
    follow();
    // The offer depends on both availability and status, so either signal must recompute it.
    QObject::connect(&sync, &SyncController::isAvailableChanged, &run, follow);
    QObject::connect(&sync, &SyncController::statusChanged, &run, follow);
}

// Blocks for up to five seconds, which is why the window's services call it on a background
// thread.
std::optional<std::string> defaultBrowser() {
    QProcess process;
    process.start(QStringLiteral("xdg-settings"), {QStringLiteral("get"), QStringLiteral("default-web-browser")});
    // A program that cannot be started also fails the wait, so a desktop without xdg-settings
    // gives none. The exit status and code are read only after the process has finished.
    if (!process.waitForFinished(5000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        return std::nullopt;
    }
    // The tool ends its answer with a line feed, which would spoil a comparison of ids.
    const std::string id = QString::fromUtf8(process.readAllStandardOutput()).trimmed().toStdString();
    if (id.empty())
        return std::nullopt;
    return id;
}

std::unique_ptr<OnboardingWindow> window(Parts parts) {
    OnboardingWindow::Context context;
    context.defaults = parts.defaults;
    context.log = [](const std::string& line) { FileLog::write(line); };
    SessionController* session = parts.session;
    // Shared by the services and the situation, so both give the same answer. It asks anew at each
    // call, and without a meeting apps service the answer is no.
    auto trusted = [session] {
        auto apps = session->services().meetingApps;
        return apps && apps->isTrustedForAccessibility();
    };
    context.services = [parts, session, trusted] {
        Onboarding::Services s;
        s.mainQueue = parts.mainQueue;
        s.defaults = parts.defaults;
        s.log = [](const std::string& line) { FileLog::write(line); };
        s.canChangeSpeechModels = [session] { return session->canChangeSpeechModels(); };
        // Returns at once, with the download left to the task group. Its progress reaches the run
        // through the signal connected in attach.
        s.startSpeechModelDownload = [session, tasks = parts.tasks] {
            tasks->start([session](std::stop_token) { return session->downloadSpeechModel(); });
        };
        // No desktop here asks the user about the microphone: the seam answers at once.
        s.requestMicrophone = [session]() -> Task<bool> {
            // A session without a microphone service counts as granted, so the run is not held up
            // by it.
            auto microphone = session->services().microphone;
            co_return !microphone || microphone->requestAccess();
        };
        // Starting this computer's sound and stopping it at once is the whole question: nothing is kept.
        s.trySystemAudio = [parts]() -> Task<std::optional<std::string>> {
            co_return co_await inBackground(*parts.mainQueue, *parts.background, []() -> std::optional<std::string> {
                try {
                    // Success is an empty optional and failure is the text to show. An exception
                    // from making, starting or stopping the tap ends here rather than in the
                    // awaiting coroutine.
                    SystemAudioTap tap(std::make_shared<platform::PulseSoundServer>());
                    tap.start([](auto&&...) {}, [](auto&&...) {});
                    tap.stop();
                    return std::nullopt;
                } catch (...) {
                    return describeError(std::current_exception(), "the sound server did not answer");
                }
            });
        };
        s.canReadMeetingApps = trusted;
        s.startAccessibilityGuide = [guide = parts.guide] { guide->start(static_cast<QWindow*>(nullptr)); };
        s.accessibilityGuideRuns = [guide = parts.guide] { return guide->isRunning(); };
        s.stopAccessibilityGuide = [guide = parts.guide] { guide->dismiss(); };
        s.requestCalendarAccess = [session]() -> Task<void> {
            // With another kind of calendar nothing is asked. The task carries no result in either
            // case.
            if (auto* calendar = dynamic_cast<CalendarAccess*>(session->services().calendar.get()))
                calendar->requestAccess();
            co_return;
        };
        s.knownDefaultBrowser = [session, parts]() -> Task<std::optional<std::string>> {
            auto id = co_await inBackground(*parts.mainQueue, *parts.background, [] { return defaultBrowser(); });
            // Read after the wait, so the lookup uses the service that the session holds by then.
            auto apps = session->services().meetingApps;
            if (!id || !apps)
                co_return std::nullopt;
            // Known by its id without the ".desktop" the desktop adds.
            std::string bare = *id;
            // "firefox-esr.desktop" has 19 characters and is cut to the 11 of "firefox-esr".
            // Requiring more than 8 keeps a bare ".desktop" from becoming an empty id.
            if (bare.size() > 8 && bare.compare(bare.size() - 8, 8, ".desktop") == 0)
                bare.resize(bare.size() - 8);
            // The table may know the browser under either form, but the answer is the short one in
            // both cases.
            if (!apps->isKnownBrowser(*id) && !apps->isKnownBrowser(bare))
                co_return std::nullopt;
            co_return bare;
        };
        s.opensAtLogin = [] { return LoginItem::standard().status() == LoginItem::Status::enabled; };
        s.registerLoginItem = []() -> std::optional<std::string> {
            try {
                LoginItem::standard().registerItem();
                return std::nullopt;
            } catch (...) {
                return describeError(std::current_exception(), "the autostart entry could not be written");
            }
        };
        // The desktop's notifications need no permission: they are allowed.
        s.requestNotifications = []() -> Task<bool> { co_return true; };
        s.confirmRecordingConsent = [session, tasks = parts.tasks] {
            tasks->start([session](std::stop_token) { return session->confirmRecordingConsent(); });
        };
        if (SyncController* sync = syncOf(*session))
            bindSync(*sync, *parts.mainQueue, s);
        return s;
    };
    context.situation = [session, trusted] {
        Onboarding::SituationSources sources;
        // No desktop here asks about the microphone, the calendar or notifications.
        if (SyncController* sync = syncOf(*session))
            sources.syncAvailableAndOff = [sync] { return offersSync(*sync); };
        sources.isSandboxed = [session] {
            // The function itself may be unbound, and calling an empty std::function throws;
            // unbound counts as not sandboxed.
            return session->services().isSandboxed && session->services().isSandboxed();
        };
        sources.canReadMeetingApps = trusted;
        return sources;
    };
    context.makeWindow = parts.makeWindow;
    context.bringForward = [](QQuickWindow& window) {
        // The window has to be visible before it can be activated.
        window.show();
        DockIcon::activate(&window);
    };
    context.attach = [session, defaults = parts.defaults, chooseSaveFile = parts.chooseSaveFile](Onboarding& run) {
        if (SyncController* sync = syncOf(*session)) {
            followSyncError(*sync, run);
            followSyncOffer(*sync, run);
            // The Sync pane's own rules for the sheet, over the same controller; the run owns them.
            auto reader = std::make_unique<SyncPaneController>(*sync);
            SyncSettings::Desktop desktop;
            desktop.chooseSaveFile = chooseSaveFile;
            auto* keys = new SyncSettings(*session, *defaults, reader.get(), desktop, &run);
            // Made first, gone last: the rules let go of it in their own end.
            reader.release()->setParent(keys);
            run.setRecoveryKeys(keys);
        }
        auto follow = [session, &run] {
            const auto& download = session->speechModelDownload();
            // The outer optional tells whether there is a download and the inner one carries its
            // fraction: 0.4 arrives as a value within a value, no download as an empty outer
            // optional.
            run.setDownload(download ? std::optional<std::optional<double>>(download->fraction) : std::nullopt);
        };
        follow();
        // Only changes are signalled, so the direct call before this covers a download that is
        // already under way.
        QObject::connect(session, &SessionController::speechModelDownloadChanged, &run, follow);
    };
    context.withdrawConsentRequest = [session] {
        // Leaves the session untouched when no request is showing.
        if (session->showingRecordingConsent())
            session->setShowingRecordingConsent(false);
    };
    return std::make_unique<OnboardingWindow>(std::move(context));
}

} // namespace OnboardingDesktop
} // namespace corvanel
