/*
 * Decides when the floating captions window is shown, hidden or switched to saving, from the
 * session's phase and whether the captions are wanted. Phase changes, the stored setting and
 * closing the window only update state and call scheduleApply(); apply() then acts on the window
 * in a later turn of the main queue. Nothing is followed until start() is called. The wish is read
 * from the setting when a recording begins, and toggling or closing changes it without writing the
 * setting back.
 */
#include "Corvanel/Live/FloatingCaptions.h"

#include "Corvanel/Live/FloatingCaptionsWindow.h"
#include "Corvanel/Session/SessionController.h"
#include "Corvanel/Session/TogglePause.h"
#include "CorvanelCore/Foundation/MainQueue.h"
#include "CorvanelCore/Logging/FileLog.h"

namespace corvanel {

FloatingCaptions::FloatingCaptions(SessionController& session, WindowFactory makeWindow, QObject* parent)
    : QObject(parent), session_(session), defaults_(*session.services().defaults),
      mainQueue_(session.mainQueue()), makeWindow_(std::move(makeWindow)), setting_(storedSetting(defaults_)) {}

FloatingCaptions::~FloatingCaptions() {
    // The order matters: the watch goes first so it reports nothing more, then the token, which
    // turns queued work and the window's callbacks into no-ops, and the window last.
    defaultsWatch_.reset();
    alive_.reset();
    window_.reset();
}

bool FloatingCaptions::storedSetting(const UserDefaults& defaults) {
    // A setting that was never stored counts as on.
    return defaults.boolean(settingKey).value_or(true);
}

void FloatingCaptions::start() {
    // Several changes before the queue turns are seen as one, with the phase as it then stands.
    connect(&session_, &SessionController::phaseChanged, this, [this] {
        if (phasePending_)
            return;
        phasePending_ = true;
        std::weak_ptr<int> alive = alive_;
        mainQueue_.post([this, alive] {
            // The queue may run this after the object is gone, so the token is checked before a
            // member is touched.
            if (!alive.lock())
                return;
            // Cleared before the handling, so a phase change during it posts a new turn.
            phasePending_ = false;
            phaseChanged();
        });
    });
    // Any thread may change the defaults; the check runs on the main thread.
    defaultsWatch_.emplace(defaults_, std::vector<std::string>{}, mainQueue_, [this] { settingChanged(); });
    // Takes in a recording that is already running when start() is called.
    phaseChanged();
}

void FloatingCaptions::setIsWanted(bool wanted) {
    if (wanted == isWanted_)
        return;
    isWanted_ = wanted;
    emit isWantedChanged();
}

void FloatingCaptions::toggleWanted(const QString& place) {
    setIsWanted(!isWanted_);
    FileLog::write(std::string(isWanted_ ? "floating captions: shown from " : "floating captions: closed from ") +
                   place.toStdString());
    scheduleApply();
}

void FloatingCaptions::phaseChanged() {
    const bool wasRecording = phase_.isRecording();
    phase_ = session_.phase();
    // Only the step into recording reads the setting. A later notice within the same recording
    // would otherwise bring back a window the user had closed.
    if (phase_.isRecording() && !wasRecording) {
        setIsWanted(storedSetting(defaults_));
        FileLog::write(isWanted_ ? "floating captions: on for this recording"
                                 : "floating captions: off in Settings for this recording");
    }
    scheduleApply();
}

void FloatingCaptions::settingChanged() {
    const bool setting = storedSetting(defaults_);
    // Compared with the last setting seen, not with the wish: after the user closes the window the
    // setting is still on, and a callback that finds it unchanged must not reopen it.
    if (setting == setting_)
        return;
    setting_ = setting;
    // Asks the session itself, as phase_ may lag by a queue turn. Outside a recording there is
    // nothing to show, and the next one reads the stored value when it begins.
    if (!session_.phase().isRecording() || setting == isWanted_)
        return;
    setIsWanted(setting);
    FileLog::write(setting ? "floating captions: shown from Settings" : "floating captions: closed from Settings");
    scheduleApply();
}

void FloatingCaptions::scheduleApply() {
    // Only the newest request acts: if calls 5 and 6 are both queued, the first finds the counter
    // at 6 and does nothing, and the second applies the state as it then stands.
    const std::uint64_t due = ++pendingApply_;
    std::weak_ptr<int> alive = alive_;
    mainQueue_.post([this, alive, due] {
        if (alive.lock() && due == pendingApply_)
            apply();
    });
}

void FloatingCaptions::apply() {
    using Kind = SessionState::Phase::Kind;
    switch (session_.phase().kind) {
    case Kind::recording:
        // This is the one branch that creates the window; the others test window_ so that none is
        // made just to be hidden.
        if (isWanted_)
            window().show();
        else if (window_)
            window_->hide();
        break;
    case Kind::finishing:
        if (window_)
            window_->showSaving();
        break;
    case Kind::idle:
    case Kind::starting:
        if (window_)
            window_->hide();
        break;
    }
}

FloatingCaptionsWindow& FloatingCaptions::window() {
    if (window_)
        return *window_;
    window_ = makeWindow_(session_);
    FloatingCaptionsModel& model = window_->model();
    std::weak_ptr<int> alive = alive_;
    model.close = [this, alive] {
        if (!alive.lock())
            return;
        setIsWanted(false);
        FileLog::write("floating captions: closed");
        scheduleApply();
    };
    model.stop = [this, alive] {
        if (!alive.lock())
            return;
        FileLog::write("floating captions: stopping the recording");
        // The task captures the session rather than this object, so stopping can go on after the
        // captions are destroyed; the session has to outlive the task.
        SessionController& session = session_;
        session.tasks().start([&session](std::stop_token) { return session.stopRecording(); });
    };
    model.togglePause = [this, alive] {
        if (!alive.lock())
            return;
        FileLog::write(session_.isPaused() ? "floating captions: resuming the recording"
                                           : "floating captions: pausing the recording");
        startTogglePause(session_);
    };
    model.open = [this, alive] {
        if (!alive.lock())
            return;
        FileLog::write("floating captions: opening the recording");
        // Calling a copy keeps the function alive even if openRecording is replaced while it runs;
        // an empty one is skipped.
        if (auto open = openRecording)
            open();
    };
    return *window_;
}

} // namespace corvanel
