/*
 * Draws a badge in one pass: paint() builds the whole picture on a transparent layer of device
 * pixels, then puts that layer on the item. Setters go through assign(), whose signal schedules
 * the repaint, so a new property needs no update() call of its own. A source takes precedence over
 * an outline, which is read by FilledOutline::parse(). The loaded image is kept in a one-entry
 * cache, shared by paint() and isLoaded() and keyed by source and pixel side.
 */
#include "Corvanel/Views/Library/MeetingAppPicture.h"

#include "Corvanel/Views/Shared/FilledOutline.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickWindow>

#include <cmath>

namespace corvanel {

MeetingAppPicture::MeetingAppPicture(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    // A change of size does not emit pictureChanged, so width and height need their own
    // connections to repaint.
    connect(this, &MeetingAppPicture::pictureChanged, this, [this] { update(); });
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

// The field is stored before the signal goes out, so a handler already reads the new value.
// Setting an equal value neither repaints nor notifies.
template <class T> void MeetingAppPicture::assign(T& field, const T& value) {
    if (field == value)
        return;
    field = value;
    emit pictureChanged();
}

void MeetingAppPicture::setSource(const QUrl& source) { assign(source_, source); }
void MeetingAppPicture::setOutline(const QString& outline) { assign(outline_, outline); }
void MeetingAppPicture::setColor(const QColor& color) { assign(color_, color); }
void MeetingAppPicture::setContentSide(double side) { assign(contentSide_, side); }
void MeetingAppPicture::setCornerRadius(double radius) { assign(cornerRadius_, radius); }
void MeetingAppPicture::setBorderWidth(double width) { assign(borderWidth_, width); }
void MeetingAppPicture::setBorderColor(const QColor& color) { assign(borderColor_, color); }
void MeetingAppPicture::setCutOutSide(double side) { assign(cutOutSide_, side); }
void MeetingAppPicture::setCutOutRadius(double radius) { assign(cutOutRadius_, radius); }
void MeetingAppPicture::setCutOutCenter(const QPointF& center) { assign(cutOutCenter_, center); }

// Asks at the side last loaded, so a check after painting is answered from the cache. Before any
// load it tries 64 pixels.
bool MeetingAppPicture::isLoaded() const { return !image(cachedSide_ > 0 ? cachedSide_ : 64).isNull(); }

QImage MeetingAppPicture::image(int pixelSide) const {
    if (source_.isEmpty() || pixelSide <= 0)
        return {};
    // A failed load is remembered too, as a null image, and is not tried again until the source or
    // the side changes.
    if (source_ == cachedSource_ && pixelSide == cachedSide_)
        return cached_;
    QImage loaded;
    const QSize wanted(pixelSide, pixelSide);
    if (source_.scheme() == QLatin1String("image")) {
        QQmlEngine* engine = qmlEngine(this);
        auto* provider = engine ? dynamic_cast<QQuickImageProvider*>(engine->imageProvider(source_.host())) : nullptr;
        if (provider) {
            const QString id = source_.path(QUrl::FullyEncoded).mid(1);
            QSize size;
            if (provider->imageType() == QQmlImageProviderBase::Pixmap)
                loaded = provider->requestPixmap(id, &size, wanted).toImage();
            else if (provider->imageType() == QQmlImageProviderBase::Image)
                loaded = provider->requestImage(id, &size, wanted);
        }
    } else {
        // QImageReader knows resources by a colon path, so qrc:/art/a.svg becomes :/art/a.svg.
        const QString path = source_.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + source_.path()
                                                                      : source_.toLocalFile();
        QImageReader reader(path);
        // Drawn from the vector art at the size shown, so tiles stay sharp at every size.
        reader.setScaledSize(wanted);
        loaded = reader.read();
    }
    cached_ = loaded;
    cachedSource_ = source_;
    cachedSide_ = pixelSide;
    return cached_;
}

void MeetingAppPicture::paint(QPainter* painter) {
    const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Rounded up so that a part pixel still has room: a width of 33 at ratio 1.5 is 49.5, giving
    // 50 pixels.
    const QSize pixels(static_cast<int>(std::ceil(width() * ratio)), static_cast<int>(std::ceil(height() * ratio)));
    if (pixels.isEmpty())
        return;
    QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, everything below is drawn in the item's own units, not in pixels.
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the layer itself is drawn.
        QPainter p(&layer);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        const double side = contentSide_ > 0 ? contentSide_ : std::min(width(), height());
        // An item of 40 × 30 with no contentSide gets a side of 30, placed at (5, 0).
        const QRectF content((width() - side) / 2, (height() - side) / 2, side, side);
        if (!source_.isEmpty()) {
            const QImage picture = image(static_cast<int>(std::ceil(side * ratio)));
            QPainterPath shape;
            shape.addRoundedRect(content, cornerRadius_, cornerRadius_);
            if (!picture.isNull()) {
                // The clip must be gone before the border is drawn, hence the save and restore.
                p.save();
                if (cornerRadius_ > 0)
                    p.setClipPath(shape);
                p.drawImage(content, picture);
                p.restore();
            }
            if (borderWidth_ > 0 && borderColor_.alpha() > 0) {
                // A pen straddles its path, so moving in by half the width keeps the stroke inside
                // the square. With width 2 and radius 8 the path has radius 7, and the outer edge
                // still curves at 8.
                const double inset = borderWidth_ / 2;
                const QRectF inner = content.adjusted(inset, inset, -inset, -inset);
                p.setPen(QPen(borderColor_, borderWidth_));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(inner, std::max(0.0, cornerRadius_ - inset), std::max(0.0, cornerRadius_ - inset));
            }
        } else if (std::optional<QPainterPath> path = FilledOutline::parse(outline_)) {
            QPainterPath shape = *path;
            shape.setFillRule(Qt::OddEvenFill);
            p.save();
            p.translate(content.topLeft());
            // Maps the outline's 100 units to the side: at side 48, the point 50 lands at 24.
            p.scale(side / 100, side / 100);
            p.setPen(Qt::NoPen);
            p.setBrush(color_);
            p.drawPath(shape);
            p.restore();
        }
        if (cutOutSide_ > 0) {
            // This mode removes by the alpha of what is drawn, so the brush must be opaque and its
            // colour never shows. It has to come last, since anything drawn after it would fill
            // the gap.
            p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            const QRectF cut(cutOutCenter_.x() - cutOutSide_ / 2, cutOutCenter_.y() - cutOutSide_ / 2, cutOutSide_,
                             cutOutSide_);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.drawRoundedRect(cut, cutOutRadius_, cutOutRadius_);
        }
    }
    painter->drawImage(QRectF(0, 0, width(), height()), layer);
}

} // namespace corvanel
