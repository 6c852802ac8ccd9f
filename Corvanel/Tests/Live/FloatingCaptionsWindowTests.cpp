/*
 * Drives the floating captions card through its stages with a fake panel, fake screens and a clock
 * that moves when a test advances it. show() normally starts in the seed, and a queued step opens
 * the card or the pill; folding, saving and hiding lead on from there until a fade ends in hidden.
 * The checks read the model's stage, the panel's recorded frames and fades, the stored defaults
 * and the log. Delayed steps run on the harness's queue, so a test must advance it before their
 * effect shows.
 */
#include "Corvanel/Live/FloatingCaptionsWindow.h"
#include "Corvanel/Tests/Live/FakeFloatingPanel.h"
#include "Corvanel/Tests/Session/ControllerHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace corvanel {
namespace {

using namespace std::chrono_literals;
using Stage = FloatingCaptionsModel::Stage;
using Spring = FloatingCaptionsModel::Spring;
using Memory = FloatingCaptionsWindow::Memory;

// A 1000 × 800 screen whose bottom 40 points hold the desktop's panel: the inset area for the glass is
// (14, 54) to (986, 786). Nothing stored puts the card at 626,334.
const FloatingScreens::Screen primary{{0, 0, 1000, 800}, {0, 40, 1000, 760}, 1};
const FloatingScreens::Screen secondary{{1000, 0, 1000, 800}, {1000, 40, 1000, 760}, 77};
constexpr ScreenSize pillSize{120, 34};

// Owns the window under test and keeps plain pointers into the fakes that the window owns. They
// are valid while the window lives, and panel is null until makePanel has run.
class FloatingCaptionsStages : public test::ControllerHarness {
protected:
    FloatingCaptionsStages() : ControllerHarness(Seams::plain) {
        auto fakeScreens = std::make_unique<test::FakeFloatingScreens>();
        screens = fakeScreens.get();
        screens->list = {primary};
        screens->at = {500, 400};
        FloatingCaptionsWindow::Surroundings made;
        made.makePanel = [this](FloatingCaptionsModel&) {
            auto fake = std::make_unique<test::FakeFloatingPanel>(mainQueue);
            panel = fake.get();
            return fake;
        };
        made.screens = std::move(fakeScreens);
        made.mainQueue = &mainQueue;
        made.defaults = &defaults;
        made.now = [this] { return mainQueue.now(); };
        made.reducesMotion = [this] { return reduced; };
        made.measure = [](Stage) { return pillSize; };
        window = std::make_unique<FloatingCaptionsWindow>(*controller, false, std::move(made));
    }
    // The window goes while the queue, defaults and controller it was given pointers to still
    // exist, and before the fixture's own members that its callbacks read.
    ~FloatingCaptionsStages() override { window.reset(); }

    FloatingCaptionsModel& model() { return window->model(); }
    std::vector<std::string> floatingLog() const { return log.starting("floating captions: "); }
    bool cardViewer() const {
        return controller->captionViewers().contains(SessionController::CaptionViewer::floatingCard);
    }
    // Shown, grown out of the seed.
    void showCard() {
        window->show();
        mainQueue.advance(100ms);
        ASSERT_EQ(model().stage(), Stage::card);
    }

