#pragma once

#include <QPointF>
#include <QQuickItem>
#include <QRectF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace corvanel {

// Items left to right in rows that wrap: the next item starts a new row when it would pass the right
// edge. Every visible child keeps its implicit (ideal) size; an item wider than the row still gets a row
// of its own at its full width. The layout's implicit width is everything in one row; its implicit height
// is what the rows need at its current width.
class FlowLayout : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
    Q_PROPERTY(double lineSpacing READ lineSpacing WRITE setLineSpacing NOTIFY lineSpacingChanged)

public:
    // The size the items need: `maxWidth` none means rows of any length. With a width given, the size
    // is that wide.
    static QSizeF measure(const std::vector<QSizeF>& items, std::optional<double> maxWidth, double spacing,
                          double lineSpacing);
    // The top-left corner of each item within `bounds`.
    static std::vector<QPointF> place(const QRectF& bounds, const std::vector<QSizeF>& items, double spacing,
                                      double lineSpacing);

    explicit FlowLayout(QQuickItem* parent = nullptr);

    double spacing() const noexcept { return spacing_; }
    void setSpacing(double spacing);
    double lineSpacing() const noexcept { return lineSpacing_; }
    void setLineSpacing(double lineSpacing);

signals:
    void spacingChanged();
    void lineSpacingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void updatePolish() override;

private:
    std::vector<QQuickItem*> shownChildren() const;

    double spacing_ = 8;
    double lineSpacing_ = 8;
};

} // namespace corvanel
