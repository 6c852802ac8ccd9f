#include "Corvanel/Panel/PanelWindow.h"

#include "Corvanel/Panel/MenuBarModel.h"
#include "CorvanelCore/Foundation/ThreadGuard.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "Platform/Desktop/X11Workspaces.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace corvanel {

namespace {

constexpr int margin = 6;
// A click on the tray icon while the panel is open takes the focus from the panel before it reaches
// the icon; a toggle this soon after that hide is the same click and keeps the panel closed.
constexpr qint64 sameClickMilliseconds = 400;

const char* viewURL = "qrc:/qt/qml/Corvanel/Views/Panel/MenuBarView.qml";

void joinEveryWorkspace(QWindow& window) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        platform::X11Workspaces::showOnEveryWorkspace(x11->connection(), static_cast<std::uint32_t>(window.winId()));
}

// The first text laid out reads the system's font configuration: milliseconds that the main thread would
// spend after the views' types have loaded on Qt's loader thread, while it only waits for them. The font
// database is shared by all threads and guarded, so a pool thread reads it in the meantime.
void prepareFonts() {
    static std::once_flag once;
    std::call_once(once, [] {
        QThreadPool::globalInstance()->start(
            ThreadGuard::guarded("panel", [] { QFontDatabase::families(); }));
    });
}

} // namespace

PanelWindow::PanelWindow(SessionController& session, LibraryNavigator& navigator, QQmlEngine& engine, QObject* parent)
    : QObject(parent),
      model_(std::make_unique<MenuBarModel>(session, navigator)),
      window_(std::make_unique<QQuickWindow>()) {
    prepareFonts();
    window_->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window_->setTitle(QStringLiteral("Corvanel"));
    window_->resize(width, 200);
    window_->installEventFilter(this);

    connect(model_.get(), &MenuBarModel::openLibraryRequested, this, [this] {
        hide();
        emit openLibraryRequested();
    });
    connect(model_.get(), &MenuBarModel::openSettingsRequested, this, [this] {
        hide();
        emit openSettingsRequested();
    });
    connect(model_.get(), &MenuBarModel::quitRequested, this, &PanelWindow::quitRequested);

    // The views' module sits in the resources; an engine that already knows the path keeps one entry.
    if (!engine.importPathList().contains(QStringLiteral("qrc:/qt/qml")))
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl(QString::fromLatin1(viewURL)));
    QObject* created = component.createWithInitialProperties(
        {{QStringLiteral("panel"), QVariant::fromValue<QObject*>(model_.get())}}, engine.rootContext());
    view_ = qobject_cast<QQuickItem*>(created);
    if (!view_) {
        for (const QQmlError& error : component.errors())
            FileLog::write("panel: could not load the panel view — " + error.toString().toStdString());
        delete created;
        return;
    }
    view_->setParentItem(window_->contentItem());
    view_->setWidth(width);
    connect(view_, &QQuickItem::implicitHeightChanged, this, &PanelWindow::fitHeight);
    fitHeight();

    connect(window_.get(), &QWindow::activeChanged, this, [this] {
        if (window_->isActive()) {
            wasActive_ = true;
            opened();
        } else if (wasActive_ && window_->isVisible()) {
            hide();
            autoHidden_.start();
        }
    });
}

PanelWindow::~PanelWindow() {
    delete view_.data();
    window_.reset();
}

QPoint PanelWindow::placement(QRect anchor, QRect available, QSize size) {
    QPoint at;
    if (anchor.isEmpty()) {
        at = {available.right() + 1 - size.width() - margin, available.top() + margin};
    } else {
        at.setX(anchor.center().x() - size.width() / 2);
        at.setY(anchor.center().y() < available.center().y() ? anchor.bottom() + 1 + margin
                                                              : anchor.top() - size.height() - margin);
    }
    at.setX(std::clamp(at.x(), available.left(), std::max(available.left(), available.right() + 1 - size.width())));
    at.setY(std::clamp(at.y(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height())));
    return at;
}

void PanelWindow::showAt(QRect anchor) {
    model_->refresh();
    fitHeight();
    QScreen* screen = anchor.isEmpty() ? nullptr : QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        window_->setScreen(screen);
        window_->setPosition(placement(anchor, screen->availableGeometry(), window_->size()));
    }
    window_->create();
    joinEveryWorkspace(*window_);
    window_->show();
    window_->raise();
    window_->requestActivate();
    joinEveryWorkspace(*window_);
    // Some window systems never report the window as active (no window manager); it opens all the same.
    opened();
}

void PanelWindow::toggleAt(QRect anchor) {
    if (isShown()) {
        hide();
        return;
    }
    if (autoHidden_.isValid() && autoHidden_.elapsed() < sameClickMilliseconds) {
        autoHidden_.invalidate();
        return;
    }
    showAt(anchor);
}

void PanelWindow::hide() {
    wasActive_ = false;
    window_->hide();
}

bool PanelWindow::isShown() const { return window_->isVisible(); }

QQuickWindow* PanelWindow::window() const { return window_.get(); }

void PanelWindow::opened() {
    if (!view_)
        return;
    view_->setProperty("showsFocusRing", false);
    // After the window has settled its own focus, which would otherwise take the record control's.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (view_)
                QMetaObject::invokeMethod(view_, "focusRecordControl");
        },
        Qt::QueuedConnection);
}

void PanelWindow::fitHeight() {
    if (!view_)
        return;
    const int height = std::max(1, static_cast<int>(std::ceil(view_->implicitHeight())));
    view_->setHeight(height);
    window_->resize(width, height);
}

bool PanelWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get() && event->type() == QEvent::KeyPress && view_) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
            view_->setProperty("showsFocusRing", true);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corvanel
