/*
 * Paints the model's timeline layout into textures for the scene graph. Setters and model signals
 * only ask for an update; updatePaintNode then compares the layout's id and the colours with those
 * last shown and hands back the old nodes when both match. shownLayout_ and shownColors_ must
 * therefore describe the node tree that was last returned.
 */
#include "Corvanel/Reader/TimelineShapes.h"

#include "Corvanel/Views/Shared/Theme.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>

#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {

QColor faded(QColor color, double factor) {
    color.setAlphaF(float(color.alphaF() * factor));
    return color;
}

} // namespace

TimelineShapes::TimelineShapes(QQuickItem* parent) : QQuickItem(parent) {
    // Without this flag the scene graph never calls updatePaintNode.
    setFlag(ItemHasContents);
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
}

QColor TimelineShapes::groupColor(std::optional<std::int64_t> colorIndex, bool dark) {
    return colorIndex ? Theme::speakerColor(colorIndex, dark) : Theme::secondaryText.resolved(dark);
}

void TimelineShapes::setModel(PlayerBarModel* model) {
    if (model == model_)
        return;
    disconnect(presentationConnection_);
    disconnect(durationConnection_);
    model_ = model;
    if (model_) {
        presentationConnection_ = connect(model_, &PlayerBarModel::presentationChanged, this, &QQuickItem::update);
        durationConnection_ = connect(model_, &PlayerBarModel::timelineDurationChanged, this, &QQuickItem::update);
    }
    emit modelChanged();
    update();
}

void TimelineShapes::setOpacityFactor(double factor) {
    if (factor == opacityFactor_)
        return;
    opacityFactor_ = factor;
    emit opacityFactorChanged();
    update();
}

void TimelineShapes::setDrawsTrack(bool draws) {
    if (draws == drawsTrack_)
        return;
    drawsTrack_ = draws;
    emit drawsTrackChanged();
    update();
}

void TimelineShapes::setDark(bool dark) {
    if (dark == dark_)
        return;
    dark_ = dark;
    emit darkChanged();
    update();
}

void TimelineShapes::setLayoutWidth(double width) {
    if (width == layoutWidth_)
        return;
    layoutWidth_ = width;
    emit layoutWidthChanged();
    update();
}

void TimelineShapes::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Width does not count here: the shapes are laid out to layoutWidth_, whose setter asks for
    // its own update.
    if (newGeometry.height() != oldGeometry.height())
        update();
}

// Runs while the main thread waits for it, so the model's layout cache is read safely here.
QSGNode* TimelineShapes::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    // Written as !(x > 0) so that NaN counts as no size too. Forgetting shownLayout_ along with
    // the node makes the next drawable call build again.
    if (!model_ || !window() || !(layoutWidth_ > 0) || !(height() > 0)) {
        delete old;
        shownLayout_.reset();
        return nullptr;
    }
    const TimelineLayout& layout = model_->layout(layoutWidth_, height());
    std::vector<QColor> colors;
    // The track's colour comes first, then one for each group in layout order, and the drawing
    // below takes them in the same order. Switching the track changes the list's length, so the
    // comparison notices that too.
    if (drawsTrack_)
        colors.push_back(Theme::withOpacity(Theme::primaryText.resolved(dark_), 0.08));
    for (const auto& turns : layout.turns)
        colors.push_back(faded(groupColor(turns.colorIndex, dark_), opacityFactor_));
    if (old && shownLayout_ == layout.id && shownColors_ == colors)
        return old;
    delete old;
    // Each group is painted once into a texture of its own, at the screen's pixel density: the scene graph
    // then draws it as one image, on the software renderer as on the graphics card.
    auto* root = new QSGNode;
    const double scale = window() ? window()->effectiveDevicePixelRatio() : 2;
    // Rounded up so that a fraction of a pixel is not cut off: width 100.3 at scale 1.5 is 150.45,
    // hence 151 pixels.
    const QSize pixels(std::max(1, int(std::ceil(layoutWidth_ * scale))), std::max(1, int(std::ceil(height() * scale))));
    auto group = [&](const std::vector<TimelineLayout::Box>& boxes, const QColor& color) {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        for (const auto& box : boxes)
            painter.drawRoundedRect(QRectF(box.x, box.y, box.width, box.height), box.radius, box.radius);
        painter.end();
        QSGImageNode* node = window()->createImageNode();
        node->setTexture(window()->createTextureFromImage(image));
        // The node deletes its texture with itself, so deleting the old root frees the old
        // textures too.
        node->setOwnsTexture(true);
        node->setRect(QRectF(0, 0, layoutWidth_, height()));
        root->appendChildNode(node);
    };
    std::size_t color = 0;
    if (drawsTrack_)
        group({layout.track}, colors[color++]);
    for (const auto& turns : layout.turns)
        group(turns.boxes, colors[color++]);
    shownLayout_ = layout.id;
    shownColors_ = std::move(colors);
    // These counters are atomic because this may run on the render thread while the getters are
    // called on the main one.
    groups_ = int(layout.turns.size());
    ++nodeBuilds_;
    return root;
}

} // namespace corvanel