    bool reduced = false;
    test::FakeFloatingScreens* screens = nullptr;
    test::FakeFloatingPanel* panel = nullptr;
    std::unique_ptr<FloatingCaptionsWindow> window;
};

TEST_F(FloatingCaptionsStages, TheCardGrowsOutOfTheSeedInAPanelAlreadyAtItsPlace) {
    window->show();
    // The card sits at the inset area's right edge, 986 − 360 = 626, and 0.62 of the way along its
    // vertical room: 54 + 0.62 × (786 − 280 − 54) = 334.24. The log drops the fraction.
    const ScreenRect glass{626, 334.24, 360, 280};
    EXPECT_EQ(window->glass(), glass);
    EXPECT_EQ(panel->frames, std::vector<ScreenRect>{FloatingCaptionsWindow::grown(glass)});
    EXPECT_EQ(model().anchor(), (FloatingPlacement::Anchor{1, 0.5}));
    EXPECT_EQ(model().stage(), Stage::seed);
    EXPECT_EQ(model().size(), FloatingCaptionsWindow::seedSize);
    EXPECT_TRUE(panel->visible);
    EXPECT_EQ(panel->fades, (std::vector<test::FakeFloatingPanel::Fade>{{1, 0.18, false}}));
    EXPECT_TRUE(cardViewer());
    EXPECT_EQ(floatingLog(), std::vector<std::string>{"floating captions: shown open at 626,334"});

    mainQueue.advance(69ms);
    EXPECT_EQ(model().stage(), Stage::seed);
    mainQueue.advance(2ms);
    EXPECT_EQ(model().stage(), Stage::card);
    EXPECT_EQ(model().size(), FloatingCaptionsWindow::cardSize);
    EXPECT_EQ(model().spring(), (Spring{0.56, 0.78}));
    // A second show changes nothing.
    window->show();
    EXPECT_EQ(panel->frontCount, 1);

    panel->hover(true);
    EXPECT_TRUE(model().isHovered());
    EXPECT_DOUBLE_EQ(model().hoverDuration(), 0.16);
    panel->hover(false);
    EXPECT_DOUBLE_EQ(model().hoverDuration(), 0.3);
}

TEST_F(FloatingCaptionsStages, FoldingIsRememberedAndTheNextShowStartsFolded) {
    window->show();
    // Still in the seed: nothing to fold.
    model().collapseCard();
    EXPECT_EQ(defaults.boolean(FloatingCaptionsWindow::foldedKey), std::nullopt);
    mainQueue.advance(100ms);
    model().collapseCard();
    // The controller stops counting the card as a viewer at once, while the new stage waits for
    // the queue.
    EXPECT_FALSE(cardViewer());
    mainQueue.runDue();
    EXPECT_EQ(model().stage(), Stage::pill);
    EXPECT_EQ(model().size(), pillSize);
    EXPECT_EQ(model().spring(), (Spring{0.46, 0.84}));
    // The pill keeps the card's right edge and its middle; the panel shrinks once the spring settled.
    EXPECT_EQ(window->glass(), (ScreenRect{866, 457.24, 120, 34}));
    mainQueue.advance(480ms);
    EXPECT_EQ(panel->frames.back(), FloatingCaptionsWindow::grown(window->glass()));
    EXPECT_EQ(defaults.boolean(FloatingCaptionsWindow::foldedKey), true);

    window->hide();
    mainQueue.advance(1s);
    EXPECT_EQ(model().stage(), Stage::hidden);
    EXPECT_FALSE(panel->visible);
    window->show();
    EXPECT_FALSE(cardViewer());
    mainQueue.advance(100ms);
    EXPECT_EQ(model().stage(), Stage::pill);
    // Expanding turns the order of folding round: the frame grows first, to 392 × 312, which is
    // the 360 × 280 card with the 32 points that grown() adds each way, so the glass has room
    // before it springs open.
    model().expandPill();
    EXPECT_TRUE(cardViewer());
    // Growing: the panel takes both sizes at once, and the spring begins a moment later.
    EXPECT_EQ(panel->frames.back().size(), (ScreenSize{392, 312}));
    mainQueue.advance(20ms);
    EXPECT_EQ(model().stage(), Stage::card);
    EXPECT_EQ(defaults.boolean(FloatingCaptionsWindow::foldedKey), false);
    auto lines = floatingLog();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "floating captions: folded");
    // A pill shown afresh is placed at the 0.62 share of its own room, 54 + 0.62 × (786 − 34 − 54)
    // = 486.76, and not around the middle of the earlier card, which gave 457.24.
    EXPECT_EQ(lines[2], "floating captions: shown folded at 866,486");
    EXPECT_EQ(lines[3], "floating captions: opened");
}

// Time counts from showSaving(). Hiding after 300 ms leaves 1100 − 300 = 800 ms to wait; after
// 2000 ms the minimum has long passed, so the shrink is due at once.
TEST_F(FloatingCaptionsStages, TheSavingPillStaysUpForAtLeastOnePointOneSeconds) {
    struct Case {
        std::chrono::milliseconds hideAfter;
        std::chrono::milliseconds shrinkAfter;
    };
    for (Case c : {Case{300ms, 800ms}, Case{2000ms, 0ms}}) {
        SCOPED_TRACE(c.hideAfter.count());
        showCard();
        window->showSaving();
        window->showSaving();
        mainQueue.runDue();
        EXPECT_EQ(model().stage(), Stage::saving);
        EXPECT_EQ(model().spring(), (Spring{0.5, 0.82}));
        mainQueue.advance(c.hideAfter);
        window->hide();
        EXPECT_FALSE(cardViewer());
        if (c.shrinkAfter > 0ms) {
            mainQueue.advance(c.shrinkAfter - 1ms);
            EXPECT_EQ(model().stage(), Stage::saving);
            mainQueue.advance(1ms);
        } else {
            mainQueue.runDue();
        }
        EXPECT_EQ(model().stage(), Stage::seed);
        EXPECT_EQ(model().spring(), (Spring{0.42, 0.94}));
        EXPECT_EQ(panel->fades.back(), (test::FakeFloatingPanel::Fade{0, 0.32, true}));
        mainQueue.advance(320ms);
        EXPECT_EQ(model().stage(), Stage::hidden);
        EXPECT_FALSE(panel->visible);
    }
    EXPECT_EQ(log.starting("floating captions: saving").size(), 2u);
}

