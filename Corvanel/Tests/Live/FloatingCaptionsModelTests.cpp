#include "Corvanel/Live/FloatingCaptionsModel.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

using Stage = FloatingCaptionsModel::Stage;

TEST(FloatingCaptionsModel, OnlyRealChangesNotify) {
    FloatingCaptionsModel model;
    QSignalSpy stage(&model, &FloatingCaptionsModel::stageChanged);
    QSignalSpy size(&model, &FloatingCaptionsModel::sizeChanged);
    QSignalSpy hovered(&model, &FloatingCaptionsModel::isHoveredChanged);
    QSignalSpy anchor(&model, &FloatingCaptionsModel::anchorChanged);

    model.setStage(Stage::hidden, {34, 34});
    model.setHovered(false);
    model.setAnchor({1, 0.5});
    EXPECT_EQ(stage.count() + size.count() + hovered.count() + anchor.count(), 0);

    model.setStage(Stage::seed, {34, 34});
    EXPECT_EQ(stage.count(), 1);
    EXPECT_EQ(size.count(), 0);
    model.setStage(Stage::card, {360, 280}, {0.56, 0.78});
    EXPECT_EQ(stage.count(), 2);
    EXPECT_EQ(size.count(), 1);
    EXPECT_EQ(model.stageName(), "card");
    EXPECT_EQ(model.qtSize(), QSizeF(360, 280));
    EXPECT_DOUBLE_EQ(model.springResponse(), 0.56);

    model.setHovered(true, 0.16);
    model.setHovered(true, 0.3);
    model.setAnchor({0, 0});
    model.setAnchor({0, 0});
    EXPECT_EQ(hovered.count(), 1);
    EXPECT_DOUBLE_EQ(model.hoverDuration(), 0.16);
    EXPECT_EQ(anchor.count(), 1);
}

TEST(FloatingCaptionsModel, ActionsDoNothingUntilInstalled) {
    FloatingCaptionsModel model;
    model.collapseCard();
    model.expandPill();
    model.closeCard();
    model.stopRecording();
    model.togglePauseRecording();
    model.openRecording();
    model.endDrag();
    int closes = 0;
    // An action may replace itself while it runs.
    model.close = [&] {
        ++closes;
        model.close = [] {};
    };
    model.closeCard();
    model.closeCard();
    EXPECT_EQ(closes, 1);
}

} // namespace
} // namespace corvanel
