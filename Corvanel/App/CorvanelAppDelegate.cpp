#include "Corvanel/App/CorvanelAppDelegate.h"

#include "Corvanel/Shell/ApplicationVersion.h"
#include "Corvanel/Shell/DockIcon.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelCore/MeetingApps/MeetingDeepLink.h"

#include <QSysInfo>

#include <cstring>
#include <fstream>

namespace corvanel {

namespace {

// The short name of a running process, as the kernel keeps it; none when it is gone or hidden.
std::optional<std::string> processName(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!comm || !std::getline(comm, name) || name.empty())
        return std::nullopt;
    return name;
}

std::string signalName(int number) {
    if (const char* abbreviation = ::sigabbrev_np(number))
        return std::string("SIG") + abbreviation;
    return "signal " + std::to_string(number);
}

} // namespace

CorvanelAppDelegate::CorvanelAppDelegate(MainQueue& mainQueue, QObject* parent)
    : QObject(parent), mainQueue_(mainQueue), tasks_(mainQueue) {}

CorvanelAppDelegate::~CorvanelAppDelegate() { *self_ = nullptr; }

std::string CorvanelAppDelegate::launchLine(const std::string& version, const std::string& build,
                                            const std::string& system) {
    auto known = [](const std::string& text) { return text.empty() ? std::string("?") : text; };
    return "app: Corvanel " + known(version) + " (" + known(build) + ") started on " + known(system);
}

void CorvanelAppDelegate::didFinishLaunching() {
    const ApplicationVersion stamped = ApplicationVersion::current();
    FileLog::write(launchLine(stamped.version, stamped.build, QSysInfo::prettyProductName().toStdString()));
    DockIcon::start();
}

void CorvanelAppDelegate::openMeetingLinks(const std::vector<std::string>& links) {
    for (const std::string& link : links) {
        std::optional<UUID> id = meetingIDFromDeepLink(link);
        if (!id)
            continue;
        std::optional<double> time = playbackTimeFromDeepLink(link);
        if (openMeeting)
            openMeeting(*id, time);
        else
            waitingMeetings_.emplace_back(*id, time);
    }
}

void CorvanelAppDelegate::replayWaitingMeetings() {
    if (!openMeeting)
        return;
    auto waiting = std::move(waitingMeetings_);
    waitingMeetings_.clear();
    for (const auto& [id, time] : waiting)
        openMeeting(id, time);
}

bool CorvanelAppDelegate::reopen(const std::vector<WindowFacts>& windows, bool showsInDock) {
    std::size_t count = 0;
    for (const WindowFacts& window : windows)
        if (window.isVisible && window.isTitled && !window.isPanel)
            ++count;
    FileLog::write(std::string("app: opened again ") + (count > 0 ? "with" : "without") + " a window up, " +
                   (showsInDock ? "in" : "out of") + " the taskbar");
    if (count > 0)
        return true;
    if (!openLibrary)
        return true;
    openLibrary();
    return false;
}

std::string CorvanelAppDelegate::quitReason(const QuitSource& source) {
    switch (source.kind) {
    case QuitSource::Kind::application:
        break;
    case QuitSource::Kind::sessionManager:
        return "by the session manager (the desktop session is ending)";
    case QuitSource::Kind::signal: {
        std::string text = "by the signal " + signalName(source.signalNumber);
        if (source.senderPid > 0)
            text += " from " + processName(source.senderPid).value_or("pid " + std::to_string(source.senderPid));
        return text;
    }
    }
    return "from Corvanel (its menu or Ctrl+Q)";
}

CorvanelAppDelegate::TerminateReply CorvanelAppDelegate::shouldTerminate(Sender sender) {
    return shouldTerminate(std::move(sender), QuitSource{});
}

CorvanelAppDelegate::TerminateReply CorvanelAppDelegate::shouldTerminate(Sender sender, const QuitSource& source) {
    FileLog::write("app: quitting — " + quitReason(source));
    SessionController* controller = session.data();
    if (controller == nullptr)
        return TerminateReply::now;
    if (!controller->isIdle()) {
        Job job = [](SessionController& c) { return c.finishBeforeQuit(); };
        return deferTermination(std::move(sender), "the recording", std::move(job), *controller);
    }
    if (controller->isImportingLibrary()) {
        Job job = [](SessionController& c) { return c.stopImportBeforeQuit(); };
        return deferTermination(std::move(sender), "the import", std::move(job), *controller);
    }
    return TerminateReply::now;
}

CorvanelAppDelegate::TerminateReply CorvanelAppDelegate::deferTermination(Sender sender, std::string work, Job job,
                                                                          SessionController& controller) {
    // The quit already waiting keeps its task and its timer.
    if (pendingTermination_)
        return TerminateReply::later;
    const UUID token = UUID::random();
    pendingTermination_ = token;

    struct Waiter {
        static Task<void> run(CorvanelAppDelegate* delegate, Job job, QPointer<SessionController> controller,
                              Sender sender, UUID token) {
            if (controller) {
                try {
                    co_await job(*controller);
                } catch (const std::exception& error) {
                    // The work failed; the quit goes on all the same.
                    FileLog::write(std::string("app: the work before quitting failed — ") + error.what());
                }
            }
            delegate->replyToPendingTermination(sender, token);
        }
    };
    QPointer<SessionController> held(&controller);
    tasks_.start([this, job, held, sender, token](std::stop_token) { return Waiter::run(this, job, held, sender, token); });

    std::weak_ptr<CorvanelAppDelegate*> weak = self_;
    mainQueue_.post(
        [weak, sender, token, work] {
            if (auto self = weak.lock(); self && *self)
                (*self)->stopWaiting(sender, token, work);
        },
        quitWaitLimit);
    return TerminateReply::later;
}

void CorvanelAppDelegate::stopWaiting(const Sender& sender, const UUID& token, const std::string& work) {
    if (pendingTermination_ != token)
        return;
    FileLog::write("app: quitting without waiting longer for " + work);
    replyToPendingTermination(sender, token);
}

void CorvanelAppDelegate::replyToPendingTermination(const Sender& sender, const UUID& token) {
    if (pendingTermination_ != token)
        return;
    pendingTermination_.reset();
    if (sender)
        sender();
}

} // namespace corvanel
