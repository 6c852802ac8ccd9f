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
        QDir().mkpath(QStringLiteral(CORVANEL_SCREENSHOTS));
        engine->rootContext()->setContextProperty(QStringLiteral("screenshotFolder"),
                                                  QStringLiteral(CORVANEL_SCREENSHOTS));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(corvanel_views, ViewTestSetup)

#include "ViewTests.moc"
