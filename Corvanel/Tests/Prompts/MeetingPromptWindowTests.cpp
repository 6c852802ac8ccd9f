/*
 * Checks the panel that carries a meeting prompt: the stages it opens and folds through, its place
 * on the screen, and where the prompt goes when the panel can't be seen. The fixture builds a
 * MeetingPromptWindow on fakes and hands it callbacks that write into the fixture's own fields,
 * which the tests then read. Time is moved by advancing the queue by hand, so a delay is pinned by
 * looking just before its end and again at its end. Frames count y upwards from the screen's
 * bottom, so a panel that keeps its top edge while its height changes gets a new y.
 */
#include "Corvanel/Prompts/MeetingPromptWindow.h"

#include "Corvanel/Tests/Live/FakeFloatingPanel.h"
#include "CorvanelCore/Foundation/ManualMainQueue.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using namespace std::chrono_literals;
using Prompt = MeetingPrompter::Prompt;
using Kind = Prompt::Kind;
using Stage = MeetingPromptModel::Stage;
using Spring = MeetingPromptModel::Spring;
using Sound = PromptChime::Sound;

// A 1000 × 800 screen whose top 30 points hold the desktop's bar: the home place of a 372-wide panel
// is centred at 500 with its top at 766.
const FloatingScreens::Screen screen{{0, 0, 1000, 800}, {0, 0, 1000, 770}, 1};

Prompt offered(Kind kind, std::string headline = "Zoom call") {
    Prompt made;
    made.kind = kind;
    made.headline = std::move(headline);
    made.detail = "Just started in Zoom. Record it?";
    return made;
}

// Holds the window under test together with the knobs its callbacks read (reduced, onScreen,
// others) and the lists they fill. A test can turn a knob at any time, since the callbacks read
// the field when they are called and not when the window is built.
class MeetingPromptStages : public ::testing::Test {
protected:
    MeetingPromptStages() {
        auto fakeScreens = std::make_unique<test::FakeFloatingScreens>();
        // The window takes over the fake a few lines below, so this plain pointer is what lets a
        // test change the screens later. It is good only while the window lives, and the same goes
        // for panel.
        screens = fakeScreens.get();
        screens->list = {screen};
        screens->at = {500, 400};
        MeetingPromptWindow::Surroundings made;
        made.makePanel = [this](MeetingPromptModel&) {
            auto fake = std::make_unique<test::FakeFloatingPanel>(queue);
            panel = fake.get();
            return fake;
        };
        made.screens = std::move(fakeScreens);
        made.mainQueue = &queue;
        made.reducesMotion = [this] { return reduced; };
        // Sizes by stage; a headline of more than 20 characters takes a second line.
        made.measure = [](const MeetingPromptModel& model) -> ScreenSize {
            // A model without a prompt gets no extra height. "Zoom call has ended" has 19
            // characters and keeps to one line, while "The Zoom call has ended" has 23 and makes
            // the answers 138 + 16 = 154 high.
            const double extra = model.prompt() && model.prompt()->headline.size() > 20 ? 16 : 0;
            switch (model.stage()) {
            case Stage::hidden:
                return {0, 0};
            case Stage::seed:
                return {76, 66};
            case Stage::card:
                return {372, 98 + extra};
            case Stage::answers:
                return {372, 138 + extra};
            case Stage::compact:
                return {180, 66};
            }
            return {};
        };
        made.coveringWindows = [this](double height) {
            // Noting the height on each call also counts the calls, which is how a test sees that
            // the window has stopped looking for covering windows.
            heights.push_back(height);
            return others;
        };
        made.playChime = [this](Sound sound) { chimes.push_back(sound); };
        made.announce = [this](const std::string& text) { announcements.push_back(text); };
        made.isOnScreen = [this] { return onScreen; };
        made.showElsewhere = [this](MeetingPromptModel& shown) { elsewhere.push_back(shown.prompt()->headline); };
        made.withdrawElsewhere = [this] { ++withdrawals; };
        window = std::make_unique<MeetingPromptWindow>(false, [this](bool inside) { hovers.push_back(inside); },
                                                       std::move(made));
        stages = std::make_shared<std::vector<Stage>>();
        // Connected once the window is built, so the list holds the changes made from here on. The
        // lambda keeps its own share of the list besides the fixture's.
        QObject::connect(&window->model(), &MeetingPromptModel::stageChanged, [this, kept = stages] {
            kept->push_back(window->model().stage());
        });
    }

