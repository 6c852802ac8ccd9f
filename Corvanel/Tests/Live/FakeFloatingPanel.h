#pragma once

#include "Corvanel/Live/FloatingPanel.h"
#include "Corvanel/Live/FloatingScreens.h"
#include "CorvanelCore/Foundation/ManualMainQueue.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvanel::test {

// A panel that keeps what it was told: its alpha moves along a fade on the manual main queue's clock (in a
// straight line; the easing does not matter here), as a real panel's does, and a fade that a later fade or
// alpha replaced stops where it was and never calls back.
class FakeFloatingPanel : public FloatingPanel {
public:
    struct Fade {
        double alpha;
        double seconds;
        bool easesIn;
        bool operator==(const Fade&) const = default;
    };
    struct Move {
        ScreenRect frame;
        double seconds;
        bool operator==(const Move&) const = default;
    };

    explicit FakeFloatingPanel(ManualMainQueue& queue) : queue_(queue) {}

    bool isVisible() const override { return visible; }
    ScreenRect frame() const override { return frame_; }
    void setFrame(const ScreenRect& frame) override {
        frame_ = frame;
        frames.push_back(frame);
    }
    void moveFrame(const ScreenRect& frame, double seconds) override {
        frame_ = frame;
        moves.push_back({frame, seconds});
    }
    double alpha() const override {
        if (!fading_)
            return alpha_;
        const double done = std::chrono::duration<double>(queue_.now() - fadeStart_).count();
        if (done >= fadeSeconds_)
            return fadeTo_;
        return alpha_ + (fadeTo_ - alpha_) * done / fadeSeconds_;
    }
    void fadeAlpha(double alpha, double seconds, bool easesIn, std::function<void()> done) override {
        fades.push_back({alpha, seconds, easesIn});
        alpha_ = this->alpha();
        fading_ = seconds > 0;
        fadeTo_ = alpha;
        fadeSeconds_ = seconds;
        fadeStart_ = queue_.now();
        const std::uint64_t fade = ++fade_;
        auto alive = std::weak_ptr<int>(alive_);
        queue_.post(
            [this, alive, fade, alpha, done = std::move(done)] {
                if (!alive.lock() || fade != fade_)
                    return;
                fading_ = false;
                alpha_ = alpha;
                if (done)
                    done();
            },
            std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9)));
    }
    void setAlpha(double alpha) override {
        ++fade_;
        fading_ = false;
        alpha_ = alpha;
    }
    void orderFront() override {
        visible = true;
        ++frontCount;
    }
    void orderOut() override { visible = false; }
    void resetHover() override { ++hoverResets; }

    // The pointer as the desktop would report it.
    void hover(bool inside) {
        if (onHoverChange)
            onHoverChange(inside);
    }
    // The user moved the panel to `frame`.
    void drag(const ScreenRect& frame) { frame_ = frame; }

    bool visible = false;
    int frontCount = 0;
    int hoverResets = 0;
    std::vector<ScreenRect> frames;
    std::vector<Move> moves;
    std::vector<Fade> fades;

private:
    ManualMainQueue& queue_;
    ScreenRect frame_;
    // The alpha where the running fade began, or the alpha itself when none runs.
    double alpha_ = 1;
    bool fading_ = false;
    double fadeTo_ = 1;
    double fadeSeconds_ = 0;
    std::chrono::nanoseconds fadeStart_{0};
    std::uint64_t fade_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Screens a test lays out, and a pointer it moves.
class FakeFloatingScreens : public FloatingScreens {
public:
    std::vector<Screen> screens() const override { return list; }
    ScreenPoint pointer() const override { return at; }
    bool placesWindows() const override { return places; }

    void change(std::vector<Screen> screens) {
        list = std::move(screens);
        if (onChange)
            onChange();
    }

    std::vector<Screen> list;
    ScreenPoint at;
    bool places = true;
};

} // namespace corvanel::test
