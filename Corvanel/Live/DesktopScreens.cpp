/*
 * Reports Qt's screens and pointer in bottom-left coordinates and calls onChange when the
 * arrangement may have altered. Qt's y grows downwards, so screens() and pointer() both flip it by
 * the primary screen's height; they must use the same height for a point to fall in the right
 * frame. Signals from the application and from the watched screens meet in changed(), which puts
 * the callback off to a later turn of the event loop.
 */
#include "Corvanel/Live/DesktopScreens.h"

#include "Corvanel/Shell/ScreenFrames.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace corvanel {

namespace {

double primaryHeight() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().height() : 0;
}

} // namespace

DesktopScreens::DesktopScreens(QObject* parent) : QObject(parent) {
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        changed();
    });
    // A removed screen needs no disconnecting, as Qt drops the connections of a destroyed object.
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &DesktopScreens::changed);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &DesktopScreens::changed);
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
}

void DesktopScreens::watch(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, &DesktopScreens::changed);
    connect(screen, &QScreen::availableGeometryChanged, this, &DesktopScreens::changed);
}

void DesktopScreens::changed() {
    // After the screen's own handlers, so the geometry read is the new one.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Qt discards the queued call if this object is destroyed first. The callback is
            // looked up only now, so one set or cleared in the meantime is respected.
            if (onChange)
                onChange();
        },
        Qt::QueuedConnection);
}

std::uint32_t DesktopScreens::displayNumber(const QString& name, const QString& serial) {
    // The line break keeps different pairs apart: "A1" with "2" would otherwise hash the same as
    // "A" with "12". Changing these bytes or the hash changes the numbers by which remembered
    // places find their screen.
    const QByteArray bytes = (name + QLatin1Char('\n') + serial).toUtf8();
    std::uint32_t hash = 2166136261u;
    for (char byte : bytes) {
        // Where char is signed, a byte such as 0xE9 would widen to a negative number and disturb
        // the upper bits of the hash; the cast prevents it.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 16777619u;
    }
    return hash;
}

std::vector<FloatingScreens::Screen> DesktopScreens::screens() const {
    std::vector<Screen> list;
    const double height = primaryHeight();
    QList<QScreen*> screens = QGuiApplication::screens();
    // The primary screen first, as the system's order puts the main screen.
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        // Removing it before prepending moves the screen rather than listing it twice.
        screens.removeAll(primary);
        screens.prepend(primary);
    }
    for (QScreen* screen : screens) {
        Screen entry;
        entry.frame = ScreenFrames::fromQt(QRectF(screen->geometry()), height);
        entry.visible = ScreenFrames::visibleArea(*screen);
        entry.number = displayNumber(screen->name(), screen->serialNumber());
        list.push_back(entry);
    }
    return list;
}

ScreenPoint DesktopScreens::pointer() const {
    const QPoint at = QCursor::pos();
    // A point is a rectangle of no size; flipped like any frame.
    const ScreenRect flipped = ScreenFrames::fromQt(QRectF(at.x(), at.y(), 0, 0), primaryHeight());
    // With a primary screen 1080 high, a pointer at y 100 from the top comes out at 980 from the
    // bottom.
    return {flipped.x, flipped.y};
}

bool DesktopScreens::placesWindows() const {
    // The prefix also covers longer platform names such as "wayland-egl".
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace corvanel
