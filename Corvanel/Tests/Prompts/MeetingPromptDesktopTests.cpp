#include "Corvanel/Prompts/MeetingPromptDesktop.h"

#include "Corvanel/Live/PromptPanel.h"
#include "Corvanel/Session/QtMainQueue.h"
#include "Corvanel/Tests/GuiTestApplication.h"
#include "Corvanel/Tests/QtTestApplication.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using Client = platform::X11ClientStacking::Client;

Client client(int y, int height, bool above = true, std::optional<double> opacity = std::nullopt,
              std::optional<std::uint32_t> pid = 4242, std::string name = "Meeting Bar") {
    Client made;
    made.x = 100;
    made.y = y;
    made.width = 600;
    made.height = height;
    made.staysAbove = above;
    made.opacity = opacity;
    made.pid = pid;
    made.className = std::move(name);
    return made;
}

TEST(MeetingPromptDesktop, OnlyWindowsThatStayAboveAndCouldHideThePromptCover) {
    struct Case {
        const char* name;
        Client client;
        bool covers;
    };
    const Case cases[] = {
        {"a bar above", client(0, 30), true},
        {"an ordinary window", client(0, 30, false), false},
        {"nearly transparent", client(0, 30, true, 0.05), false},
        {"faint but there", client(0, 30, true, 0.06), true},
        {"half the screen high", client(0, 400), false},
        {"too flat", client(0, 19), false},
        {"our own", client(0, 30, true, std::nullopt, 7), false},
        {"without a process", client(0, 30, true, std::nullopt, std::nullopt), true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto kept = MeetingPromptDesktop::covering({row.client}, 7, 1, 800, 800);
        EXPECT_EQ(kept.size(), row.covers ? 1u : 0u);
    }

    // Flipped to bottom-left points, scaled from device pixels, named.
    auto kept = MeetingPromptDesktop::covering({client(20, 60, true, std::nullopt, std::nullopt, "")}, 7, 2, 800, 800);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0], (MeetingPromptWindow::OtherWindow{{50, 760, 300, 30}, "another app"}));
}

// The real panel and views, offscreen.
class MeetingPromptOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QCoreApplication::instance(), nullptr);
        gui.start();
        engine = std::make_unique<QQmlEngine>();
        queue = std::make_unique<QtMainQueue>();
    }
    void TearDown() override {
        window.reset();
        engine.reset();
        gui.settle();
        queue.reset();
        gui.stop();
    }

    test::LogLines log;
    test::GuiTestApplication<> gui;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QtMainQueue> queue;
    std::unique_ptr<MeetingPromptWindow> window;
};

TEST_F(MeetingPromptOnScreen, AShownPromptIsSizedByItsViewsAndItsAnswersAct) {
    MeetingPromptDesktop::Context context;
    context.engine = engine.get();
    context.mainQueue = queue.get();
    window = MeetingPromptDesktop::window(context, false, [](bool) {});
    int accepts = 0;
    window->model().accept = [&] { ++accepts; };

    MeetingPrompter::Prompt prompt;
    prompt.kind = MeetingPrompter::Prompt::Kind::start;
    prompt.headline = "Zoom call";
    prompt.detail = "Just started in Zoom. Record it?";
    window->show(prompt, std::nullopt, std::nullopt, std::nullopt, "Zoom call. Just started in Zoom. Record it?");
    auto* panel = dynamic_cast<PromptPanel*>(&window->panel());
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(test::QtTestApplication::runUntil(
        [&] { return window->model().stage() == MeetingPromptModel::Stage::answers && panel->window()->isExposed(); }));
    EXPECT_EQ(panel->window()->width(), 372);
    const int height = panel->window()->height();
    EXPECT_GT(height, 100);
    EXPECT_EQ(panel->view()->property("announcement").toString(), "Zoom call. Just started in Zoom. Record it?");

    auto* accept = panel->view()->findChild<QQuickItem*>(QStringLiteral("accept"));
    ASSERT_NE(accept, nullptr);
    ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return accept->isVisible() && accept->width() > 0; }));
    const QPointF centre = accept->mapToScene(QPointF(accept->width() / 2, accept->height() / 2));
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, centre, centre, panel->window()->mapToGlobal(centre), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(panel->window(), &event);
    }
    EXPECT_EQ(accepts, 1);

    auto lines = log.starting("prompts: shown at ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(", 372×" + std::to_string(height)), std::string::npos) << lines[0];
}

} // namespace
} // namespace corvanel
