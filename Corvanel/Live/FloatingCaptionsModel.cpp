#include "Corvanel/Live/FloatingCaptionsModel.h"

#include "Corvanel/Views/Shared/Theme.h"

namespace corvanel {

FloatingCaptionsModel::FloatingCaptionsModel(QObject* parent) : QObject(parent) {}

void FloatingCaptionsModel::setStage(Stage stage, ScreenSize size, Spring spring) {
    // The spring is read by the views when the stage or the size changes, so it is in place first.
    if (spring != spring_ && (stage != stage_ || size != size_)) {
        spring_ = spring;
        emit springChanged();
    }
    if (stage != stage_) {
        stage_ = stage;
        emit stageChanged();
    }
    if (size != size_) {
        size_ = size;
        emit sizeChanged();
    }
}

void FloatingCaptionsModel::setStage(Stage stage, ScreenSize size) { setStage(stage, size, Spring{0, 1}); }

void FloatingCaptionsModel::setHovered(bool hovered, double duration) {
    if (hovered == isHovered_)
        return;
    hoverDuration_ = duration;
    isHovered_ = hovered;
    emit isHoveredChanged();
}

void FloatingCaptionsModel::setAnchor(FloatingPlacement::Anchor anchor) {
    if (anchor == anchor_)
        return;
    anchor_ = anchor;
    emit anchorChanged();
}

double FloatingCaptionsModel::animationSpring() const {
    return spring_.response > 0 ? corvanel::Spring{spring_.response, spring_.damping}.spring() : 0;
}

double FloatingCaptionsModel::animationDamping() const {
    return spring_.response > 0 ? corvanel::Spring{spring_.response, spring_.damping}.damping() : 0;
}

QString FloatingCaptionsModel::name(Stage stage) {
    switch (stage) {
    case Stage::hidden:
        return QStringLiteral("hidden");
    case Stage::seed:
        return QStringLiteral("seed");
    case Stage::card:
        return QStringLiteral("card");
    case Stage::pill:
        return QStringLiteral("pill");
    case Stage::saving:
        return QStringLiteral("saving");
    }
    return QStringLiteral("hidden");
}

} // namespace corvanel
