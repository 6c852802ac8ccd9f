#include "Corvanel/Panel/PanelWindow.h"

#include "Corvanel/Library/LibraryNavigator.h"
#include "Corvanel/Panel/MenuBarModel.h"
#include "Corvanel/Tests/GuiTestApplication.h"
#include "Corvanel/Tests/PrivateDesktop.h"
#include "Corvanel/Tests/QtTestApplication.h"
#include "Corvanel/Tests/Session/ControllerHarness.h"
#include "Platform/Desktop/X11Workspaces.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(CorvanelPlugin)

namespace corvanel {
namespace {

TEST(PanelWindowPlacement, SitsByTheIconInsideTheScreen) {
    const QRect screen(0, 0, 1920, 1080);
    const QSize size(330, 400);
    struct Case {
        const char* name;
        QRect anchor;
        QPoint at;
    } cases[] = {
        {"no icon: top right", QRect(), QPoint(1920 - 330 - 6, 6)},
        {"icon in a top bar: centred below it", QRect(1000, 0, 24, 24), QPoint(1011 - 165, 24 + 6)},
        {"icon in a bottom panel: above it", QRect(1000, 1056, 24, 24), QPoint(1011 - 165, 1056 - 400 - 6)},
        {"icon at the right edge: kept on screen", QRect(1900, 0, 20, 24), QPoint(1920 - 330, 30)},
        {"icon at the left edge: kept on screen", QRect(0, 0, 20, 24), QPoint(0, 30)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PanelWindow::placement(c.anchor, screen, size), c.at) << c.name;
}

// The window on a real Qt Quick scene graph: offscreen, or on a private X server for the workspace hint.
class PanelWindowTest : public test::ControllerHarness {
protected:
    void startGui(const char* platform) {
        ASSERT_EQ(QCoreApplication::instance(), nullptr);
        gui.start({.platform = platform});
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        panel = std::make_unique<PanelWindow>(*controller, navigator, *engine);
        ASSERT_NE(panel->view(), nullptr);
    }
    void TearDown() override { stopGui(); }
    void stopGui() {
        panel.reset();
        engine.reset();
        gui.stop();
    }
    QQuickItem* capsule() const {
        return panel->view()->findChild<QQuickItem*>(QStringLiteral("recordControl"))
            ->findChild<QQuickItem*>(QStringLiteral("capsule"));
    }
    static void pressKey(QWindow* window, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &release);
    }

    LibraryNavigator navigator;
    test::GuiTestApplication<> gui;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<PanelWindow> panel;
};

TEST_F(PanelWindowTest, OpensWithTheRecordControlFocusedAndRingsAfterTab) {
    startGui("offscreen");
    QQuickWindow* window = panel->window();
    EXPECT_EQ(window->width(), PanelWindow::width);
    EXPECT_TRUE(window->flags().testFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(panel->isShown());

    panel->showAt(QRect());
    EXPECT_TRUE(panel->isShown());
    EXPECT_GT(window->height(), 100);
    ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return capsule()->hasActiveFocus(); }));
    EXPECT_FALSE(panel->view()->property("showsFocusRing").toBool());
    // Keys other than Tab leave the rings off; Tab turns them on.
    // A Tab in another window of the application is not the panel's.
    QWindow other;
    pressKey(&other, Qt::Key_Tab);
    EXPECT_FALSE(panel->view()->property("showsFocusRing").toBool());
    pressKey(window, Qt::Key_A);
    EXPECT_FALSE(panel->view()->property("showsFocusRing").toBool());
    pressKey(window, Qt::Key_Tab);
    EXPECT_TRUE(panel->view()->property("showsFocusRing").toBool());
    EXPECT_FALSE(capsule()->hasActiveFocus());

    // Closing and opening again: rings off, focus back on the record control.
    panel->toggleAt(QRect());
    EXPECT_FALSE(panel->isShown());
    panel->toggleAt(QRect());
    EXPECT_TRUE(panel->isShown());
    EXPECT_FALSE(panel->view()->property("showsFocusRing").toBool());
    EXPECT_TRUE(test::QtTestApplication::runUntil([&] { return capsule()->hasActiveFocus(); }));
}

TEST_F(PanelWindowTest, HidesWhenAnotherWindowTakesTheFocusAndForwardsItsRequests) {
    startGui("offscreen");
    panel->showAt(QRect());
    ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return panel->window()->isActive(); }));
    QWindow other;
    other.resize(100, 100);
    other.show();
    other.requestActivate();
    ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return !panel->isShown(); }));
    // The click on the tray icon that took the focus is the same click: the panel stays closed.
    panel->toggleAt(QRect());
    EXPECT_FALSE(panel->isShown());

    QSignalSpy library(panel.get(), &PanelWindow::openLibraryRequested);
    QSignalSpy settings(panel.get(), &PanelWindow::openSettingsRequested);
    QSignalSpy quit(panel.get(), &PanelWindow::quitRequested);
    panel->showAt(QRect());
    panel->model().openLibrary();
    EXPECT_FALSE(panel->isShown());
    panel->model().openSettings();
    panel->model().quit();
    EXPECT_EQ(library.count(), 1);
    EXPECT_EQ(settings.count(), 1);
    EXPECT_EQ(quit.count(), 1);
}

TEST_F(PanelWindowTest, JoinsEveryWorkspaceOnX11) {
    test::VirtualDisplay display;
    if (auto problem = display.start())
        GTEST_SKIP() << *problem;
    qputenv("DISPLAY", QByteArray::fromStdString(display.display()));
    startGui("xcb");
    panel->showAt(QRect());
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    EXPECT_EQ(platform::X11Workspaces::workspace(x11->connection(), static_cast<std::uint32_t>(panel->window()->winId())),
              platform::X11Workspaces::allWorkspaces);
    stopGui();
    qunsetenv("DISPLAY");
}

} // namespace
} // namespace corvanel
