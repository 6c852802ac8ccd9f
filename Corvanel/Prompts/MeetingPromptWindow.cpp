#include "Corvanel/Prompts/MeetingPromptWindow.h"

#include "CorvanelCore/Foundation/MainQueue.h"
#include "CorvanelCore/Foundation/PromptPlacement.h"
#include "CorvanelCore/Logging/FileLog.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {

std::string whole(double value) { return std::to_string(static_cast<long long>(std::trunc(value))); }

} // namespace

MeetingPromptWindow::MeetingPromptWindow(bool visibleToCaptures, std::function<void(bool)> hover,
                                         Surroundings surroundings, QObject* parent)
    : QObject(parent), model_(std::make_unique<MeetingPromptModel>()), surroundings_(std::move(surroundings)),
      hover_(std::move(hover)), visibleToCaptures_(visibleToCaptures) {
    panel_ = surroundings_.makePanel(*model_);
    std::weak_ptr<int> alive = alive_;
    panel_->onHoverChange = [this, alive](bool inside) {
        if (alive.lock() && hover_)
            hover_(inside);
    };
}

MeetingPromptWindow::~MeetingPromptWindow() {
    alive_.reset();
    // The panel's views read the model: they go first.
    panel_.reset();
}

void MeetingPromptWindow::after(double seconds, std::function<void()> step) {
    std::weak_ptr<int> alive = alive_;
    const std::uint64_t sequence = steps_;
    auto delay = std::chrono::nanoseconds(static_cast<std::int64_t>(std::max(seconds, 0.0) * 1e9));
    surroundings_.mainQueue->post(
        [this, alive, sequence, step = std::move(step)] {
            if (!alive.lock() || sequence != steps_)
                return;
            step();
        },
        delay);
}

ScreenSize MeetingPromptWindow::measure(Stage stage, const std::optional<Prompt>& prompt) const {
    MeetingPromptModel throwaway;
    throwaway.setPrompt(prompt ? prompt : model_->prompt());
    throwaway.setRecordingStart(model_->recordingStart());
    throwaway.setRecordingPausedAt(model_->recordingPausedAt());
    throwaway.setStage(stage);
    const ScreenSize size = surroundings_.measure(throwaway);
    return {std::ceil(size.width), std::ceil(size.height)};
}

void MeetingPromptWindow::flushOpening() {
    cancelSteps();
    if (opening_) {
        model_->setPrompt(std::move(*opening_));
        opening_.reset();
    }
}

void MeetingPromptWindow::show(const Prompt& prompt, std::optional<Date> recordingStart,
                               std::optional<Date> recordingPausedAt, std::optional<PromptChime::Sound> chime,
                               const std::string& announcement) {
    flushOpening();
    model_->setRecordingStart(recordingStart);
    model_->setRecordingPausedAt(recordingPausedAt);
    const ScreenSize target = measure(Stage::answers, prompt);
    const Stage stage = model_->stage();

    if (isShown_ && stage == Stage::compact) {
        // The panel grows first, so that the card has room the moment it appears.
        opening_ = prompt;
        resizePanel(target);
        after(0.02, [this] {
            if (!opening_)
                return;
            Prompt waiting = std::move(*opening_);
            opening_.reset();
            const Spring spring = motion({0.45, 0.8});
            model_->setPrompt(std::move(waiting));
            model_->setStage(Stage::answers, spring);
        });
    } else if (isShown_ && (stage == Stage::card || stage == Stage::answers)) {
        model_->setPrompt(prompt);
        resizeThenAnimate(target, {0.45, 0.8}, [this](Spring spring) { model_->setStage(Stage::answers, spring); });
    } else {
        model_->setPrompt(prompt);
        const bool reduced = reducesMotion();
        model_->setStage(reduced ? Stage::answers : Stage::seed);
        present(target);
        if (!reduced) {
            after(0.06, [this] {
                model_->setStage(Stage::card, {0.5, 0.72});
                after(0.26, [this] { model_->setStage(Stage::answers, {0.5, 0.7}); });
            });
        }
    }
    startCoverWatch();
    if (chime)
        surroundings_.playChime(*chime);
    surroundings_.announce(announcement);
    checkOnScreen();
}

