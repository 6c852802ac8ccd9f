#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace corvanel {

// One picture of a meeting application's badge: an image (an installed application's icon or one of our
// tiles), clipped to a rounded square and bordered when asked, or a symbol's outline; centred in the item at
// the side `contentSide`. A cut-out, when set, erases a rounded square from what was drawn (destination-out
// inside the item's own layer), so a badge drawn in front shows a gap around itself. Qt 6.4 has no effect that
// masks one item by another, so the picture and its cut-out are painted together here.
class MeetingAppPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // An image:// source of the engine's image providers, a qrc: or a file: URL.
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY pictureChanged)
    // Path data of a symbol on a 100 × 100 square, filled even-odd in `color`; used when there is no source.
    Q_PROPERTY(QString outline READ outline WRITE setOutline NOTIFY pictureChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY pictureChanged)
    // The side of the drawn square, centred; 0 for the item's own size.
    Q_PROPERTY(double contentSide READ contentSide WRITE setContentSide NOTIFY pictureChanged)
    Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY pictureChanged)
    Q_PROPERTY(double borderWidth READ borderWidth WRITE setBorderWidth NOTIFY pictureChanged)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY pictureChanged)
    // The erased rounded square, in the item's coordinates; none while the side is 0.
    Q_PROPERTY(double cutOutSide READ cutOutSide WRITE setCutOutSide NOTIFY pictureChanged)
    Q_PROPERTY(double cutOutRadius READ cutOutRadius WRITE setCutOutRadius NOTIFY pictureChanged)
    Q_PROPERTY(QPointF cutOutCenter READ cutOutCenter WRITE setCutOutCenter NOTIFY pictureChanged)
    // Whether the source gave an image.
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY pictureChanged)

public:
    explicit MeetingAppPicture(QQuickItem* parent = nullptr);

    QUrl source() const { return source_; }
    void setSource(const QUrl& source);
    QString outline() const { return outline_; }
    void setOutline(const QString& outline);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    double contentSide() const { return contentSide_; }
    void setContentSide(double side);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color);
    double cutOutSide() const { return cutOutSide_; }
    void setCutOutSide(double side);
    double cutOutRadius() const { return cutOutRadius_; }
    void setCutOutRadius(double radius);
    QPointF cutOutCenter() const { return cutOutCenter_; }
    void setCutOutCenter(const QPointF& center);
    bool isLoaded() const;

    void paint(QPainter* painter) override;

signals:
    void pictureChanged();

private:
    template <class T> void assign(T& field, const T& value);
    // The source at that many pixels a side, loaded once per source and size.
    QImage image(int pixelSide) const;

    QUrl source_;
    QString outline_;
    QColor color_ = Qt::black;
    double contentSide_ = 0;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    QColor borderColor_ = Qt::transparent;
    double cutOutSide_ = 0;
    double cutOutRadius_ = 0;
    QPointF cutOutCenter_;
    mutable QImage cached_;
    mutable QUrl cachedSource_;
    mutable int cachedSide_ = 0;
};

} // namespace corvanel