    MeetingPromptModel& model() { return window->model(); }
    std::vector<std::string> promptLog() const { return log.starting("prompts: "); }
    // Brings a prompt as far as its answers, which are reached 60 + 260 = 320 ms after the show;
    // 400 ms leaves some room. No sound is passed, so chimes is still empty afterwards. A failed
    // ASSERT returns from this function alone, and the calling test goes on.
    void showCard(Prompt shown = offered(Kind::start)) {
        window->show(shown, std::nullopt, std::nullopt, std::nullopt, "Zoom call. Record it?");
        queue.advance(400ms);
        ASSERT_EQ(model().stage(), Stage::answers);
    }

    test::LogLines log;
    ManualMainQueue queue;
    bool reduced = false;
    bool onScreen = true;
    std::vector<std::string> elsewhere;
    int withdrawals = 0;
    test::FakeFloatingScreens* screens = nullptr;
    test::FakeFloatingPanel* panel = nullptr;
    std::vector<MeetingPromptWindow::OtherWindow> others;
    std::vector<double> heights;
    std::vector<Sound> chimes;
    std::vector<std::string> announcements;
    std::vector<bool> hovers;
    std::shared_ptr<std::vector<Stage>> stages;
    // Declared last and so destroyed first, while the queue, the log and the lists that its
    // callbacks use still exist.
    std::unique_ptr<MeetingPromptWindow> window;
};

TEST_F(MeetingPromptStages, TheEntranceGrowsTheSeedIntoTheCardAndThenItsAnswers) {
    window->show(offered(Kind::start), std::nullopt, std::nullopt, Sound::start, "Zoom call. Record it?");
    EXPECT_TRUE(window->isShown());
    EXPECT_EQ(model().stage(), Stage::seed);
    // The panel is at once as large as the answers will need, at the home place.
    EXPECT_EQ(panel->frame(), (ScreenRect{314, 628, 372, 138}));
    EXPECT_TRUE(panel->visible);
    EXPECT_EQ(panel->fades.back(), (test::FakeFloatingPanel::Fade{1, 0.15, false}));
    // The log gives y from the screen's top down: 800 - (628 + 138) = 34.
    EXPECT_EQ(promptLog(), std::vector<std::string>{"prompts: shown at 314,34, 372×138"});
    EXPECT_EQ(chimes, std::vector<Sound>{Sound::start});
    EXPECT_EQ(announcements, std::vector<std::string>{"Zoom call. Record it?"});

    // The seed lasts 60 ms and the card 260 ms more. Looking 1 ms before each change and again at
    // it fails for a step that comes early as well as for one that comes late.
    queue.advance(59ms);
    EXPECT_EQ(model().stage(), Stage::seed);
    queue.advance(1ms);
    EXPECT_EQ(model().stage(), Stage::card);
    EXPECT_EQ(model().spring(), (Spring{0.5, 0.72}));
    queue.advance(259ms);
    EXPECT_EQ(model().stage(), Stage::card);
    queue.advance(1ms);
    EXPECT_EQ(model().stage(), Stage::answers);
    EXPECT_EQ(model().spring(), (Spring{0.5, 0.7}));
    // The frame was set once for the whole entrance: the stages grow inside a panel that already
    // has its final size.
    EXPECT_EQ(panel->frames.size(), 1u);
}

TEST_F(MeetingPromptStages, ReducedMotionSkipsTheStepsAndUsesTheShortSpring) {
    reduced = true;
    window->show(offered(Kind::start), std::nullopt, std::nullopt, std::nullopt, "");
    EXPECT_EQ(model().stage(), Stage::answers);
    queue.advance(2s);
    // Had the seed or the card been passed through, even for no time at all, the list would hold
    // it too.
    EXPECT_EQ(*stages, std::vector<Stage>{Stage::answers});

    window->collapse();
    EXPECT_EQ(model().stage(), Stage::compact);
    EXPECT_EQ(model().spring(), (Spring{0.2, 1.0}));
    // The panel shrinks when the spring's 0.2 s are over, in place of the 0.45 s that folding
    // takes with full motion.
    queue.advance(199ms);
    EXPECT_EQ(panel->frame().size(), (ScreenSize{372, 138}));
    queue.advance(1ms);
    EXPECT_EQ(panel->frame().size(), (ScreenSize{180, 66}));

    window->hide();
    EXPECT_EQ(model().spring(), (Spring{0.2, 1.0}));
}

