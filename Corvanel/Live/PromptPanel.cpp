#include "Corvanel/Live/PromptPanel.h"

#include "Corvanel/Shell/ScreenFrames.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "Platform/Desktop/X11Compositing.h"
#include "Platform/Desktop/X11WindowMove.h"
#include "Platform/Desktop/X11Workspaces.h"

#include <QCursor>
#include <QEasingCurve>
#include <QGuiApplication>
#include <QPainterPath>
#include <QQmlComponent>
#include <QQmlProperty>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegion>
#include <QScreen>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {

// A desktop move is followed until the window has stood still this long (on X11, once the button is up);
// where the button cannot be seen, a press that never moved the window ends after the longer wait.
constexpr qint64 restMilliseconds = 400;
constexpr qint64 unmovedMilliseconds = 2500;

bool isX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

xcb_connection_t* x11Connection() {
    if (!isX11())
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

void joinEveryWorkspace(QWindow& window) {
    if (!isX11())
        return;
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        platform::X11Workspaces::showOnEveryWorkspace(x11->connection(), static_cast<std::uint32_t>(window.winId()));
}

void keepOffTaskbar(QWindow& window) {
    if (!isX11())
        return;
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        platform::X11Workspaces::keepOffTaskbar(x11->connection(), static_cast<std::uint32_t>(window.winId()));
}

// The screen number a display name asks for (":0.1" is screen 1); 0 when it names none.
int displayScreen(const QByteArray& display) {
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype point = display.lastIndexOf('.');
    if (colon < 0 || point < colon)
        return 0;
    bool ok = false;
    const int screen = display.mid(point + 1).toInt(&ok);
    return ok && screen >= 0 ? screen : 0;
}

QRect roundedRect(const QRectF& rect) {
    return {static_cast<int>(std::lround(rect.x())), static_cast<int>(std::lround(rect.y())),
            static_cast<int>(std::lround(rect.width())), static_cast<int>(std::lround(rect.height()))};
}

} // namespace

PromptPanel::PromptPanel(QQmlEngine& engine, const QUrl& view, QVariantMap properties, const QString& title,
                         std::string logArea, QObject* parent)
    : QObject(parent), window_(std::make_unique<QQuickWindow>()), logArea_(std::move(logArea)) {
    window_->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    window_->setColor(Qt::transparent);
    window_->setTitle(title);
    window_->resize(392, 312);
    window_->installEventFilter(this);

    if (!engine.importPathList().contains(QStringLiteral("qrc:/qt/qml")))
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    properties.insert(QStringLiteral("panel"), QVariant::fromValue<QObject*>(this));
    QQmlComponent component(&engine, view);
    QObject* created = component.createWithInitialProperties(properties, engine.rootContext());
    view_ = qobject_cast<QQuickItem*>(created);
    if (!view_) {
        for (const QQmlError& error : component.errors())
            FileLog::write(logArea_ + "could not load the view — " + error.toString().toStdString());
        delete created;
    } else {
        view_->setParentItem(window_->contentItem());
        view_->setSize(window_->size());
        connect(window_.get(), &QWindow::widthChanged, view_, [this] { view_->setWidth(window_->width()); });
        connect(window_.get(), &QWindow::heightChanged, view_, [this] { view_->setHeight(window_->height()); });
        QQmlProperty(view_, QStringLiteral("opaqueShapes")).connectNotifySignal(this, SLOT(applyShape()));
        QQmlProperty(view_, QStringLiteral("opaqueColor")).connectNotifySignal(this, SLOT(applyShape()));
    }
    checkCompositing();

    dragTimer_.setInterval(50);
    connect(&dragTimer_, &QTimer::timeout, this, &PromptPanel::followDrag);
}

PromptPanel::~PromptPanel() {
    delete view_.data();
    window_.reset();
}

double PromptPanel::primaryHeight() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().height() : 0;
}

bool PromptPanel::isVisible() const { return window_->isVisible(); }

ScreenRect PromptPanel::frame() const {
    return ScreenFrames::fromQt(QRectF(window_->geometry()), primaryHeight());
}

