#pragma once

#include "Corvanel/Live/FloatingPanel.h"
#include "CorvanelCore/Foundation/ScreenRect.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "CorvanelCore/Foundation/Task.h"
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#endif



namespace corvanel {

// What the guide's card shows; the guide writes it, the card reads it.
class AccessibilityGuideModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the accessibility guide")
    Q_PROPERTY(bool isShown READ isShown NOTIFY isShownChanged)
    Q_PROPERTY(int flashes READ flashes NOTIFY flashesChanged)
    Q_PROPERTY(bool isGranted READ isGranted NOTIFY isGrantedChanged)

public:
    using QObject::QObject;
    bool isShown() const noexcept { return isShown_; }
    int flashes() const noexcept { return flashes_; }
    bool isGranted() const noexcept { return isGranted_; }

    void setShown(bool shown);
    void flash();
    void setGranted(bool granted);

signals:
    void isShownChanged();
    void flashesChanged();
    void isGrantedChanged();

private:
    bool isShown_ = false;
    int flashes_ = 0;
    bool isGranted_ = false;
};

// Walks the user through turning on the desktop's accessibility, which meeting applications need before
// Corvanel can read who takes part and who speaks. One for the whole application: the Speakers pane and
// the recording page's note on naming people start it.
//
// `start` does nothing while meeting applications can be read and the desktop-wide switch is on.
// Otherwise it floats a card beside the window that asked (on Wayland the compositor places it), with
// "Turn On", which sets the switch, and "Open Settings…", which opens the desktop's accessibility
// settings. The guide then waits: for the switch to change (its watch), for the trust to be confirmed
// (asked every second while the process reports itself trusted, 30 s after a no), for the settings
// program it started to end. Once the bus answers and the switch is on, the card shows "Allowed" for
// 0.9 s, hides and the window that asked comes forward. The close button ends the guide; so does the
// settings program it started ending more than 8 s after the latest `start` (the first seconds may be
// a program handing over to one already running).
//
// Main thread; time runs on the main queue's clock.
class AccessibilityGuide : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("one for the application")
    Q_PROPERTY(corvanel::AccessibilityGuideModel* model READ model CONSTANT)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    // A settings program is there for "Open Settings…".
    Q_PROPERTY(bool canOpenSettings READ canOpenSettings CONSTANT)

public:
    static constexpr std::chrono::seconds trustInterval{1};
    static constexpr std::chrono::seconds trustRetry{30};
    static constexpr std::chrono::seconds settingsGrace{8};
    static constexpr std::chrono::milliseconds grantedHold{900};
    static constexpr std::chrono::milliseconds hideFade{180};

    // What the guide reaches of the desktop. Members left empty take this process's own.
    struct Desktop {
        // Background thread: the guide's work is done, meeting applications can be read and the
        // switch is on.
        std::function<bool()> isGranted;
        // Background thread: whether the process reports itself trusted.
        std::function<bool()> isProcessTrusted;
        // Background thread: turns the switch on; false when it was not taken.
        std::function<bool()> turnOn;
        // Watches the switch, calling its handler from any thread with each value; ends when released.
        std::function<std::shared_ptr<void>(std::function<void(bool)>)> watchSwitch;
        // Main thread, awaited: the trust confirmation.
        std::function<Task<bool>()> confirmTrust;
        // Starts the desktop's accessibility settings; `ended` is called on the main thread when the
        // program ends. False when no settings program is found or it cannot start.
        std::function<bool(std::function<void()> ended)> openSettings;
        // Whether there is a settings program to open.
        std::function<bool()> hasSettings;
        std::function<bool()> isSandboxed;
        // The card's window, made at the first show.
        std::function<std::unique_ptr<FloatingPanel>(AccessibilityGuide&)> makePanel;
        std::function<std::chrono::nanoseconds()> continuousNow;
    };

    // Who asked: where the card goes beside, and how that window comes forward at the end.
    struct Asker {
        std::optional<ScreenRect> frame;
        ScreenRect visibleArea;
        std::function<void()> raise;
    };

    static constexpr ScreenSize cardSize{392, 160};
    static constexpr double cardMargin = 16;

    AccessibilityGuide(MainQueue& mainQueue, Desktop desktop, QObject* parent = nullptr);
    ~AccessibilityGuide() override;

    AccessibilityGuideModel* model() const noexcept { return model_.get(); }
    bool isRunning() const noexcept { return task_.isValid(); }
    bool canOpenSettings() const noexcept { return canOpenSettings_; }
    FloatingPanel* panel() const noexcept { return panel_.get(); }

    // Asks for the guide beside `window` (else the window that has the focus).
    Q_INVOKABLE void start(QWindow* window = nullptr);
    void start(Asker asker);
    // The close button: ends the guide without the permission.
    Q_INVOKABLE void dismiss();
    Q_INVOKABLE void turnOn();
    Q_INVOKABLE void openSettings();

    // The desktop's accessibility settings program and its arguments: the first of these found on PATH.
    static std::optional<std::pair<QString, QStringList>> settingsProgram();

signals:
    void isRunningChanged();

private:
    Task<void> begin(Asker asker, std::stop_token stop);
    Task<void> follow(std::stop_token stop);
    Task<void> watchTrust(std::stop_token stop);
    Task<void> grantedFollowUp(std::function<void()> raise);
    Task<void> switchOn();
    auto park();
    void wake();
    void stop();
    void granted();
    void showPanel();
    void hidePanel();

    MainQueue& mainQueue_;
    Desktop desktop_;
    std::unique_ptr<AccessibilityGuideModel> model_;
    std::unique_ptr<FloatingPanel> panel_;
    TaskHandle task_;
    TaskHandle trustTask_;
    std::shared_ptr<void> switchWatch_;
    std::shared_ptr<detail::ResumeSlot> waiting_;
    bool wakePending_ = false;
    std::chrono::nanoseconds started_{};
    std::optional<std::chrono::nanoseconds> settingsEndedAt_;
    bool isShown_ = false;
    bool canOpenSettings_ = false;
    Asker asker_;
    // Declared before the tasks: a frame goes first, then its thread is joined.
    BackgroundThreads threads_;
    TaskGroup tasks_;
    // Tells late callbacks whether the guide still exists.
    std::shared_ptr<AccessibilityGuide*> self_ = std::make_shared<AccessibilityGuide*>(this);
};

} // namespace corvanel
