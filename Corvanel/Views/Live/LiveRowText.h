#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickTextDocument>
#include <QString>
#include <QSyntaxHighlighter>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "Corvanel/Live/LiveText.h"
#endif



namespace corvanel {

// The text of one live row for QML: it keeps the row's `LiveText`, takes each new set of parts, and colours
// the base text and the fading overlay character by character. Both text views show `text` as plain text;
// the colours are laid on as formats, so whatever the words hold ("<i>") reads as typed. Main thread.
class LiveRowText : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // [{text, isSettled}], as the paragraph gives them.
    Q_PROPERTY(QVariantList parts READ parts WRITE setParts NOTIFY partsChanged)
    // The row arrived while the transcript was on screen: all its characters start appearing.
    Q_PROPERTY(bool fadesIn READ fadesIn WRITE setFadesIn NOTIFY fadesInChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(bool isChanging READ isChanging NOTIFY isChangingChanged)
    // The row's text colour (the primary colour, or the secondary colour for an aside).
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QColor secondaryColor READ secondaryColor WRITE setSecondaryColor NOTIFY secondaryColorChanged)
    // Space between the lines of both layers, in pixels.
    Q_PROPERTY(double lineSpacing READ lineSpacing WRITE setLineSpacing NOTIFY lineSpacingChanged)
    Q_PROPERTY(QQuickTextDocument* baseDocument READ baseDocument WRITE setBaseDocument NOTIFY baseDocumentChanged)
    Q_PROPERTY(QQuickTextDocument* overlayDocument READ overlayDocument WRITE setOverlayDocument NOTIFY overlayDocumentChanged)

public:
    explicit LiveRowText(QObject* parent = nullptr);
    ~LiveRowText() override;

    QVariantList parts() const { return parts_; }
    void setParts(const QVariantList& parts);
    bool fadesIn() const noexcept { return fadesIn_; }
    void setFadesIn(bool fadesIn);
    QString text() const { return text_; }
    bool isChanging() const { return live_.isChanging(); }
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    QColor secondaryColor() const { return secondaryColor_; }
    void setSecondaryColor(const QColor& color);
    double lineSpacing() const noexcept { return lineSpacing_; }
    void setLineSpacing(double spacing);
    QQuickTextDocument* baseDocument() const { return baseDocument_; }
    void setBaseDocument(QQuickTextDocument* document);
    QQuickTextDocument* overlayDocument() const { return overlayDocument_; }
    void setOverlayDocument(QQuickTextDocument* document);

    const LiveText& live() const noexcept { return live_; }
    // The colour of each run of a layer, by position in `text` (UTF-16 units): {start, length, colour}.
    struct Span {
        int start = 0;
        int length = 0;
        QColor colour;
    };
    std::vector<Span> spans(LiveText::Layer layer) const;

    // The fade has run: every character is drawn as it stands.
    Q_INVOKABLE void settle();

    void classBegin() override {}
    void componentComplete() override;

signals:
    void partsChanged();
    // New parts were taken after the row was made; `isChanging` tells whether a fade is due.
    void partsUpdated();
    void fadesInChanged();
    void textChanged();
    void isChangingChanged();
    void colorChanged();
    void secondaryColorChanged();
    void lineSpacingChanged();
    void baseDocumentChanged();
    void overlayDocumentChanged();

private:
    std::vector<LiveText::Part> liveParts() const;
    void apply(const LiveText& live);
    void redecorate();
    void spaceLines();

    QVariantList parts_;
    bool fadesIn_ = false;
    bool complete_ = false;
    LiveText live_;
    QString text_;
    QColor color_ = Qt::black;
    QColor secondaryColor_ = Qt::gray;
    double lineSpacing_ = 0;
    QPointer<QQuickTextDocument> baseDocument_;
    QPointer<QQuickTextDocument> overlayDocument_;
    // Owned by their documents, which may go first; deleted with this object, whose spans they read.
    QPointer<QSyntaxHighlighter> baseDecorator_;
    QPointer<QSyntaxHighlighter> overlayDecorator_;
};

} // namespace corvanel