void MeetingPromptWindow::checkOnScreen() {
    const std::uint64_t check = ++onScreenCheck_;
    std::weak_ptr<int> alive = alive_;
    surroundings_.mainQueue->post(
        [this, alive, check] {
            if (!alive.lock() || check != onScreenCheck_ || !isShown_ || surroundings_.isOnScreen())
                return;
            FileLog::write("prompts: the prompt's window did not come on screen; it shows as a notification");
            elsewhere_ = true;
            surroundings_.showElsewhere(*model_);
        },
        std::chrono::seconds(1));
}

void MeetingPromptWindow::showPaused(const Prompt& prompt, std::optional<Date> recordingStart,
                                     std::optional<Date> recordingPausedAt) {
    model_->setRecordingStart(recordingStart);
    model_->setRecordingPausedAt(recordingPausedAt);
    if (isShown_ && model_->stage() == Stage::compact) {
        flushOpening();
        update(prompt);
        startCoverWatch();
        return;
    }
    if (isShown_ && model_->stage() != Stage::hidden) {
        collapse(prompt);
        startCoverWatch();
        return;
    }
    flushOpening();
    model_->setPrompt(prompt);
    const bool reduced = reducesMotion();
    model_->setStage(reduced ? Stage::compact : Stage::seed);
    present(measure(Stage::compact, std::nullopt));
    if (!reduced)
        after(0.06, [this] { model_->setStage(Stage::compact, {0.5, 0.72}); });
    startCoverWatch();
}

void MeetingPromptWindow::update(const Prompt& prompt) {
    if (opening_) {
        opening_ = prompt;
        return;
    }
    const Stage stage = model_->stage();
    if (isShown_ && (stage == Stage::card || stage == Stage::answers || stage == Stage::compact)) {
        const Stage form = stage == Stage::compact ? Stage::compact : Stage::answers;
        const ScreenSize now = measure(form, std::nullopt);
        const ScreenSize next = measure(form, prompt);
        if (now != next) {
            resizeThenAnimate(next, {0.45, 0.8}, [this, prompt](Spring) { model_->setPrompt(prompt); });
        } else {
            model_->setPrompt(prompt);
        }
        return;
    }
    model_->setPrompt(prompt);
}

void MeetingPromptWindow::collapse(std::optional<Prompt> prompt) {
    if (!isShown_ || model_->stage() == Stage::compact)
        return;
    flushOpening();
    const ScreenSize size = measure(Stage::compact, prompt);
    if (prompt)
        model_->setPrompt(std::move(*prompt));
    model_->setStage(Stage::compact, motion({0.45, 0.82}));
    // The panel shrinks once the content has folded.
    after(reducesMotion() ? 0.2 : 0.45, [this, size] {
        if (model_->stage() == Stage::compact)
            resizePanel(size);
    });
}

void MeetingPromptWindow::expand() {
    if (!isShown_ || model_->stage() != Stage::compact)
        return;
    flushOpening();
    resizeThenAnimate(measure(Stage::answers, std::nullopt), {0.45, 0.76},
                      [this](Spring spring) { model_->setStage(Stage::answers, spring); });
}

void MeetingPromptWindow::hide() {
    if (!isShown_)
        return;
    isShown_ = false;
    flushOpening();
    ++onScreenCheck_;
    if (elsewhere_) {
        elsewhere_ = false;
        surroundings_.withdrawElsewhere();
    }
    ++coverWatch_;
    watching_ = false;
    panel_->resetHover();
    model_->setStage(Stage::hidden, motion({0.25, 1.0}));
    std::weak_ptr<int> alive = alive_;
    panel_->fadeAlpha(0, 0.3, true, [this, alive] {
        if (alive.lock() && !isShown_)
            panel_->orderOut();
    });
}

void MeetingPromptWindow::resizePanel(ScreenSize size) {
    const ScreenRect current = panel_->frame();
    ScreenRect frame{current.midX() - size.width / 2, current.maxY() - size.height, size.width, size.height};
    if (surroundings_.screens->placesWindows()) {
        if (auto screen = screenOf(current))
            frame = clamped(frame, screen->visible);
    }
    panel_->setFrame(frame);
}

void MeetingPromptWindow::resizeThenAnimate(ScreenSize size, Spring spring, std::function<void(Spring)> change) {
    resizePanel(size);
    // Joins the running steps rather than cancelling them: an entrance in progress goes on.
    after(0.02, [this, spring, change = std::move(change)] { change(motion(spring)); });
}

