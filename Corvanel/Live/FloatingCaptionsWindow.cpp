#include "Corvanel/Live/FloatingCaptionsWindow.h"

#include "Corvanel/Session/SessionController.h"
#include "CorvanelCore/Foundation/MainQueue.h"
#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelCore/Logging/FileLog.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvanel {

namespace {

using CaptionViewer = SessionController::CaptionViewer;

std::string position(const ScreenRect& frame) {
    return std::to_string(static_cast<long long>(std::trunc(frame.minX()))) + "," +
           std::to_string(static_cast<long long>(std::trunc(frame.minY())));
}

std::optional<double> finiteNumber(const JsonValue& value) {
    if (!value.is_number())
        return std::nullopt;
    double number = value.get<double>();
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

} // namespace

JsonValue FloatingCaptionsWindow::Memory::json() const {
    JsonValue value = JsonValue::object();
    value["place"] = place.json();
    if (display)
        value["display"] = *display;
    return value;
}

std::optional<FloatingCaptionsWindow::Memory> FloatingCaptionsWindow::Memory::decoded(const JsonValue& value) {
    if (!value.is_object() || !value.contains("place"))
        return std::nullopt;
    const JsonValue& place = value["place"];
    if (!place.is_object() || !place.contains("x") || !place.contains("y"))
        return std::nullopt;
    auto x = finiteNumber(place["x"]);
    auto y = finiteNumber(place["y"]);
    if (!x || !y)
        return std::nullopt;
    Memory memory{{*x, *y}, std::nullopt};
    if (value.contains("display") && !value["display"].is_null()) {
        const JsonValue& display = value["display"];
        if (!display.is_number_integer())
            return std::nullopt;
        if (display.is_number_unsigned()) {
            if (display.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
                return std::nullopt;
        } else if (display.get<std::int64_t>() < 0 ||
                   display.get<std::int64_t>() > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
        memory.display = static_cast<std::uint32_t>(display.get<std::uint64_t>());
    }
    return memory;
}

FloatingCaptionsWindow::FloatingCaptionsWindow(SessionController& session, bool visibleToCaptures,
                                               Surroundings surroundings, QObject* parent)
    : QObject(parent), session_(session), model_(std::make_unique<FloatingCaptionsModel>()),
      surroundings_(std::move(surroundings)), visibleToCaptures_(visibleToCaptures) {
    panel_ = surroundings_.makePanel(*model_);
    std::weak_ptr<int> alive = alive_;
    panel_->onHoverChange = [this, alive](bool inside) {
        if (alive.lock())
            hoverChanged(inside);
    };
    model_->collapse = [this, alive] {
        if (alive.lock())
            collapse();
    };
    model_->expand = [this, alive] {
        if (alive.lock())
            expand();
    };
    model_->dragEnded = [this, alive] {
        if (alive.lock())
            dragEnded();
    };
    surroundings_.screens->onChange = [this, alive] {
        if (alive.lock())
            screensChanged();
    };
}

FloatingCaptionsWindow::~FloatingCaptionsWindow() {
    alive_.reset();
    if (surroundings_.screens)
        surroundings_.screens->onChange = nullptr;
    // The panel's views read the model: they go first.
    panel_.reset();
}

void FloatingCaptionsWindow::after(double seconds, std::uint64_t sequence, std::function<void()> step) {
    std::weak_ptr<int> alive = alive_;
    auto delay = std::chrono::nanoseconds(static_cast<std::int64_t>(std::max(seconds, 0.0) * 1e9));
    surroundings_.mainQueue->post(
        [this, alive, sequence, step = std::move(step)] {
            if (!alive.lock() || sequence != steps_)
                return;
            step();
        },
        delay);
}

ScreenSize FloatingCaptionsWindow::sizeFor(Stage stage) const {
    switch (stage) {
    case Stage::hidden:
    case Stage::seed:
        return seedSize;
    case Stage::card:
        return cardSize;
    case Stage::pill:
    case Stage::saving:
        return surroundings_.measure(stage);
    }
    return seedSize;
}

void FloatingCaptionsWindow::show() {
    const bool folded = surroundings_.defaults->boolean(foldedKey).value_or(false);
    const Stage target = folded ? Stage::pill : Stage::card;
    if (isShown_)
        return;
    isShown_ = true;
    session_.setCaptionViewer(!folded, CaptionViewer::floatingCard);
    cancelSteps();
    const ScreenSize size = sizeFor(target);

    // Back to a card that is still fading out: it springs back where it is.
    if (panel_->isVisible() && panel_->alpha() > 0 && model_->stage() != Stage::hidden && glass_.size() == size) {
        model_->setStage(target, size, motion({0.45, 0.8}));
        panel_->fadeAlpha(1, 0.18, false);
        return;
    }

    const bool places = surroundings_.screens->placesWindows();
    if (places) {
        Placed placed = rememberedPlace(size);
        glass_ = placed.frame;
        model_->setAnchor(FloatingPlacement::anchor(placed.frame, placed.visible));
    } else {
        glass_ = {0, 0, size.width, size.height};
    }
    model_->setHovered(false);
    panel_->setFrame(grown(glass_));
    const bool reduced = reducesMotion();
    if (reduced)
        model_->setStage(target, size);
    else
        model_->setStage(Stage::seed, seedSize);
    panel_->setAlpha(0);
    panel_->orderFront();
    panel_->fadeAlpha(1, 0.18, false);
    const std::string shown = folded ? "floating captions: shown folded" : "floating captions: shown open";
    FileLog::write(places ? shown + " at " + position(glass_) : shown + " (placed by the desktop)");

    if (!reduced) {
        std::uint64_t sequence = beginSteps();
        after(0.07, sequence, [this, target, size] { model_->setStage(target, size, {0.56, 0.78}); });
    }
}

void FloatingCaptionsWindow::hide() {
    if (!isShown_)
        return;
    isShown_ = false;
    session_.setCaptionViewer(false, CaptionViewer::floatingCard);
    cancelSteps();
    panel_->resetHover();
    double delay = 0;
    if (model_->stage() == Stage::saving && savingSince_) {
        double since = std::chrono::duration<double>(surroundings_.now() - *savingSince_).count();
        delay = std::max(0.0, 1.1 - since);
    }
    std::uint64_t sequence = beginSteps();
    after(delay, sequence, [this] {
        const bool reduced = reducesMotion();
        model_->setHovered(false);
        model_->setStage(Stage::seed, seedSize, motion({0.42, 0.94}));
        std::weak_ptr<int> alive = alive_;
        panel_->fadeAlpha(0, reduced ? 0.2 : 0.32, true, [this, alive] {
            if (!alive.lock() || isShown_)
                return;
            panel_->orderOut();
            model_->setStage(Stage::hidden, seedSize);
            savingSince_.reset();
        });
    });
}

void FloatingCaptionsWindow::showSaving() {
    if (!isShown_ || model_->stage() == Stage::saving)
        return;
    savingSince_ = surroundings_.now();
    FileLog::write("floating captions: saving");
    resizeToFit(Stage::saving, {0.5, 0.82});
}

void FloatingCaptionsWindow::collapse() {
    if (!isShown_ || model_->stage() != Stage::card)
        return;
    try {
        surroundings_.defaults->set(foldedKey, true);
    } catch (const std::exception& error) {
        FileLog::write(std::string("floating captions: the folded card was not remembered — ") + error.what());
    }
    session_.setCaptionViewer(false, CaptionViewer::floatingCard);
    FileLog::write("floating captions: folded");
    resizeToFit(Stage::pill, {0.46, 0.84});
}

void FloatingCaptionsWindow::expand() {
    if (!isShown_ || model_->stage() != Stage::pill)
        return;
    try {
        surroundings_.defaults->set(foldedKey, false);
    } catch (const std::exception& error) {
        FileLog::write(std::string("floating captions: the open card was not remembered — ") + error.what());
    }
    session_.setCaptionViewer(true, CaptionViewer::floatingCard);
    FileLog::write("floating captions: opened");
    resizeToFit(Stage::card, {0.52, 0.78});
}

void FloatingCaptionsWindow::resizeToFit(Stage stage, Spring spring) {
    cancelSteps();
    const ScreenSize size = sizeFor(stage);
    auto screen = screenFor(glass_);
    const ScreenRect visible = screen ? screen->visible : fallbackFrame;
    const FloatingPlacement::Anchor anchor = model_->anchor();
    const ScreenRect target = FloatingPlacement::resize(glass_, size, anchor, visible);
    const ScreenRect roomy = FloatingPlacement::resize(
        glass_, {std::max(size.width, glass_.width), std::max(size.height, glass_.height)}, anchor, visible);
    const bool grew = roomy.width != glass_.width || roomy.height != glass_.height;
    if (grew)
        panel_->setFrame(grown(roomy));
    glass_ = target;
    const double settle = reducesMotion() ? 0.22 : 0.48;
    const Spring used = motion(spring);
    std::uint64_t sequence = beginSteps();
    auto change = [this, stage, size, used, settle, target, sequence] {
        model_->setStage(stage, size, used);
        after(settle, sequence, [this, stage, target] {
            if (model_->stage() == stage)
                panel_->setFrame(grown(target));
        });
    };
    // Without a wait the stage changes at once, so that a second request in the same turn (another
    // showSaving) sees it and does nothing.
    if (grew)
        after(0.02, sequence, std::move(change));
    else
        change();
}

void FloatingCaptionsWindow::dragEnded() {
    if (!isShown_)
        return;
    const ScreenRect dropped = panel_->frame().insetBy(margin);
    if (!surroundings_.screens->placesWindows()) {
        glass_ = dropped;
        return;
    }
    auto screen = screenFor(dropped);
    if (!screen) {
        glass_ = dropped;
        return;
    }
    const ScreenRect snapped = FloatingPlacement::rest(dropped, screen->visible);
    glass_ = snapped;
    model_->setAnchor(FloatingPlacement::anchor(snapped, screen->visible));
    rememberPlace(*screen, snapped);
    FileLog::write("floating captions: left at " + position(snapped));
    if (snapped != dropped)
        panel_->moveFrame(grown(snapped), reducesMotion() ? 0 : 0.34);
}

void FloatingCaptionsWindow::screensChanged() {
    if (!isShown_ || !surroundings_.screens->placesWindows())
        return;
    auto screen = screenFor(glass_);
    if (!screen)
        return;
    const ScreenRect snapped = FloatingPlacement::rest(glass_, screen->visible);
    if (snapped == glass_)
        return;
    glass_ = snapped;
    model_->setAnchor(FloatingPlacement::anchor(snapped, screen->visible));
    panel_->setFrame(grown(snapped));
}

void FloatingCaptionsWindow::hoverChanged(bool inside) { model_->setHovered(inside, inside ? 0.16 : 0.3); }

FloatingCaptionsWindow::Placed FloatingCaptionsWindow::rememberedPlace(ScreenSize size) const {
    std::optional<Memory> memory;
    if (auto stored = surroundings_.defaults->object(placeKey))
        memory = Memory::decoded(*stored);
    if (memory && memory->display) {
        for (const auto& screen : surroundings_.screens->screens())
            if (screen.number == memory->display)
                return {FloatingPlacement::glass(size, memory->place, screen.visible), screen.visible};
    }
    if (auto screen = surroundings_.screens->screenUnderPointer()) {
        const auto place = memory ? memory->place : FloatingPlacement::Place::standard();
        return {FloatingPlacement::glass(size, place, screen->visible), screen->visible};
    }
    return {{0, 0, size.width, size.height}, fallbackFrame};
}

void FloatingCaptionsWindow::rememberPlace(const FloatingScreens::Screen& screen, const ScreenRect& frame) {
    Memory memory{FloatingPlacement::place(frame, screen.visible), screen.number};
    try {
        surroundings_.defaults->set(placeKey, memory.json());
    } catch (const std::exception& error) {
        FileLog::write(std::string("floating captions: the place was not remembered — ") + error.what());
    }
}

std::optional<FloatingScreens::Screen> FloatingCaptionsWindow::screenFor(const ScreenRect& rect) const {
    const auto screens = surroundings_.screens->screens();
    std::optional<FloatingScreens::Screen> best;
    double bestArea = -1;
    for (const auto& screen : screens) {
        double area = screen.frame.overlapArea(rect);
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    if (best && best->frame.intersects(rect))
        return best;
    return surroundings_.screens->screenUnderPointer();
}

} // namespace corvanel
