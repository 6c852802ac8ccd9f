#include "Corvanel/AccessibilityGuide/AccessibilityGuide.h"

#include "Corvanel/Shell/DistributionEnvironment.h"
#include "Corvanel/Shell/DockIcon.h"
#include "Corvanel/Shell/ScreenFrames.h"
#include "CorvanelCore/Foundation/ContinuousClock.h"
#include "CorvanelCore/Foundation/SettingsGuidePlacement.h"
#include "CorvanelCore/Foundation/ThreadGuard.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelKit/Readers/MeetingSpeakerMonitor.h"
#include "Platform/System/AccessibilityTrust.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QWindow>

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvanel {

namespace {

// Starts the settings program and hears its end on the main thread through a process descriptor, so
// nothing waits for it and it outlives the application when the user keeps it open.
bool launchSettings(std::function<void()> ended) {
    const auto program = AccessibilityGuide::settingsProgram();
    if (!program)
        return false;
    const std::string path = program->first.toStdString();
    std::vector<std::string> words{path};
    for (const QString& argument : program->second)
        words.push_back(argument.toStdString());
    std::vector<char*> arguments;
    for (std::string& word : words)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, path.c_str(), &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (descriptor < 0)
        return true;
    auto* notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, descriptor, child, ended] {
        notifier->setEnabled(false);
        ::waitpid(child, nullptr, WNOHANG);
        ::close(descriptor);
        notifier->deleteLater();
        ended();
    });
    return true;
}

} // namespace

void AccessibilityGuideModel::setShown(bool shown) {
    if (shown == isShown_)
        return;
    isShown_ = shown;
    emit isShownChanged();
}

void AccessibilityGuideModel::flash() {
    ++flashes_;
    emit flashesChanged();
}

void AccessibilityGuideModel::setGranted(bool granted) {
    if (granted == isGranted_)
        return;
    isGranted_ = granted;
    emit isGrantedChanged();
}

AccessibilityGuide::AccessibilityGuide(MainQueue& mainQueue, Desktop desktop, QObject* parent)
    : QObject(parent), mainQueue_(mainQueue), desktop_(std::move(desktop)),
      model_(std::make_unique<AccessibilityGuideModel>()), tasks_(mainQueue) {
    if (!desktop_.isGranted)
        desktop_.isGranted = [] { return MeetingSpeakerMonitor::canRead() && platform::isAccessibilityEnabled(); };
    if (!desktop_.isProcessTrusted)
        desktop_.isProcessTrusted = [] { return platform::isProcessTrustedForAccessibility(); };
    if (!desktop_.turnOn)
        desktop_.turnOn = [] { return platform::setAccessibilityEnabled(true); };
    if (!desktop_.watchSwitch)
        desktop_.watchSwitch = [](std::function<void(bool)> onChange) -> std::shared_ptr<void> {
            // Called on the watch's thread, from within the bus library's dispatch: nothing may leave it.
            return std::make_shared<platform::AccessibilityStatusWatch>(
                ThreadGuard::guarded("accessibility", std::move(onChange)));
        };
    if (!desktop_.confirmTrust)
        desktop_.confirmTrust = []() -> Task<bool> { co_return MeetingSpeakerMonitor::canRead(); };
    if (!desktop_.openSettings)
        desktop_.openSettings = launchSettings;
    if (!desktop_.hasSettings)
        desktop_.hasSettings = [] { return settingsProgram().has_value(); };
    if (!desktop_.isSandboxed)
        desktop_.isSandboxed = [] { return isSandboxed(); };
    if (!desktop_.continuousNow)
        desktop_.continuousNow = [] { return ContinuousClock::system().now(); };
    canOpenSettings_ = desktop_.hasSettings();
}

AccessibilityGuide::~AccessibilityGuide() {
    self_.reset();
    switchWatch_.reset();
}

std::optional<std::pair<QString, QStringList>> AccessibilityGuide::settingsProgram() {
    const std::pair<const char*, const char*> programs[] = {{"gnome-control-center", "universal-access"},
                                                            {"systemsettings", "kcm_access"}};
    for (const auto& [name, page] : programs) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return std::make_pair(found, QStringList{QString::fromLatin1(page)});
    }
    return std::nullopt;
}

