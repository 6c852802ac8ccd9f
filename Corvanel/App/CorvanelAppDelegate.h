#pragma once

#include <QObject>
#include <QPointer>

#ifndef Q_MOC_RUN
#include "Corvanel/Session/SessionController.h"
#include "CorvanelCore/Foundation/MainQueue.h"
#include "CorvanelCore/Foundation/Task.h"
#include "CorvanelCore/Foundation/UUID.h"
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>
#endif

namespace corvanel {

// What the application does when it is launched, handed a meeting link, opened again or asked to quit.
// It shows nothing itself: it reaches the windows through the actions the menu-bar label gives it.
//
// A quit never cuts a recording or a library import short: while one runs, the quit is answered "later",
// the work is finished, and then the quit goes on; after 45 s it goes on without waiting longer. A second
// quit during that wait starts no second one.
//
// Main thread only. The 45 s wait is a task on the main queue, so tests move it with the queue's clock.
class CorvanelAppDelegate final : public QObject {
    Q_OBJECT

public:
    enum class TerminateReply { now, later };

    // Where a quit request came from.
    struct QuitSource {
        enum class Kind { application, signal, sessionManager };
        Kind kind = Kind::application;
        int signalNumber = 0; // signal
        pid_t senderPid = 0;  // signal: the process that sent it, 0 when unknown
    };

    // Goes on with a quit that was answered "later".
    using Sender = std::function<void()>;
    // The work a deferred quit waits for.
    using Job = std::function<Task<void>(SessionController&)>;

    // One of the application's windows as the reopen count sees it.
    struct WindowFacts {
        bool isVisible = false;
        bool isTitled = false; // has a title bar: not a frameless or tool window
        bool isPanel = false;
    };

    static constexpr std::chrono::seconds quitWaitLimit{45};

    explicit CorvanelAppDelegate(MainQueue& mainQueue, QObject* parent = nullptr);
    ~CorvanelAppDelegate() override;

    // --- Set by the scenes as they appear.
    QPointer<SessionController> session;
    // Shows a meeting, at a moment in seconds when one is given, in the library window.
    std::function<void(UUID, std::optional<double>)> openMeeting;
    std::function<void()> openLibrary;

    const std::optional<UUID>& pendingTermination() const noexcept { return pendingTermination_; }
    const std::vector<std::pair<UUID, std::optional<double>>>& waitingMeetings() const noexcept {
        return waitingMeetings_;
    }

    // The launch line, and the Dock icon policy.
    void didFinishLaunching();
    // Opens each "corvanel://meeting/<UUID>?t=<seconds>" link, or keeps it until `openMeeting` is set;
    // anything else is skipped without a trace.
    void openMeetingLinks(const std::vector<std::string>& links);
    void replayWaitingMeetings();
    // The application was opened again. True when the desktop should go on as usual (a window is up, or
    // there is no way to the library window), false when the library window was brought up.
    bool reopen(const std::vector<WindowFacts>& windows, bool showsInDock);

    // The quit question. "later" means `sender` is called once the work ended or the wait gave up.
    TerminateReply shouldTerminate(Sender sender, const QuitSource& source);
    TerminateReply shouldTerminate(Sender sender);
    TerminateReply deferTermination(Sender sender, std::string work, Job job, SessionController& controller);
    void replyToPendingTermination(const Sender& sender, const UUID& token);
    void stopWaiting(const Sender& sender, const UUID& token, const std::string& work);

    // Where a quit came from, for the log: "from Corvanel (its menu or Ctrl+Q)", "by the signal SIGTERM from
    // <program>", or "by the session manager (the desktop session is ending)".
    static std::string quitReason(const QuitSource& source);
    // "app: Corvanel <version> (<build>) started on <system>", "?" for a part that is unknown.
    static std::string launchLine(const std::string& version, const std::string& build, const std::string& system);

private:
    MainQueue& mainQueue_;
    std::optional<UUID> pendingTermination_;
    std::vector<std::pair<UUID, std::optional<double>>> waitingMeetings_;
    // Tells the 45 s timer whether the delegate still exists.
    std::shared_ptr<CorvanelAppDelegate*> self_ = std::make_shared<CorvanelAppDelegate*>(this);
    // Last: its tasks go first.
    TaskGroup tasks_;
};

} // namespace corvanel
