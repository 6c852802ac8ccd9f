#include <QDirIterator>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

// The views' module is imported once for this test program, by the panel window's tests.

namespace corvanel {
namespace {

// The test build keeps the views as QML text, so nothing else compiles a view that no other test happens to
// load (a page behind a Loader, a pane shown on one tab): each file of the module is compiled here on its own,
// with the types it names, which finds what the build would (bad syntax, an unknown type or property).
TEST(ViewFiles, EveryFileOfTheModuleCompiles) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    int argc = 1;
    char name[] = "view-files";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QStringList files;
        QDirIterator found(QStringLiteral(":/qt/qml/Corvanel/Views"), {QStringLiteral("*.qml")}, QDir::Files,
            QDirIterator::Subdirectories);
        while (found.hasNext())
            files.append(found.next());
        ASSERT_TRUE(files.contains(QStringLiteral(":/qt/qml/Corvanel/Views/App/SettingsWindow.qml"))) << "no views found";
        for (const QString& file : files) {
            QQmlComponent component(&engine, QUrl(QStringLiteral("qrc") + file), QQmlComponent::PreferSynchronous);
            EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        }
    }
    qunsetenv("QT_QPA_PLATFORM");
    qunsetenv("QT_QUICK_BACKEND");
}

} // namespace
} // namespace corvanel
