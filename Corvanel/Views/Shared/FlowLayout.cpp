/*
 * Computes positions for a wrapping row of child items and the implicit size that goes with them.
 * Two pure functions do the arithmetic: measure gives the size, place gives the corners. Child,
 * spacing and size changes only call polish(), so several of them before a frame end in one
 * updatePolish, which reads the children, sets the implicit size and then moves them. The two
 * functions must break rows at the same items, or the implicit height would not match the rows
 * placed.
 */
#include "Corvanel/Views/Shared/FlowLayout.h"

#include <algorithm>

namespace corvanel {

QSizeF FlowLayout::measure(const std::vector<QSizeF>& items, std::optional<double> maxWidth, double spacing,
                           double lineSpacing) {
    // x is the width of the current row so far, h its tallest item, and y the height of the
    // finished rows with their gaps. Widths 40, 50, 30 with spacing 8 and a maximum of 100: 40,
    // then 98, then 136 would pass 100, so the third starts a second row; at heights of 20 and
    // line spacing 8 the result is 48 high.
    double x = 0, h = 0, widest = 0, y = 0;
    for (const QSizeF& item : items) {
        double w = item.width();
        if (x > 0 && maxWidth && x + spacing + w > *maxWidth) {
            y += lineSpacing + h;
            widest = std::max(widest, x);
            x = w;
            h = 0;
        } else if (x > 0) {
            x += spacing + w;
        } else {
            x += w;
        }
        h = std::max(h, item.height());
    }
    return {maxWidth ? *maxWidth : std::max(widest, x), y + h};
}

std::vector<QPointF> FlowLayout::place(const QRectF& bounds, const std::vector<QSizeF>& items, double spacing,
                                       double lineSpacing) {
    std::vector<QPointF> corners;
    corners.reserve(items.size());
    double x = bounds.left(), y = bounds.top(), h = 0;
    for (const QSizeF& item : items) {
        // x already includes the gap after the previous item, so unlike in measure no spacing is
        // added here. An item at the left edge never wraps, however wide it is.
        if (x > bounds.left() && x + item.width() > bounds.right()) {
            x = bounds.left();
            y += lineSpacing + h;
            h = 0;
        }
        corners.emplace_back(x, y);
        h = std::max(h, item.height());
        x += item.width() + spacing;
    }
    return corners;
}

FlowLayout::FlowLayout(QQuickItem* parent) : QQuickItem(parent) {}

void FlowLayout::setSpacing(double spacing) {
    if (spacing == spacing_) return;
    spacing_ = spacing;
    emit spacingChanged();
    polish();
}

void FlowLayout::setLineSpacing(double lineSpacing) {
    if (lineSpacing == lineSpacing_) return;
    lineSpacing_ = lineSpacing;
    emit lineSpacingChanged();
    polish();
}

void FlowLayout::itemChange(ItemChange change, const ItemChangeData& value) {
    if (change == ItemChildAddedChange) {
        QQuickItem* child = value.item;
        connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
        connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
        connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
        polish();
    } else if (change == ItemChildRemovedChange) {
        // Without this, a child moved to another parent would keep triggering layouts here.
        disconnect(value.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, value);
}

void FlowLayout::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Children are placed in the layout's own coordinates, so a mere move needs no new layout.
    if (newGeometry.size() != oldGeometry.size()) polish();
}

std::vector<QQuickItem*> FlowLayout::shownChildren() const {
    std::vector<QQuickItem*> shown;
    for (QQuickItem* child : childItems())
        if (child->isVisible()) shown.push_back(child);
    return shown;
}

void FlowLayout::updatePolish() {
    auto children = shownChildren();
    std::vector<QSizeF> sizes;
    sizes.reserve(children.size());
    for (QQuickItem* child : children) sizes.emplace_back(child->implicitWidth(), child->implicitHeight());

    // This comes before width() is read, because an item without an explicit width takes on its
    // implicit width at once.
    setImplicitWidth(measure(sizes, std::nullopt, spacing_, lineSpacing_).width());
    // Until someone gives the layout a width, it is as wide as its one row.
    std::optional<double> available = width() > 0 ? std::optional<double>(width()) : std::nullopt;
    setImplicitHeight(measure(sizes, available, spacing_, lineSpacing_).height());

    QRectF bounds(0, 0, available ? *available : implicitWidth(), height());
    auto corners = place(bounds, sizes, spacing_, lineSpacing_);
    for (std::size_t i = 0; i < children.size(); ++i) {
        children[i]->setPosition(corners[i]);
        // The sizes come from the implicit sizes, not from width and height, so what is written
        // here does not feed into the next pass.
        children[i]->setSize(sizes[i]);
    }
}

} // namespace corvanel
