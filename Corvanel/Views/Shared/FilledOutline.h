#pragma once

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QString>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace corvanel {

// A filled outline given as path data in the SVG form (absolute M, L, A and Z; a command's arguments may
// repeat, and pairs after M are lines), with its coordinates on a square of `viewSize` that is stretched
// over the item. Data it cannot read draws nothing.
class FilledOutline : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString outline READ outline WRITE setOutline NOTIFY outlineChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // Even-odd, so that inner shapes cut holes; otherwise non-zero winding.
    Q_PROPERTY(bool evenOdd READ evenOdd WRITE setEvenOdd NOTIFY evenOddChanged)
    Q_PROPERTY(double viewSize READ viewSize WRITE setViewSize NOTIFY viewSizeChanged)

public:
    // The path the data describes, or none when it is malformed (an unknown or relative command, a missing
    // or non-finite number, a flag other than 0 or 1, a drawing command before the first M).
    static std::optional<QPainterPath> parse(QStringView data);

    explicit FilledOutline(QQuickItem* parent = nullptr);

    QString outline() const { return outline_; }
    void setOutline(const QString& outline);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    bool evenOdd() const noexcept { return evenOdd_; }
    void setEvenOdd(bool evenOdd);
    double viewSize() const noexcept { return viewSize_; }
    void setViewSize(double viewSize);

    void paint(QPainter* painter) override;

signals:
    void outlineChanged();
    void colorChanged();
    void evenOddChanged();
    void viewSizeChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    QString outline_;
    std::optional<QPainterPath> path_;
    QColor color_ = Qt::black;
    bool evenOdd_ = true;
    double viewSize_ = 100;
};

} // namespace corvanel
