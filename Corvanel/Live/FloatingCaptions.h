#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "Corvanel/Session/SessionState.h"
#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelCore/Foundation/DefaultsWatch.h"
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#endif

namespace corvanel {

class FloatingCaptionsWindow;
class MainQueue;
class SessionController;

// Decides when the floating captions are on screen: from the session's phase and the stored setting
// "showsFloatingCaptions" it keeps `isWanted`, which the switches and the card's close button flip during a
// recording, and on every change it has its window show the card, the saving pill or nothing. It also
// supplies the card's actions that act on the recording.
//
// Main thread. Whatever it hands out (the phase and defaults observers, the card's actions, its queued
// steps) holds it weakly and does nothing once it is gone.
class FloatingCaptions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the one floating captions controller.")
    Q_PROPERTY(bool isWanted READ isWanted NOTIFY isWantedChanged)

public:
    static constexpr const char* settingKey = "showsFloatingCaptions";
    using WindowFactory = std::function<std::unique_ptr<FloatingCaptionsWindow>(SessionController&)>;

    // Observes nothing until `start`. The session, its defaults and main queue outlive the controller.
    FloatingCaptions(SessionController& session, WindowFactory makeWindow, QObject* parent = nullptr);
    ~FloatingCaptions() override;

    void start();

    bool isWanted() const noexcept { return isWanted_; }
    // What a switch calls when the user flips it; `place` says where, for the log alone.
    Q_INVOKABLE void toggleWanted(const QString& place);
    void setWanted(const std::string& place) { toggleWanted(QString::fromStdString(place)); }

    // What the card's "open" does after logging; the application points it at the recording's page.
    std::function<void()> openRecording = [] {};

    // Made on first use, then kept.
    FloatingCaptionsWindow& window();
    FloatingCaptionsWindow* existingWindow() const noexcept { return window_.get(); }

    // The setting's Boolean; true when it is absent or holds anything else.
    static bool storedSetting(const UserDefaults& defaults);

signals:
    void isWantedChanged();

private:
    void setIsWanted(bool wanted);
    void phaseChanged();
    void settingChanged();
    void scheduleApply();
    void apply();

    SessionController& session_;
    UserDefaults& defaults_;
    MainQueue& mainQueue_;
    WindowFactory makeWindow_;
    bool isWanted_ = false;
    std::unique_ptr<FloatingCaptionsWindow> window_;
    SessionState::Phase phase_ = SessionState::Phase::idle();
    std::optional<DefaultsWatch> defaultsWatch_;
    // The apply that is due; an older one that runs finds its number out of date.
    std::uint64_t pendingApply_ = 0;
    bool phasePending_ = false;
    bool setting_ = true;
    // What the closures hold weakly; the defaults observer may run on any thread.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace corvanel