TEST_F(FloatingCaptionsStages, ShowingWhileItFadesOutSpringsBackOnlyWhenTheSizeStillFits) {
    showCard();
    window->hide();
    // 100 ms into a fade of 320 ms the panel is still up at the card's size, so show() can reverse
    // the hide without placing it again: no new frame and no second log line.
    mainQueue.advance(100ms);
    const auto frames = panel->frames.size();
    window->show();
    EXPECT_EQ(model().stage(), Stage::card);
    EXPECT_EQ(model().spring(), (Spring{0.45, 0.8}));
    EXPECT_EQ(panel->frames.size(), frames);
    // The fade-out that was replaced never orders the panel out.
    mainQueue.advance(1s);
    EXPECT_TRUE(panel->visible);
    EXPECT_EQ(floatingLog().size(), 1u);

    // From the saving pill the card is placed again.
    window->showSaving();
    mainQueue.runDue();
    window->hide();
    // The hide first waits out the pill's 1100 ms, so 1200 ms lands 100 ms into the fade, the same
    // point as before.
    mainQueue.advance(1200ms);
    window->show();
    EXPECT_EQ(model().stage(), Stage::seed);
    EXPECT_EQ(floatingLog().back(), "floating captions: shown open at 626,334");
}

TEST_F(FloatingCaptionsStages, ReduceMotionSkipsTheSeedAndShortensTheFade) {
    reduced = true;
    window->show();
    EXPECT_EQ(model().stage(), Stage::card);
    EXPECT_EQ(mainQueue.pending(), 1u); // the fade-in alone
    window->hide();
    mainQueue.runDue();
    EXPECT_EQ(model().spring(), (Spring{0.2, 1.0}));
    EXPECT_EQ(panel->fades.back(), (test::FakeFloatingPanel::Fade{0, 0.2, true}));
    mainQueue.advance(200ms);
    EXPECT_EQ(model().stage(), Stage::hidden);
}

// A left edge 30 points off snaps and one 40 points off stays; a card hanging over the right is
// pulled back to 986 − 360 = 626. The panel moves when the resting place differs from the drop, so
// a drop exactly on the edge moves nothing.
TEST_F(FloatingCaptionsStages, ADragEndSnapsNearEdgesClampsAndRemembersThePlace) {
    struct Case {
        const char* what;
        ScreenRect dropped;
        ScreenRect rests;
        bool glides;
    };
    const Case cases[] = {
        {"30 points from the left edge", {44, 300, 360, 280}, {14, 300, 360, 280}, true},
        {"40 points from the left edge", {54, 300, 360, 280}, {54, 300, 360, 280}, false},
        {"exactly on the edge", {14, 300, 360, 280}, {14, 300, 360, 280}, false},
        {"half off the screen", {820, 300, 360, 280}, {626, 300, 360, 280}, true},
    };
    showCard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        panel->moves.clear();
        panel->drag(FloatingCaptionsWindow::grown(c.dropped));
        model().endDrag();
        EXPECT_EQ(window->glass(), c.rests);
        EXPECT_EQ(panel->moves.size(), c.glides ? 1u : 0u);
        if (c.glides) {
            EXPECT_EQ(panel->moves[0].seconds, 0.34);
        }
        // The place is stored as shares of the room the card leaves free, plus the display number.
        // At 14,300 that is x 0 and y (300 − 54) / 452, about 0.54; at 626 x becomes 1.
        const Memory memory{FloatingPlacement::place(c.rests, primary.visible), 1};
        EXPECT_EQ(defaults.object(FloatingCaptionsWindow::placeKey), memory.json());
        EXPECT_EQ(floatingLog().back(), "floating captions: left at " + std::to_string(int(c.rests.x)) + ",300");
    }
    // The right third and the middle: a pill keeps the right edge.
    EXPECT_EQ(model().anchor(), (FloatingPlacement::Anchor{1, 0.5}));
}