void PromptPanel::place(const QRect& geometry) {
    // A compositor that places windows itself takes the size alone.
    if (isX11())
        window_->setGeometry(geometry);
    else
        window_->resize(geometry.size());
}

void PromptPanel::setFrame(const ScreenRect& frame) {
    if (glide_)
        glide_->stop();
    place(roundedRect(ScreenFrames::toQt(frame, primaryHeight())));
}

void PromptPanel::moveFrame(const ScreenRect& frame, double seconds) {
    const QRect target = roundedRect(ScreenFrames::toQt(frame, primaryHeight()));
    if (glide_)
        glide_->stop();
    if (seconds <= 0) {
        place(target);
        return;
    }
    auto* glide = new QVariantAnimation(this);
    glide->setStartValue(window_->geometry());
    glide->setEndValue(target);
    glide->setDuration(static_cast<int>(std::lround(seconds * 1000)));
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment({0.2, 0.9}, {0.25, 1.0}, {1.0, 1.0});
    glide->setEasingCurve(curve);
    connect(glide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { place(value.toRect()); });
    glide_ = glide;
    glide->start(QAbstractAnimation::DeleteWhenStopped);
}

double PromptPanel::alpha() const { return window_->opacity(); }

void PromptPanel::fadeAlpha(double alpha, double seconds, bool easesIn, std::function<void()> done) {
    if (fade_)
        fade_->stop();
    auto* fade = new QVariantAnimation(this);
    fade->setStartValue(window_->opacity());
    fade->setEndValue(alpha);
    fade->setDuration(std::max(1, static_cast<int>(std::lround(seconds * 1000))));
    fade->setEasingCurve(easesIn ? QEasingCurve::InQuad : QEasingCurve::OutQuad);
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        window_->setOpacity(value.toDouble());
    });
    // Only a fade that ran to its end calls back; one that a later fade stopped does not.
    connect(fade, &QVariantAnimation::finished, this, [this, fade, done = std::move(done)] {
        if (fade_ != fade)
            return;
        window_->setOpacity(fade->endValue().toDouble());
        fade_ = nullptr;
        if (done)
            done();
    });
    fade_ = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void PromptPanel::setAlpha(double alpha) {
    if (fade_) {
        auto* fade = fade_.data();
        fade_ = nullptr;
        fade->stop();
    }
    window_->setOpacity(alpha);
}

void PromptPanel::checkCompositing() {
    // Wayland compositors and the offscreen platform always blend; on X11 the server is asked.
    xcb_connection_t* connection = x11Connection();
    const bool composited =
        !connection || platform::X11Compositing::managerRuns(connection, displayScreen(qgetenv("DISPLAY")));
    if (composited != composited_) {
        composited_ = composited;
        FileLog::write(logArea_ + (composited ? "a compositing manager runs; the panel is drawn translucent"
                                              : "no compositing manager runs; the panel is drawn opaque"));
        emit compositedChanged();
    }
    applyShape();
}

void PromptPanel::applyShape() {
    if (composited_ || !view_) {
        window_->setColor(Qt::transparent);
        window_->setMask(QRegion());
        return;
    }
    const QVariant color = view_->property("opaqueColor");
    window_->setColor(color.canConvert<QColor>() ? color.value<QColor>() : QColor(Qt::white));
    QRegion shapes;
    for (const QVariant& entry : view_->property("opaqueShapes").toList()) {
        const QVariantMap shape = entry.toMap();
        const QRectF rect(shape.value(QStringLiteral("x")).toDouble(), shape.value(QStringLiteral("y")).toDouble(),
                          shape.value(QStringLiteral("width")).toDouble(),
                          shape.value(QStringLiteral("height")).toDouble());
        if (rect.isEmpty())
            continue;
        const double radius = std::clamp(shape.value(QStringLiteral("radius")).toDouble(), 0.0,
                                         std::min(rect.width(), rect.height()) / 2);
        QPainterPath path;
        path.addRoundedRect(rect, radius, radius);
        shapes |= QRegion(path.toFillPolygon().toPolygon(), Qt::WindingFill);
    }
    // A view that names no shape stays whole, opaque: better a plain box than a black one.
    window_->setMask(shapes);
}