void MeetingPromptWindow::present(ScreenSize size) {
    isShown_ = true;
    if (surroundings_.screens->placesWindows()) {
        Placed placed = place(surroundings_.screens->screenUnderPointer(), size);
        panel_->setFrame(placed.frame);
        noteCover(placed.coveredBy);
    } else {
        panel_->setFrame({0, 0, size.width, size.height});
    }
    // The log gives the place as the desktop counts it (its tools too): from the primary screen's top-left
    // corner, y growing downwards, where the frames here count from its bottom.
    const ScreenRect frame = panel_->frame();
    const std::vector<FloatingScreens::Screen> screens = surroundings_.screens->screens();
    const double top = screens.empty() ? frame.minY() : screens.front().frame.maxY() - frame.maxY();
    FileLog::write("prompts: shown at " + whole(frame.minX()) + "," + whole(top) + ", " + whole(size.width) + "×" +
                   whole(size.height));
    panel_->setAlpha(0);
    panel_->orderFront();
    panel_->fadeAlpha(1, 0.15, false);
}

ScreenRect MeetingPromptWindow::homeFrame(const std::optional<FloatingScreens::Screen>& screen, ScreenSize size) {
    const ScreenRect visible = screen ? screen->visible : fallbackFrame;
    const ScreenRect frame{visible.midX() - size.width / 2, visible.maxY() - 4 - size.height, size.width,
                           size.height};
    return clamped(frame, visible);
}

ScreenRect MeetingPromptWindow::clamped(const ScreenRect& frame, const ScreenRect& visible) {
    ScreenRect result = frame;
    result.width = std::min(frame.width, visible.width);
    result.height = std::min(frame.height, visible.height);
    result.x = std::clamp(frame.x, visible.minX(), visible.maxX() - result.width);
    result.y = std::clamp(frame.y, visible.minY(), visible.maxY() - result.height);
    return result;
}

MeetingPromptWindow::Placed MeetingPromptWindow::place(const std::optional<FloatingScreens::Screen>& screen,
                                                       ScreenSize size) const {
    const ScreenRect home = homeFrame(screen, size);
    const ScreenRect visible = screen ? screen->visible : home;
    const auto others = surroundings_.coveringWindows(screen ? screen->frame.height : home.height);
    std::vector<ScreenRect> frames;
    for (const auto& other : others)
        frames.push_back(other.frame);
    const ScreenRect spot = PromptPlacement::frame(frames, home, margin, visible);
    if (spot == home)
        return {home, std::nullopt};
    const ScreenRect inset = home.insetBy(margin);
    for (const auto& other : others)
        if (other.frame.intersects(inset))
            return {spot, other.owner};
    return {spot, std::nullopt};
}

void MeetingPromptWindow::noteCover(const std::optional<std::string>& name) {
    if (name == coveredBy_)
        return;
    if (name)
        FileLog::write("prompts: " + *name + " has a window over the prompt's place; it hangs below it");
    else
        FileLog::write("prompts: nothing over the prompt's place any more");
    coveredBy_ = name;
}

void MeetingPromptWindow::startCoverWatch() {
    if (watching_ || !surroundings_.screens->placesWindows())
        return;
    watching_ = true;
    scheduleCoverCheck(++coverWatch_);
}

void MeetingPromptWindow::scheduleCoverCheck(std::uint64_t watch) {
    std::weak_ptr<int> alive = alive_;
    surroundings_.mainQueue->post(
        [this, alive, watch] {
            if (!alive.lock() || watch != coverWatch_ || !isShown_)
                return;
            recheckPlace();
            scheduleCoverCheck(watch);
        },
        std::chrono::seconds(1));
}

void MeetingPromptWindow::recheckPlace() {
    const ScreenRect current = panel_->frame();
    auto screen = screenOf(current);
    Placed placed = place(screen, current.size());
    noteCover(placed.coveredBy);
    if (std::abs(placed.frame.minY() - current.minY()) > 0.5 || std::abs(placed.frame.midX() - current.midX()) > 0.5)
        panel_->moveFrame(placed.frame, reducesMotion() ? 0 : 0.3);
}

std::optional<FloatingScreens::Screen> MeetingPromptWindow::screenOf(const ScreenRect& frame) const {
    std::optional<FloatingScreens::Screen> best;
    double bestArea = 0;
    for (const auto& screen : surroundings_.screens->screens()) {
        const double area = screen.frame.overlapArea(frame);
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    return best ? best : surroundings_.screens->screenUnderPointer();
}

} // namespace corvanel
