// Runs the Qt Quick Tests of the views (the tst_*.qml files beside this one) against the application's
// QML module, saving one screenshot per view state under the build folder.
#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtPlugin>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(CorvanelPlugin)

class ViewTestSetup : public QObject {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // The folder is compiled in relative to the test's own folder; QML would read a relative path
        // against the view's file.
        const QString screenshots = QDir(QStringLiteral(CORVANEL_SCREENSHOTS)).absolutePath();
        QDir().mkpath(screenshots);
        engine->rootContext()->setContextProperty(QStringLiteral("screenshotFolder"), screenshots);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(corvanel_views, ViewTestSetup)

#include "ViewTests.moc"