TEST_F(MeetingPromptStages, CollapseShrinksThePanelOnceTheContentHasFolded) {
    showCard();
    window->collapse(offered(Kind::stop, "Recording"));
    EXPECT_EQ(model().stage(), Stage::compact);
    EXPECT_EQ(model().prompt()->headline, "Recording");
    EXPECT_EQ(model().spring(), (Spring{0.45, 0.82}));
    // The large frame has to stay for the 0.45 s of the spring, as the content is still folding
    // inside it.
    queue.advance(449ms);
    EXPECT_EQ(panel->frame(), (ScreenRect{314, 628, 372, 138}));
    queue.advance(1ms);
    // Kept to its top edge and centre.
    EXPECT_EQ(panel->frame(), (ScreenRect{410, 700, 180, 66}));
    // Folded already: nothing more.
    window->collapse();
    EXPECT_EQ(std::count(stages->begin(), stages->end(), Stage::compact), 1);
}

TEST_F(MeetingPromptStages, AShowOverThePillGrowsThePanelFirstAndTakesAnUpdateThatComesMeanwhile) {
    // A paused prompt goes from the seed straight to the pill, so its panel is made 180×66 from
    // the start and not as large as the answers.
    window->showPaused(offered(Kind::paused, "Paused"), Date{100}, Date{160});
    EXPECT_EQ(model().stage(), Stage::seed);
    EXPECT_EQ(panel->frame().size(), (ScreenSize{180, 66}));
    queue.advance(60ms);
    EXPECT_EQ(model().stage(), Stage::compact);

    window->show(offered(Kind::stop, "Zoom call ended"), Date{100}, std::nullopt, Sound::end, "Zoom call ended.");
    // The panel takes the new size at once, but the content follows 20 ms later. Until then the
    // model still shows the paused prompt in its compact stage, though the pause date is cleared
    // already.
    EXPECT_EQ(panel->frame(), (ScreenRect{314, 628, 372, 138}));
    EXPECT_EQ(model().stage(), Stage::compact);
    EXPECT_EQ(model().prompt()->kind, Kind::paused);
    EXPECT_FALSE(model().recordingPausedAt());
    queue.advance(10ms);
    // Comes halfway through the 20 ms. It must replace the prompt that is waiting, without showing
    // early and without being overwritten by the older one when the wait ends.
    window->update(offered(Kind::stop, "Zoom call has ended"));
    EXPECT_EQ(model().prompt()->kind, Kind::paused);
    queue.advance(10ms);
    EXPECT_EQ(model().stage(), Stage::answers);
    EXPECT_EQ(model().prompt()->headline, "Zoom call has ended");
    EXPECT_EQ(model().spring(), (Spring{0.45, 0.8}));
    EXPECT_FALSE(window->isOpening());
    EXPECT_EQ(chimes, std::vector<Sound>{Sound::end});
}

TEST_F(MeetingPromptStages, ASecondShowOverTheCardChangesItInPlace) {
    showCard();
    const std::size_t fades = panel->fades.size();
    // The new prompt is there without a wait and without another fade, but its sound and
    // announcement still come. The second line makes the height 154, and 766 - 154 = 612 keeps the
    // top edge.
    window->show(offered(Kind::stop, "The Zoom call has ended"), std::nullopt, std::nullopt, Sound::end, "Ended.");
    EXPECT_EQ(model().prompt()->headline, "The Zoom call has ended");
    // Grown about its top edge for the second line.
    EXPECT_EQ(panel->frame(), (ScreenRect{314, 612, 372, 154}));
    EXPECT_EQ(panel->fades.size(), fades);
    EXPECT_EQ(chimes, std::vector<Sound>{Sound::end});
    EXPECT_EQ(announcements.back(), "Ended.");

    // The same size keeps the frame.
    const std::size_t frames = panel->frames.size();
    window->update(offered(Kind::stop, "The Zoom call has ended!"));
    EXPECT_EQ(model().prompt()->headline, "The Zoom call has ended!");
    EXPECT_EQ(panel->frames.size(), frames);
    // Another size grows the panel first and changes the prompt 0.02 s later.
    window->update(offered(Kind::stop, "Ended"));
    EXPECT_EQ(panel->frame(), (ScreenRect{314, 628, 372, 138}));
    EXPECT_EQ(model().prompt()->headline, "The Zoom call has ended!");
    queue.advance(20ms);
    EXPECT_EQ(model().prompt()->headline, "Ended");
}