TEST_F(FloatingCaptionsStages, RearrangedScreensMoveTheCardButNotTheRememberedPlace) {
    showCard();
    panel->drag(FloatingCaptionsWindow::grown({600, 400, 360, 280}));
    model().endDrag();
    const auto remembered = defaults.object(FloatingCaptionsWindow::placeKey);
    // The new inset area ends at 786 and 586, so the card is pushed to 786 − 360 = 426 and 586 −
    // 280 = 306. It is the current position that is clamped: reapplying the stored share, 346 /
    // 452, would give a y of about 237.
    screens->change({{{0, 0, 800, 600}, {0, 0, 800, 600}, 1}});
    EXPECT_EQ(window->glass(), (ScreenRect{426, 306, 360, 280}));
    EXPECT_EQ(panel->frames.back(), FloatingCaptionsWindow::grown(window->glass()));
    EXPECT_EQ(defaults.object(FloatingCaptionsWindow::placeKey), remembered);
}

TEST_F(FloatingCaptionsStages, TheRememberedPlaceFindsItsDisplayOrTheScreenUnderThePointer) {
    screens->list = {primary, secondary};
    // Display 77 is the secondary screen although the pointer is at 500,400 on the primary, so the
    // stored number wins. Share 0 gives 1000 + 14 = 1014, and 0.5 gives 54 + 0.5 × 452 = 280.
    defaults.set(FloatingCaptionsWindow::placeKey, Memory{{0, 0.5}, 77}.json());
    window->show();
    EXPECT_EQ(floatingLog().back(), "floating captions: shown open at 1014,280");
    window->hide();
    mainQueue.advance(1s);

    // Unplugged: the same relative place on the screen under the pointer.
    screens->list = {primary};
    window->show();
    EXPECT_EQ(floatingLog().back(), "floating captions: shown open at 14,280");
    window->hide();
    mainQueue.advance(1s);

    // No screen at all.
    screens->list = {};
    window->show();
    EXPECT_EQ(floatingLog().back(), "floating captions: shown open at 0,0");
}

TEST_F(FloatingCaptionsStages, GarbageUnderThePlaceReadsAsNothingStored) {
    // One bad field discards the whole value. The entries with x and y 0 and an unusable display
    // show it: had the place alone been kept, the card would be at 14,54. A number written as text
    // counts as bad too.
    const JsonValue garbage[] = {
        JsonValue("626,334"),
        JsonValue(5),
        JsonValue{{"place", "x"}},
        JsonValue{{"place", {{"x", 1}}}},
        JsonValue{{"display", 1}},
        JsonValue{{"place", {{"x", 0}, {"y", 0}}}, {"display", "one"}},
        JsonValue{{"place", {{"x", 0}, {"y", 0}}}, {"display", -1}},
        JsonValue{{"place", {{"x", "0"}, {"y", 0}}}},
    };
    for (const JsonValue& value : garbage) {
        SCOPED_TRACE(value.dump());
        defaults.set(FloatingCaptionsWindow::placeKey, value);
        window->show();
        EXPECT_EQ(floatingLog().back(), "floating captions: shown open at 626,334");
        window->hide();
        // Without the wait the next show() would spring back and log nothing, and the check would
        // read the line of the round before.
        mainQueue.advance(1s);
    }
    EXPECT_EQ(Memory::decoded(Memory{{0.25, 1}, std::nullopt}.json()), (Memory{{0.25, 1}, std::nullopt}));
}

TEST_F(FloatingCaptionsStages, WhereTheDesktopPlacesWindowsNothingSnapsAndNothingIsStored) {
    screens->places = false;
    showCard();
    panel->drag(FloatingCaptionsWindow::grown({44, 300, 360, 280}));
    model().endDrag();
    EXPECT_EQ(window->glass(), (ScreenRect{44, 300, 360, 280}));
    EXPECT_TRUE(panel->moves.empty());
    EXPECT_EQ(defaults.object(FloatingCaptionsWindow::placeKey), std::nullopt);
    screens->change({});
    // The whole log is one line without coordinates, so neither the drag nor the screen change
    // reported a position.
    EXPECT_EQ(floatingLog(), std::vector<std::string>{"floating captions: shown open (placed by the desktop)"});
}

} // namespace
} // namespace corvanel
