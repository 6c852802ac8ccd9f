#include "Corvanel/Settings/DeveloperSettings.h"
#include "Corvanel/Settings/SettingsView.h"

#include "Corvanel/Tests/Session/ControllerHarness.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

// The views' module is imported once for this test program, by the panel window's tests.

namespace corvanel {
namespace {

TEST(SettingsTab, RawValuesTitlesAndParsing) {
    struct Case {
        SettingsTab tab;
        const char* raw;
        const char* title;
    } cases[] = {
        {SettingsTab::general, "general", "General"},   {SettingsTab::meetings, "meetings", "Meetings"},
        {SettingsTab::transcripts, "transcripts", "Transcripts"}, {SettingsTab::voices, "voices", "Speakers"},
        {SettingsTab::icloud, "icloud", "Sync"},        {SettingsTab::storage, "storage", "Storage"},
        {SettingsTab::developer, "developer", "Developer"}, {SettingsTab::about, "about", "About"},
    };
    ASSERT_EQ(std::size(cases), allSettingsTabs.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(allSettingsTabs[i], cases[i].tab) << "the tabs' order";
        EXPECT_EQ(rawValue(cases[i].tab), cases[i].raw);
        EXPECT_EQ(title(cases[i].tab), cases[i].title);
        EXPECT_EQ(settingsTabFromRawValue(cases[i].raw), cases[i].tab);
        EXPECT_FALSE(symbolName(cases[i].tab).empty());
    }
    for (const char* unknown : {"", "Speakers", "speakers", "General", "developer "})
        EXPECT_EQ(settingsTabFromRawValue(unknown), std::nullopt) << unknown;
}

class SettingsViewTest : public test::ControllerHarness {
protected:
    SettingsViewTest() : ControllerHarness(Seams::plain) {}

    std::unique_ptr<SettingsView> makeView() {
        return std::make_unique<SettingsView>(SettingsView::Services{*controller, mainQueue, defaults});
    }
};

TEST_F(SettingsViewTest, ARequestIsAppliedOnceAndCleared) {
    // Without a request the content starts on General.
    EXPECT_EQ(makeView()->tab(), SettingsTab::general);

    // Made while a request stands: opens on it and clears it.
    controller->setRequestedSettingsTab(SettingsTab::storage);
    auto view = makeView();
    EXPECT_EQ(view->tab(), SettingsTab::storage);
    EXPECT_EQ(controller->requestedSettingsTab(), std::nullopt);

    // Made already: a request selects its tab at once.
    controller->setRequestedSettingsTab(SettingsTab::about);
    EXPECT_EQ(view->tab(), SettingsTab::about);
    EXPECT_EQ(controller->requestedSettingsTab(), std::nullopt);

    // The tab already shown: stays, and the request is still used up.
    QSignalSpy tabChanges(view.get(), &SettingsView::tabChanged);
    controller->setRequestedSettingsTab(SettingsTab::about);
    EXPECT_EQ(view->tab(), SettingsTab::about);
    EXPECT_EQ(tabChanges.count(), 0);
    EXPECT_EQ(controller->requestedSettingsTab(), std::nullopt);

    // The same tab twice in a row, the user having moved away between: both take effect.
    view->setTabText(QStringLiteral("voices"));
    controller->setRequestedSettingsTab(SettingsTab::general);
    EXPECT_EQ(view->tab(), SettingsTab::general);
    view->setTabText(QStringLiteral("voices"));
    controller->setRequestedSettingsTab(SettingsTab::general);
    EXPECT_EQ(view->tab(), SettingsTab::general);

    // A text that names no tab changes nothing.
    view->setTabText(QStringLiteral("Speakers"));
    EXPECT_EQ(view->tabText(), "general");
}

// The window itself, on Qt Quick's software renderer offscreen.
TEST_F(SettingsViewTest, TheWindowKeepsItsSizeOnEveryTabAndOpensOnTheRequestedOne) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    int argc = 1;
    char name[] = "settings";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        controller->setRequestedSettingsTab(SettingsTab::developer);
        auto* content = new SettingsView(SettingsView::Services{*controller, mainQueue, defaults});
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Corvanel/Views/App/SettingsWindow.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
            component.createWithInitialProperties({{"settings", QVariant::fromValue<QObject*>(content)}})));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        content->setParent(window.get());
        window->show();

        auto* loader = window->findChild<QQuickItem*>(QStringLiteral("paneLoader"));
        ASSERT_NE(loader, nullptr);
        auto pane = [&] { return qvariant_cast<QQuickItem*>(loader->property("item")); };
        // The requested Developer tab, whose pane has read the library folder as it came on screen.
        EXPECT_EQ(content->tab(), SettingsTab::developer);
        ASSERT_NE(pane(), nullptr);
        EXPECT_TRUE(pane()->property("developer").isValid());
        EXPECT_TRUE(content->developer()->hasLibraryRoot());
        EXPECT_EQ(controller->requestedSettingsTab(), std::nullopt);

        for (SettingsTab tab : allSettingsTabs) {
            content->setTab(tab);
            QCoreApplication::processEvents();
            EXPECT_EQ(window->size(), QSize(640, 600)) << rawValue(tab);
            EXPECT_EQ(window->minimumSize(), QSize(640, 600)) << rawValue(tab);
            EXPECT_EQ(window->maximumSize(), QSize(640, 600)) << rawValue(tab);
            ASSERT_NE(pane(), nullptr) << rawValue(tab);
            EXPECT_EQ(pane()->objectName(), "pane") << rawValue(tab);
            EXPECT_EQ(pane()->property("developer").isValid(), tab == SettingsTab::developer) << rawValue(tab);
        }

        // Closed and opened again on a request made meanwhile.
        window->hide();
        controller->setRequestedSettingsTab(SettingsTab::meetings);
        window->show();
        EXPECT_EQ(content->tab(), SettingsTab::meetings);
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    qunsetenv("QT_QPA_PLATFORM");
    qunsetenv("QT_QUICK_BACKEND");
}

} // namespace
} // namespace corvanel
