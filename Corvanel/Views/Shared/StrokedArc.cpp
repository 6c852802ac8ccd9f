#include "Corvanel/Views/Shared/StrokedArc.h"

#include "Corvanel/Views/Shared/PaintedProperty.h"

#include <QPainter>
#include <QPen>

namespace corvanel {

QPainterPath StrokedArc::arcPath(QPointF centre, double radius, double startAngle, double sweepAngle) {
    QPainterPath path;
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // QPainterPath turns counter-clockwise on screen; these angles turn clockwise.
    path.arcMoveTo(box, -startAngle);
    path.arcTo(box, -startAngle, -sweepAngle);
    return path;
}

StrokedArc::StrokedArc(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void StrokedArc::setRadius(double radius) { setPainted(*this, radius_, radius, &StrokedArc::radiusChanged); }
void StrokedArc::setStartAngle(double startAngle) { setPainted(*this, startAngle_, startAngle, &StrokedArc::startAngleChanged); }
void StrokedArc::setSweepAngle(double sweepAngle) { setPainted(*this, sweepAngle_, sweepAngle, &StrokedArc::sweepAngleChanged); }
void StrokedArc::setLineWidth(double lineWidth) { setPainted(*this, lineWidth_, lineWidth, &StrokedArc::lineWidthChanged); }
void StrokedArc::setColor(const QColor& color) { setPainted(*this, color_, color, &StrokedArc::colorChanged); }

void StrokedArc::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) update();
}

void StrokedArc::paint(QPainter* painter) {
    if (sweepAngle_ == 0 || !(radius_ > 0) || !(lineWidth_ > 0)) return;
    painter->setRenderHint(QPainter::Antialiasing, antialiasing());
    painter->setPen(QPen(color_, lineWidth_, Qt::SolidLine, Qt::RoundCap));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(arcPath(QPointF(width() / 2, height() / 2), radius_, startAngle_, sweepAngle_));
}

} // namespace corvanel
