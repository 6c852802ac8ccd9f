#pragma once

#include <QObject>

#ifndef Q_MOC_RUN
#include "Corvanel/Live/FloatingPanel.h"
#include "Corvanel/Live/FloatingScreens.h"
#include "Corvanel/Prompts/MeetingPromptModel.h"
#include "Corvanel/Prompts/PromptChime.h"
#include "CorvanelCore/Foundation/ScreenRect.h"
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#endif

namespace corvanel {

class MainQueue;

// The recording prompt's floating panel near the top of the screen under the pointer, and everything
// about it that is not drawing: the stages its model moves through when a prompt shows, updates, folds
// into its pill, opens again and hides; the panel's size, measured from the views for each stage; its
// place, hung below windows of other applications that stay above ours there, checked again every second;
// the chime and the announcement of a new offer.
//
// Geometry is in bottom-left screen points; the panel's frame is the content's visible shapes grown by 16
// points on every side. Where the desktop places windows itself (Wayland) the compositor puts the panel
// and there is no window list to hang it below.
//
// Main thread. Delayed steps run on the main queue's clock; show, paused show, collapse, expand and hide
// cancel the running ones, and every step holds the window weakly.
class MeetingPromptWindow : public QObject {
    Q_OBJECT

public:
    using Prompt = MeetingPrompter::Prompt;
    using Stage = MeetingPromptModel::Stage;
    using Spring = MeetingPromptModel::Spring;

    static constexpr double margin = 16;
    // The visible frame when no screen can be found.
    static constexpr ScreenRect fallbackFrame{0, 0, 1440, 900};

    // A window of another application that stays above ordinary windows, as the desktop lists it.
    struct OtherWindow {
        // Bottom-left points.
        ScreenRect frame;
        // The application's name; "another app" when it has none.
        std::string owner;
        bool operator==(const OtherWindow&) const = default;
    };

    struct Surroundings {
        // Makes the panel that draws the model.
        std::function<std::unique_ptr<FloatingPanel>(MeetingPromptModel&)> makePanel;
        std::unique_ptr<FloatingScreens> screens;
        MainQueue* mainQueue = nullptr;
        std::function<bool()> reducesMotion = [] { return false; };
        // The whole content's size for a model's prompt, dates and stage, in whole points.
        std::function<ScreenSize(const MeetingPromptModel&)> measure;
        // Windows of other applications above ours, front to back, already sifted; the screen's height
        // is the prompt's screen's. None where they cannot be read.
        std::function<std::vector<OtherWindow>(double screenHeight)> coveringWindows = [](double) {
            return std::vector<OtherWindow>{};
        };
        std::function<void(PromptChime::Sound)> playChime = [](PromptChime::Sound) {};
        // Tells assistive technologies the text at once.
        std::function<void(const std::string&)> announce = [](const std::string&) {};
        // Whether the panel came on screen; asked a second after a new offer was presented.
        std::function<bool()> isOnScreen = [] { return true; };
        // Offers the model's prompt another way when the panel did not come on screen, and takes it away.
        std::function<void(MeetingPromptModel&)> showElsewhere = [](MeetingPromptModel&) {};
        std::function<void()> withdrawElsewhere = [] {};
    };

    // `visibleToCaptures` is kept for the prompter's sake: no window here can leave itself out of screen
    // captures. `hover` is told when the pointer enters and leaves the panel.
    MeetingPromptWindow(bool visibleToCaptures, std::function<void(bool)> hover, Surroundings surroundings,
                        QObject* parent = nullptr);
    ~MeetingPromptWindow() override;

    void show(const Prompt& prompt, std::optional<Date> recordingStart, std::optional<Date> recordingPausedAt,
              std::optional<PromptChime::Sound> chime, const std::string& announcement);
    void showPaused(const Prompt& prompt, std::optional<Date> recordingStart, std::optional<Date> recordingPausedAt);
    void update(const Prompt& prompt);
    void collapse(std::optional<Prompt> prompt = std::nullopt);
    void expand();
    void hide();

    MeetingPromptModel& model() noexcept { return *model_; }
    FloatingPanel& panel() noexcept { return *panel_; }
    bool isShown() const noexcept { return isShown_; }
    bool visibleToCaptures() const noexcept { return visibleToCaptures_; }
    const std::optional<std::string>& coveredBy() const noexcept { return coveredBy_; }
    bool isOpening() const noexcept { return opening_.has_value(); }

    // The home place of a size: centred on the visible frame, its top 4 points under the visible top.
    static ScreenRect homeFrame(const std::optional<FloatingScreens::Screen>& screen, ScreenSize size);
    // Within the visible frame, as far as it fits.
    static ScreenRect clamped(const ScreenRect& frame, const ScreenRect& visible);

    struct Placed {
        ScreenRect frame;
        std::optional<std::string> coveredBy;
    };
    Placed place(const std::optional<FloatingScreens::Screen>& screen, ScreenSize size) const;

private:
    ScreenSize measure(Stage stage, const std::optional<Prompt>& prompt) const;
    Spring motion(Spring spring) const { return reducesMotion() ? Spring{0.2, 1.0} : spring; }
    bool reducesMotion() const { return surroundings_.reducesMotion && surroundings_.reducesMotion(); }
    void resizeThenAnimate(ScreenSize size, Spring spring, std::function<void(Spring)> change);
    // Grows or shrinks the panel about its top centre, at once.
    void resizePanel(ScreenSize size);
    void present(ScreenSize size);
    void flushOpening();
    void noteCover(const std::optional<std::string>& name);
    void startCoverWatch();
    void scheduleCoverCheck(std::uint64_t watch);
    void recheckPlace();
    void checkOnScreen();
    std::optional<FloatingScreens::Screen> screenOf(const ScreenRect& frame) const;

    void cancelSteps() { ++steps_; }
    // Runs `step` after `seconds` unless the steps were cancelled meanwhile or the window is gone.
    void after(double seconds, std::function<void()> step);

    std::unique_ptr<MeetingPromptModel> model_;
    Surroundings surroundings_;
    std::unique_ptr<FloatingPanel> panel_;
    std::function<void(bool)> hover_;
    const bool visibleToCaptures_;
    bool isShown_ = false;
    std::optional<Prompt> opening_;
    std::uint64_t steps_ = 0;
    std::uint64_t coverWatch_ = 0;
    bool watching_ = false;
    std::uint64_t onScreenCheck_ = 0;
    bool elsewhere_ = false;
    std::optional<std::string> coveredBy_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace corvanel
