/*
 * Turns a row's parts into plain text and per-character colours for two text documents. Each
 * change of the parts or the fade builds a new LiveText and goes through apply(), which publishes
 * the text, restores line spacing and recolours both layers. The colours are not stored: a
 * highlighter on each document asks spans() for them whenever a block is highlighted. Parts set
 * before componentComplete() are only kept, and the first LiveText is made there.
 */
#include "Corvanel/Views/Live/LiveRowText.h"

#include <QQuickTextDocument>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>

#include <algorithm>

namespace corvanel {

namespace {

// Colours one layer of a row's plain text, block by block, from the row's current spans.
class LayerDecorator final : public QSyntaxHighlighter {
public:
    LayerDecorator(const LiveRowText& row, LiveText::Layer layer, QTextDocument* document)
        : QSyntaxHighlighter(document), row_(row), layer_(layer) {}

protected:
    // Spans count from the start of the document while setFormat() counts from the start of the
    // block, so each span is cut to the block and shifted. For a block at 6 to 12, a span at 4 of
    // length 5 covers 6 to 9 and becomes setFormat(0, 3).
    void highlightBlock(const QString& text) override {
        const int blockStart = currentBlock().position();
        const int blockEnd = blockStart + static_cast<int>(text.size());
        for (const LiveRowText::Span& span : row_.spans(layer_)) {
            const int from = std::max(span.start, blockStart);
            const int to = std::min(span.start + span.length, blockEnd);
            if (from >= to)
                continue;
            QTextCharFormat format;
            format.setForeground(span.colour);
            setFormat(from - blockStart, to - from, format);
        }
    }

private:
    // Read at every highlighting, so the decorator must not outlive the row.
    const LiveRowText& row_;
    LiveText::Layer layer_;
};

} // namespace

LiveRowText::LiveRowText(QObject* parent) : QObject(parent) {}

// The documents are the decorators' parents and may outlive this row, so they cannot be left to
// delete them. A decorator that went with its document has left a null pointer here, which delete
// accepts.
LiveRowText::~LiveRowText() {
    delete baseDecorator_;
    delete overlayDecorator_;
}

// A part without a "text" or "isSettled" key counts as empty or as not settled.
std::vector<LiveText::Part> LiveRowText::liveParts() const {
    std::vector<LiveText::Part> parts;
    for (const QVariant& value : parts_) {
        const QVariantMap part = value.toMap();
        parts.push_back({part.value("text").toString().toStdString(), part.value("isSettled").toBool()});
    }
    return parts;
}

void LiveRowText::setParts(const QVariantList& parts) {
    if (parts == parts_)
        return;
    parts_ = parts;
    emit partsChanged();
    // QML may set the properties in any order, so nothing is built until fadesIn and the others
    // are known.
    if (!complete_)
        return;
    // Works on a copy because apply() compares the new state with the one still in live_.
    LiveText updated = live_;
    updated.update(liveParts());
    apply(updated);
    // Sent after apply(), so that a handler reads the new text and isChanging.
    emit partsUpdated();
}

void LiveRowText::componentComplete() {
    complete_ = true;
    LiveText made(liveParts());
    if (fadesIn_)
        made.markAllAppearing();
    apply(made);
}

void LiveRowText::apply(const LiveText& live) {
    const bool wasChanging = live_.isChanging();
    // Must precede textChanged: the views' new text makes the decorators run at once, and they
    // read their spans from live_.
    live_ = live;
    const QString text = QString::fromStdString(live_.text());
    if (text != text_) {
        text_ = text;
        // The text views take the new text at once, and with it lose the spacing of their lines.
        emit textChanged();
        spaceLines();
    }
    // Needed even when the text is the same, since a part that settles can change colour without
    // changing a letter.
    redecorate();
    if (wasChanging != live_.isChanging())
        emit isChangingChanged();
}

void LiveRowText::settle() {
    LiveText settled = live_;
    settled.settle();
    apply(settled);
}

void LiveRowText::setFadesIn(bool fadesIn) {
    if (fadesIn == fadesIn_)
        return;
    fadesIn_ = fadesIn;
    emit fadesInChanged();
}

void LiveRowText::setColor(const QColor& color) {
    if (color == color_)
        return;
    color_ = color;
    emit colorChanged();
    // Spans pick up the colour only when they are made, so the blocks must be highlighted again.
    redecorate();
}

void LiveRowText::setSecondaryColor(const QColor& color) {
    if (color == secondaryColor_)
        return;
    secondaryColor_ = color;
    emit secondaryColorChanged();
    redecorate();
}

void LiveRowText::setLineSpacing(double spacing) {
    if (spacing == lineSpacing_)
        return;
    lineSpacing_ = spacing;
    emit lineSpacingChanged();
    spaceLines();
}

void LiveRowText::spaceLines() {
    for (QQuickTextDocument* document : {baseDocument_.data(), overlayDocument_.data()}) {
        if (!document)
            continue;
        QTextCursor cursor(document->textDocument());
        cursor.select(QTextCursor::Document);
        // Only the line height is set in this format, so merging leaves the blocks' other settings
        // alone.
        QTextBlockFormat format;
        format.setLineHeight(lineSpacing_, QTextBlockFormat::LineDistanceHeight);
        cursor.mergeBlockFormat(format);
    }
}

void LiveRowText::setBaseDocument(QQuickTextDocument* document) {
    if (document == baseDocument_)
        return;
    // The old decorator belongs to the old document and would go on colouring it. Its QPointer
    // turns null by itself, which is also the right state when the new document is null.
    delete baseDecorator_;
    baseDocument_ = document;
    if (document)
        baseDecorator_ = new LayerDecorator(*this, LiveText::Layer::base, document->textDocument());
    emit baseDocumentChanged();
    spaceLines();
}

void LiveRowText::setOverlayDocument(QQuickTextDocument* document) {
    if (document == overlayDocument_)
        return;
    delete overlayDecorator_;
    overlayDocument_ = document;
    if (document)
        overlayDecorator_ = new LayerDecorator(*this, LiveText::Layer::overlay, document->textDocument());
    emit overlayDocumentChanged();
    spaceLines();
}

// Spans follow one another without gaps from position 0, one for each run of the layer.
std::vector<LiveRowText::Span> LiveRowText::spans(LiveText::Layer layer) const {
    std::vector<Span> spans;
    int at = 0;
    for (const LiveText::Run& run : live_.attributed(layer)) {
        // Runs hold UTF-8 but documents count UTF-16 units, so the length is taken after
        // conversion: "é" is two bytes and one unit.
        const int length = static_cast<int>(QString::fromStdString(run.text).size());
        // Characters of any other colour are made transparent rather than left out, so they still
        // take up their room and the two layers stay aligned.
        QColor colour = run.colour == LiveText::Colour::text        ? color_
                        : run.colour == LiveText::Colour::secondary ? secondaryColor_
                                                                    : QColor(Qt::transparent);
        spans.push_back({at, length, colour});
        at += length;
    }
    return spans;
}

void LiveRowText::redecorate() {
    for (QSyntaxHighlighter* decorator : {baseDecorator_.data(), overlayDecorator_.data()})
        if (decorator)
            decorator->rehighlight();
}

} // namespace corvanel
