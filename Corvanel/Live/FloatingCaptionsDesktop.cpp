#include "Corvanel/Live/FloatingCaptionsDesktop.h"

#include "Corvanel/Live/DesktopScreens.h"
#include "Corvanel/Live/FloatingCaptionsSession.h"
#include "Corvanel/Live/FloatingCaptionsWindow.h"
#include "Corvanel/Live/PromptPanel.h"
#include "Corvanel/Session/SessionController.h"
#include "Corvanel/Views/Shared/Motion.h"
#include "CorvanelCore/Logging/FileLog.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <algorithm>
#include <cmath>

namespace corvanel {

ScreenSize FloatingCaptionsDesktop::measure(QQmlEngine& engine, FloatingCaptionsModel::Stage stage) {
    if (!engine.importPathList().contains(QStringLiteral("qrc:/qt/qml")))
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl(QString::fromLatin1(measureView)));
    std::unique_ptr<QObject> created(component.createWithInitialProperties(
        {{QStringLiteral("stage"), FloatingCaptionsModel::name(stage)}}, engine.rootContext()));
    auto* item = qobject_cast<QQuickItem*>(created.get());
    if (!item) {
        for (const QQmlError& error : component.errors())
            FileLog::write("floating captions: could not measure the pill — " + error.toString().toStdString());
        return {120, 34};
    }
    return {std::ceil(std::min(item->implicitWidth(), 600.0)), std::ceil(std::min(item->implicitHeight(), 200.0))};
}

FloatingCaptions::WindowFactory FloatingCaptionsDesktop::windows(std::function<QQmlEngine*()> engine) {
    return [engine = std::move(engine)](SessionController& session) {
        QQmlEngine* qml = engine();
        // The views' state lives as long as the window that shows them.
        auto* viewed = new FloatingCaptionsSession(session);
        FloatingCaptionsWindow::Surroundings surroundings;
        surroundings.makePanel = [qml, viewed](FloatingCaptionsModel& model) -> std::unique_ptr<FloatingPanel> {
            auto panel = std::make_unique<PromptPanel>(
                *qml, QUrl(QString::fromLatin1(rootView)),
                QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)},
                            {QStringLiteral("session"), QVariant::fromValue<QObject*>(viewed)}},
                QObject::tr("Floating Captions"), "floating captions: ");
            PromptPanel* raw = panel.get();
            QObject::connect(raw, &PromptPanel::dragFinished, &model, &FloatingCaptionsModel::endDrag);
            return panel;
        };
        surroundings.screens = std::make_unique<DesktopScreens>();
        surroundings.mainQueue = &session.mainQueue();
        surroundings.defaults = session.services().defaults;
        surroundings.now = session.services().continuousNow;
        surroundings.reducesMotion = [qml] {
            auto* motion = qml->singletonInstance<Motion*>(qmlTypeId("Corvanel", 1, 0, "Motion"));
            return motion && motion->reduced();
        };
        surroundings.measure = [qml](FloatingCaptionsModel::Stage stage) { return measure(*qml, stage); };
        auto window = std::make_unique<FloatingCaptionsWindow>(session, false, std::move(surroundings));
        viewed->setParent(window.get());
        return window;
    };
}

} // namespace corvanel
