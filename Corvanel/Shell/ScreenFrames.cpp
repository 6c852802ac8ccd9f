#include "Corvanel/Shell/ScreenFrames.h"

#include "CorvanelCore/Foundation/SettingsGuidePlacement.h"

#include <QGuiApplication>
#include <QScreen>

namespace corvanel {

namespace {

double primaryScreenHeight(const QScreen& fallback) {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return (primary != nullptr ? primary : &fallback)->geometry().height();
}

} // namespace

ScreenRect ScreenFrames::fromQt(const QRectF& rect, double primaryHeight) {
    return SettingsGuidePlacement::appKitFrame({rect.x(), rect.y(), rect.width(), rect.height()}, primaryHeight);
}

QRectF ScreenFrames::toQt(const ScreenRect& rect, double primaryHeight) {
    ScreenRect flipped = SettingsGuidePlacement::appKitFrame(rect, primaryHeight);
    return {flipped.x, flipped.y, flipped.width, flipped.height};
}

ScreenRect ScreenFrames::visibleArea(const QScreen& screen) {
    return fromQt(QRectF(screen.availableGeometry()), primaryScreenHeight(screen));
}

} // namespace corvanel