void AccessibilityGuide::start(QWindow* window) {
    if (window == nullptr)
        window = QGuiApplication::focusWindow();
    Asker asker;
    const QScreen* primary = QGuiApplication::primaryScreen();
    const double primaryHeight = primary ? primary->geometry().height() : 0;
    if (window != nullptr) {
        asker.frame = ScreenFrames::fromQt(QRectF(window->frameGeometry()), primaryHeight);
        if (const QScreen* screen = window->screen())
            asker.visibleArea = ScreenFrames::visibleArea(*screen);
        asker.raise = [window = QPointer<QWindow>(window)] {
            if (window)
                DockIcon::activate(window);
        };
    } else if (primary != nullptr) {
        asker.visibleArea = ScreenFrames::visibleArea(*primary);
    }
    start(std::move(asker));
}

void AccessibilityGuide::start(Asker asker) {
    tasks_.start([this, asker = std::move(asker)](std::stop_token stop) { return begin(asker, stop); });
}

Task<void> AccessibilityGuide::begin(Asker asker, std::stop_token) {
    const bool done = co_await inBackground(mainQueue_, threads_, [granted = desktop_.isGranted] { return granted(); });
    if (done) {
        // A guide already under way sees it at its next step.
        wake();
        co_return;
    }
    started_ = desktop_.continuousNow();
    asker_ = std::move(asker);
    if (!task_.isValid()) {
        FileLog::write("accessibility guide: started");
        model_->setGranted(false);
        settingsEndedAt_.reset();
        wakePending_ = false;
        std::weak_ptr<AccessibilityGuide*> weak = self_;
        switchWatch_ = desktop_.watchSwitch([queue = &mainQueue_, weak](bool) {
            queue->post([weak] {
                if (auto guide = weak.lock())
                    (*guide)->wake();
            });
        });
        task_ = tasks_.start([this](std::stop_token stop) { return follow(std::move(stop)); });
        trustTask_ = tasks_.start([this](std::stop_token stop) { return watchTrust(std::move(stop)); });
        emit isRunningChanged();
    } else {
        wake();
    }
    showPanel();
}

auto AccessibilityGuide::park() {
    struct Awaiter : detail::SlotAwaiterBase {
        AccessibilityGuide* guide = nullptr;
        bool await_ready() const noexcept { return std::exchange(guide->wakePending_, false); }
        void await_suspend(std::coroutine_handle<> handle) {
            slot_->handle = handle;
            guide->waiting_ = slot_;
        }
        void await_resume() const noexcept {}
    };
    Awaiter awaiter;
    awaiter.guide = this;
    return awaiter;
}

void AccessibilityGuide::wake() {
    std::shared_ptr<detail::ResumeSlot> slot = std::exchange(waiting_, nullptr);
    if (!slot) {
        // The loop is between its waits: its next one returns at once.
        wakePending_ = true;
        return;
    }
    std::weak_ptr<detail::ResumeSlot> weak = slot;
    mainQueue_.post([weak] {
        if (auto slot = weak.lock())
            slot->resume();
    });
}

Task<void> AccessibilityGuide::follow(std::stop_token stop) {
    for (;;) {
        if (stop.stop_requested())
            co_return;
        const bool done =
            co_await inBackground(mainQueue_, threads_, [granted = desktop_.isGranted] { return granted(); });
        if (stop.stop_requested())
            co_return;
        if (done) {
            granted();
            co_return;
        }
        if (settingsEndedAt_ && *settingsEndedAt_ - started_ > settingsGrace) {
            FileLog::write("accessibility guide: Settings closed");
            FileLog::write("accessibility guide: stopped");
            this->stop();
            hidePanel();
            co_return;
        }
        co_await park();
    }
}

