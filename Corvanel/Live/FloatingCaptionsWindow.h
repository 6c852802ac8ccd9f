#pragma once

#include <QObject>

#ifndef Q_MOC_RUN
#include "Corvanel/Live/FloatingCaptionsModel.h"
#include "Corvanel/Live/FloatingPanel.h"
#include "Corvanel/Live/FloatingScreens.h"
#include "CorvanelCore/Foundation/FloatingPlacement.h"
#include "CorvanelCore/Foundation/ScreenRect.h"
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#endif

namespace corvanel {

class MainQueue;
class SessionController;
class UserDefaults;

// The floating captions' panel and everything about it that is not drawing: which stage shows (the seed
// dot, the card, the folded pill, the saving pill), how large the glass is, where on which screen it sits
// and how it remembers that place, how it moves between stages, what hovering does, what a drag's end and
// a change of screens do. The controller drives it with `show`, `hide` and `showSaving`.
//
// Geometry is in bottom-left screen points; the panel's frame is the glass grown by 16 points on every
// side. Where the desktop places windows itself (Wayland), the card shows where the compositor puts it
// and moves only by the user's drag: nothing snaps and no place is written.
//
// Main thread. The animation sequence is one chain of steps on the main queue and its clock; starting a
// new one (show, hide, any resize) cancels the running one, and every step holds the window weakly.
class FloatingCaptionsWindow : public QObject {
    Q_OBJECT

public:
    using Stage = FloatingCaptionsModel::Stage;
    using Spring = FloatingCaptionsModel::Spring;

    static constexpr const char* foldedKey = "floatingCaptionsFolded";
    static constexpr const char* placeKey = "floatingCaptionsPlace";
    static constexpr double margin = 16;
    static constexpr ScreenSize seedSize{34, 34};
    static constexpr ScreenSize cardSize{360, 280};
    // The visible frame when no screen can be found.
    static constexpr ScreenRect fallbackFrame{-20000, -20000, 40000, 40000};

    // The remembered place: where the glass sat within its screen's inset visible frame, and that screen.
    struct Memory {
        FloatingPlacement::Place place;
        std::optional<std::uint32_t> display;
        bool operator==(const Memory&) const = default;
        JsonValue json() const;
        // None for anything that is not such an object.
        static std::optional<Memory> decoded(const JsonValue& value);
    };

    struct Surroundings {
        // Makes the panel that draws the model.
        std::function<std::unique_ptr<FloatingPanel>(FloatingCaptionsModel&)> makePanel;
        std::unique_ptr<FloatingScreens> screens;
        MainQueue* mainQueue = nullptr;
        UserDefaults* defaults = nullptr;
        // The steady clock the main queue's delays run on.
        std::function<std::chrono::nanoseconds()> now;
        std::function<bool()> reducesMotion = [] { return false; };
        // The glass size of the pill or the saving pill, in whole points.
        std::function<ScreenSize(Stage)> measure;
    };

    // `visibleToCaptures` is kept for the controller's sake only: no window here can leave itself out
    // of screen captures.
    FloatingCaptionsWindow(SessionController& session, bool visibleToCaptures, Surroundings surroundings,
                           QObject* parent = nullptr);
    ~FloatingCaptionsWindow() override;

    virtual void show();
    virtual void hide();
    virtual void showSaving();

    FloatingCaptionsModel& model() noexcept { return *model_; }
    FloatingPanel& panel() noexcept { return *panel_; }
    FloatingScreens& screens() noexcept { return *surroundings_.screens; }
    bool isShown() const noexcept { return isShown_; }
    const ScreenRect& glass() const noexcept { return glass_; }
    bool visibleToCaptures() const noexcept { return visibleToCaptures_; }

    static ScreenRect grown(const ScreenRect& glass) { return glass.insetBy(-margin); }

private:
    void collapse();
    void expand();
    void dragEnded();
    void screensChanged();
    void hoverChanged(bool inside);
    void resizeToFit(Stage stage, Spring spring);
    ScreenSize sizeFor(Stage stage) const;
    bool reducesMotion() const { return surroundings_.reducesMotion && surroundings_.reducesMotion(); }
    Spring motion(Spring spring) const { return reducesMotion() ? Spring{0.2, 1.0} : spring; }

    struct Placed {
        ScreenRect frame;
        ScreenRect visible;
    };
    Placed rememberedPlace(ScreenSize size) const;
    void rememberPlace(const FloatingScreens::Screen& screen, const ScreenRect& frame);
    std::optional<FloatingScreens::Screen> screenFor(const ScreenRect& rect) const;

    // Cancels the running sequence and begins a new one, whose number the steps carry.
    std::uint64_t beginSteps() { return ++steps_; }
    void cancelSteps() { ++steps_; }
    // Runs `step` after `seconds` unless the sequence was cancelled or the window is gone.
    void after(double seconds, std::uint64_t sequence, std::function<void()> step);

    SessionController& session_;
    std::unique_ptr<FloatingCaptionsModel> model_;
    Surroundings surroundings_;
    std::unique_ptr<FloatingPanel> panel_;
    const bool visibleToCaptures_;
    bool isShown_ = false;
    ScreenRect glass_;
    std::uint64_t steps_ = 0;
    std::optional<std::chrono::nanoseconds> savingSince_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace corvanel
