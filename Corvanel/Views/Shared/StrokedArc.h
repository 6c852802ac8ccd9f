#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace corvanel {

// A circular arc about the item's centre, stroked with round caps. Angles are in degrees from three
// o'clock, growing clockwise on screen; a sweep of nothing draws nothing.
class StrokedArc : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(double startAngle READ startAngle WRITE setStartAngle NOTIFY startAngleChanged)
    Q_PROPERTY(double sweepAngle READ sweepAngle WRITE setSweepAngle NOTIFY sweepAngleChanged)
    Q_PROPERTY(double lineWidth READ lineWidth WRITE setLineWidth NOTIFY lineWidthChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    static QPainterPath arcPath(QPointF centre, double radius, double startAngle, double sweepAngle);

    explicit StrokedArc(QQuickItem* parent = nullptr);

    double radius() const noexcept { return radius_; }
    void setRadius(double radius);
    double startAngle() const noexcept { return startAngle_; }
    void setStartAngle(double startAngle);
    double sweepAngle() const noexcept { return sweepAngle_; }
    void setSweepAngle(double sweepAngle);
    double lineWidth() const noexcept { return lineWidth_; }
    void setLineWidth(double lineWidth);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

signals:
    void radiusChanged();
    void startAngleChanged();
    void sweepAngleChanged();
    void lineWidthChanged();
    void colorChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    double radius_ = 0, startAngle_ = 0, sweepAngle_ = 0, lineWidth_ = 1;
    QColor color_ = Qt::black;
};

} // namespace corvanel