Task<void> AccessibilityGuide::watchTrust(std::stop_token stop) {
    std::chrono::nanoseconds next = desktop_.continuousNow();
    for (;;) {
        if (!co_await sleepFor(mainQueue_, trustInterval, stop))
            co_return;
        bool trusted = false;
        if (!desktop_.isSandboxed())
            trusted = co_await inBackground(mainQueue_, threads_, [trust = desktop_.isProcessTrusted] { return trust(); });
        if (stop.stop_requested())
            co_return;
        // Trust that appears is confirmed within a second.
        if (!trusted) {
            next = desktop_.continuousNow();
            continue;
        }
        if (desktop_.continuousNow() < next)
            continue;
        const bool confirmed = co_await desktop_.confirmTrust();
        if (stop.stop_requested())
            co_return;
        if (confirmed)
            wake();
        else
            next = desktop_.continuousNow() + trustRetry;
    }
}

void AccessibilityGuide::granted() {
    std::function<void()> raise = asker_.raise;
    stop();
    FileLog::write("accessibility guide: access granted");
    model_->setGranted(true);
    tasks_.start([this, raise = std::move(raise)](std::stop_token) { return grantedFollowUp(raise); });
}

Task<void> AccessibilityGuide::grantedFollowUp(std::function<void()> raise) {
    co_await sleepFor(mainQueue_, grantedHold);
    hidePanel();
    if (raise)
        raise();
}

void AccessibilityGuide::dismiss() {
    if (!isRunning())
        return;
    FileLog::write("accessibility guide: stopped");
    stop();
    hidePanel();
}

void AccessibilityGuide::stop() {
    const bool wasRunning = isRunning();
    task_.cancel();
    trustTask_.cancel();
    task_ = {};
    trustTask_ = {};
    switchWatch_.reset();
    settingsEndedAt_.reset();
    wake();
    if (wasRunning)
        emit isRunningChanged();
}

void AccessibilityGuide::turnOn() {
    tasks_.start([this](std::stop_token) { return switchOn(); });
}

Task<void> AccessibilityGuide::switchOn() {
    const bool taken = co_await inBackground(mainQueue_, threads_, [turnOn = desktop_.turnOn] { return turnOn(); });
    if (!taken)
        FileLog::write("accessibility guide: the desktop did not take the accessibility switch");
    if (isRunning())
        wake();
}

void AccessibilityGuide::openSettings() {
    std::weak_ptr<AccessibilityGuide*> weak = self_;
    desktop_.openSettings([weak] {
        auto guide = weak.lock();
        if (!guide || !(*guide)->isRunning())
            return;
        (*guide)->settingsEndedAt_ = (*guide)->desktop_.continuousNow();
        (*guide)->wake();
    });
}

void AccessibilityGuide::showPanel() {
    if (!panel_ && desktop_.makePanel)
        panel_ = desktop_.makePanel(*this);
    if (panel_) {
        const ScreenRect visible = asker_.visibleArea;
        ScreenRect frame;
        if (asker_.frame) {
            frame = SettingsGuidePlacement::frame(*asker_.frame, cardSize, cardMargin, visible);
        } else {
            // No window asked: near the top of the screen, in its middle.
            frame = {visible.midX() - cardSize.width / 2, visible.maxY() - cardSize.height - 48, cardSize.width,
                     cardSize.height};
        }
        // On Wayland the compositor places the card; the frame gives it its size alone.
        panel_->setFrame(frame);
        panel_->setAlpha(1);
        if (!isShown_)
            panel_->orderFront();
    }
    isShown_ = true;
    model_->setShown(true);
    model_->flash();
}

void AccessibilityGuide::hidePanel() {
    if (!isShown_)
        return;
    isShown_ = false;
    model_->setShown(false);
    if (!panel_)
        return;
    std::weak_ptr<AccessibilityGuide*> weak = self_;
    // A show during the fade keeps the card.
    panel_->fadeAlpha(0, std::chrono::duration<double>(hideFade).count(), false, [weak] {
        auto guide = weak.lock();
        if (guide && !(*guide)->isShown_ && (*guide)->panel_)
            (*guide)->panel_->orderOut();
    });
}

} // namespace corvanel