TEST_F(MeetingPromptStages, AShowDuringTheHidingFadeKeepsThePanelOnScreen) {
    showCard();
    panel->hover(true);
    window->hide();
    EXPECT_FALSE(window->isShown());
    EXPECT_EQ(model().stage(), Stage::hidden);
    EXPECT_EQ(panel->hoverResets, 1);
    EXPECT_EQ(panel->fades.back(), (test::FakeFloatingPanel::Fade{0, 0.3, true}));
    queue.advance(200ms);
    // Comes 200 ms into a fade of 300 ms. The end of that fade must no longer take the panel away,
    // which is why the test lets a whole second pass before it looks.
    window->show(offered(Kind::start), std::nullopt, std::nullopt, std::nullopt, "");
    queue.advance(1s);
    EXPECT_TRUE(panel->visible);
    EXPECT_DOUBLE_EQ(panel->alpha(), 1);
    EXPECT_EQ(model().stage(), Stage::answers);

    window->hide();
    queue.advance(300ms);
    EXPECT_FALSE(panel->visible);
    // Hiding resets the panel's hover without reporting that the pointer left, so the callback has
    // heard the one entry and nothing else.
    EXPECT_EQ(hovers, std::vector<bool>{true});
}

TEST_F(MeetingPromptStages, ThePromptHangsBelowACoveringWindowAndComesBackWhenItGoes) {
    // A 30-point bar across the home place, its bottom edge at 730.
    others = {{{200, 730, 600, 30}, "Meeting Bar"}};
    showCard();
    // The inset card's top edge 8 points under the bar's bottom edge.
    EXPECT_EQ(panel->frame(), (ScreenRect{314, 730 - 8 - 138 + 16, 372, 138}));
    EXPECT_EQ(window->coveredBy(), std::optional<std::string>("Meeting Bar"));
    EXPECT_EQ(heights.front(), 800);

    others.clear();
    queue.advance(1s);
    ASSERT_EQ(panel->moves.size(), 1u);
    EXPECT_EQ(panel->moves[0], (test::FakeFloatingPanel::Move{{314, 628, 372, 138}, 0.3}));
    EXPECT_EQ(promptLog(), (std::vector<std::string>{
                               "prompts: Meeting Bar has a window over the prompt's place; it hangs below it",
                               "prompts: shown at 314,62, 372×138",
                               "prompts: nothing over the prompt's place any more",
                           }));
    // Nothing moved: no move.
    queue.advance(3s);
    EXPECT_EQ(panel->moves.size(), 1u);

    // Hidden, the watch stops.
    window->hide();
    const std::size_t asked = heights.size();
    queue.advance(3s);
    EXPECT_EQ(heights.size(), asked);
}

TEST_F(MeetingPromptStages, CoveringWindowsThatWouldPushThePromptOffTheScreenLeaveItHome) {
    // Below "Tall" the panel would reach from 500 - 8 - 138 + 16 = 370 up to 508, where "Lower"
    // covers it. Below "Lower" it would start at 20 - 8 - 138 + 16 = -110, under the screen's
    // bottom edge, so the prompt stays at home and names no covering window.
    others = {{{0, 500, 1000, 300}, "Tall"}, {{0, 20, 1000, 470}, "Lower"}};
    showCard();
    EXPECT_EQ(panel->frame(), (ScreenRect{314, 628, 372, 138}));
    EXPECT_FALSE(window->coveredBy());
}

TEST_F(MeetingPromptStages, WithoutAScreenThePromptSitsOnTheAssumedFrame) {
    screens->list.clear();
    showCard();
    // With no screen to ask, the panel is centred at 534 + 186 = 720 and its top is at 758 + 138 =
    // 896.
    EXPECT_EQ(panel->frame(), (ScreenRect{534, 758, 372, 138}));
}

TEST_F(MeetingPromptStages, AnOfferWhosePanelNeverCameOnScreenGoesElsewhere) {
    showCard();
    queue.advance(2s);
    EXPECT_TRUE(elsewhere.empty());
    window->hide();
    EXPECT_EQ(withdrawals, 0);

    // From here the panel reports that it isn't on screen. The window asks one second after the
    // show, hands the prompt over if the answer is no, and takes it back on hiding. The hide above
    // withdrew nothing because nothing had been handed over.
    onScreen = false;
    window->show(offered(Kind::stop, "Zoom call ended"), std::nullopt, std::nullopt, std::nullopt, "");
    queue.advance(999ms);
    EXPECT_TRUE(elsewhere.empty());
    queue.advance(1ms);
    EXPECT_EQ(elsewhere, std::vector<std::string>{"Zoom call ended"});
    EXPECT_EQ(promptLog().back(), "prompts: the prompt's window did not come on screen; it shows as a notification");
    window->hide();
    EXPECT_EQ(withdrawals, 1);
    // Hidden before the second was up: nothing goes elsewhere.
    window->show(offered(Kind::start), std::nullopt, std::nullopt, std::nullopt, "");
    window->hide();
    queue.advance(2s);
    EXPECT_EQ(elsewhere.size(), 1u);
}

} // namespace
} // namespace corvanel
