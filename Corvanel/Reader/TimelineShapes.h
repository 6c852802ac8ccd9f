#pragma once

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "Corvanel/Reader/PlayerBarModel.h"
#include "CorvanelCore/Foundation/UUID.h"
#include <atomic>
#include <optional>
#include <vector>
#endif

namespace corvanel {

// One copy of the speaker timeline's shapes in the scene graph: the track (when `drawsTrack`) and one
// node per colour group of the turns, each in its speaker's colour at `opacity` times its alpha. The
// timeline layers stack two copies, the faded whole and the played part. Nodes are made again only for a
// layout of another id or other colours; moving the playhead never touches them. Takes no pointer events.
class TimelineShapes : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(corvanel::PlayerBarModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(double opacityFactor READ opacityFactor WRITE setOpacityFactor NOTIFY opacityFactorChanged)
    Q_PROPERTY(bool drawsTrack READ drawsTrack WRITE setDrawsTrack NOTIFY drawsTrackChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    // The layout size: the timeline's, which a clipped copy may differ from in its own width.
    Q_PROPERTY(double layoutWidth READ layoutWidth WRITE setLayoutWidth NOTIFY layoutWidthChanged)

public:
    explicit TimelineShapes(QQuickItem* parent = nullptr);

    PlayerBarModel* model() const { return model_; }
    void setModel(PlayerBarModel* model);
    double opacityFactor() const { return opacityFactor_; }
    void setOpacityFactor(double factor);
    bool drawsTrack() const { return drawsTrack_; }
    void setDrawsTrack(bool draws);
    bool dark() const { return dark_; }
    void setDark(bool dark);
    double layoutWidth() const { return layoutWidth_; }
    void setLayoutWidth(double width);

    // How many times the nodes were made: for tests that show a redraw made none.
    Q_INVOKABLE int nodeBuilds() const { return nodeBuilds_; }
    // The colour groups last drawn.
    Q_INVOKABLE int groups() const { return groups_; }

    // The colour of a turn group: the speaker's, or the secondary colour for none.
    static QColor groupColor(std::optional<std::int64_t> colorIndex, bool dark);

signals:
    void modelChanged();
    void opacityFactorChanged();
    void drawsTrackChanged();
    void darkChanged();
    void layoutWidthChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    QPointer<PlayerBarModel> model_;
    QMetaObject::Connection presentationConnection_, durationConnection_;
    double opacityFactor_ = 1;
    bool drawsTrack_ = true;
    bool dark_ = false;
    double layoutWidth_ = 0;
    std::optional<UUID> shownLayout_;
    std::vector<QColor> shownColors_;
    std::atomic<int> nodeBuilds_{0};
    std::atomic<int> groups_{0};
};

} // namespace corvanel