void PromptPanel::orderFront() {
    checkCompositing();
    window_->create();
    joinEveryWorkspace(*window_);
    window_->show();
    window_->raise();
    joinEveryWorkspace(*window_);
    keepOffTaskbar(*window_);
}

void PromptPanel::orderOut() { window_->hide(); }

bool PromptPanel::startSystemMove(QPoint pressed) {
    if (!isX11())
        return window_->startSystemMove();
    // Qt's own request names the pointer as the application last saw it; the window manager is told the
    // press instead (in the screen's device pixels).
    xcb_connection_t* connection = x11Connection();
    const QScreen* screen = window_->screen();
    if (!connection || !screen)
        return false;
    const QPointF origin = screen->geometry().topLeft();
    const QPointF native = origin + (QPointF(pressed) - origin) * window_->devicePixelRatio();
    return platform::X11WindowMove::start(connection, static_cast<std::uint32_t>(window_->winId()),
                                          static_cast<int>(std::lround(native.x())),
                                          static_cast<int>(std::lround(native.y())));
}

std::optional<QPoint> PromptPanel::serverPosition(xcb_connection_t* connection) const {
    const QScreen* screen = window_->screen();
    auto native = platform::X11WindowMove::position(connection, static_cast<std::uint32_t>(window_->winId()));
    if (!native || !screen)
        return std::nullopt;
    const QPointF origin = screen->geometry().topLeft();
    const QPointF logical = origin + (QPointF(native->first, native->second) - origin) / window_->devicePixelRatio();
    return QPoint(static_cast<int>(std::lround(logical.x())), static_cast<int>(std::lround(logical.y())));
}

void PromptPanel::startDrag(QPointF pressed) {
    if (drag_ != Drag::none)
        return;
    if (glide_)
        glide_->stop();
    // The drag is told late on a busy application, when the pointer may already be far from the press:
    // the window follows from where it was pressed, not from where the pointer is now.
    dragOrigin_ = window_->position();
    dragCursor_ = dragOrigin_ + QPoint(static_cast<int>(std::lround(pressed.x())),
                                       static_cast<int>(std::lround(pressed.y())));
    lastPosition_ = dragOrigin_;
    moved_ = false;
    resting_.start();
    drag_ = startSystemMove(dragCursor_) ? Drag::system : Drag::manual;
    dragTimer_.start();
}

void PromptPanel::endDrag() {
    // A desktop move ends when the window rests: the release may reach the view as the move begins.
    if (drag_ == Drag::manual)
        finishDrag();
}

void PromptPanel::followDrag() {
    if (drag_ == Drag::manual) {
        if (isX11())
            window_->setPosition(dragOrigin_ + (QCursor::pos() - dragCursor_));
        return;
    }
    xcb_connection_t* connection = x11Connection();
    // The window manager may tell the window where it is only once the move is over: on X11 the place
    // is read from the X server.
    const QPoint position = connection ? serverPosition(connection).value_or(window_->position()) : window_->position();
    if (position != lastPosition_) {
        lastPosition_ = position;
        moved_ = true;
        resting_.restart();
        return;
    }
    if (connection) {
        // The window manager moves the window for as long as the button is down, however still it is held.
        if (platform::X11WindowMove::primaryButtonDown(connection)) {
            resting_.restart();
            return;
        }
        // Where the drag left the window is read from the window's frame, once it has caught up.
        if (resting_.elapsed() >= restMilliseconds &&
            (window_->position() == position || resting_.elapsed() >= unmovedMilliseconds))
            finishDrag();
        return;
    }
    if (resting_.elapsed() >= (moved_ ? restMilliseconds : unmovedMilliseconds))
        finishDrag();
}

void PromptPanel::finishDrag() {
    if (drag_ == Drag::none)
        return;
    drag_ = Drag::none;
    dragTimer_.stop();
    emit dragFinished();
}

bool PromptPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get()) {
        const bool entered = event->type() == QEvent::Enter;
        if ((entered || event->type() == QEvent::Leave) && entered != inside_) {
            inside_ = entered;
            if (onHoverChange)
                onHoverChange(entered);
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corvanel
