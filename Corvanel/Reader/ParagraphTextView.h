#pragma once

#include <QFont>
#include <QPointer>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QTextDocument>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "Corvanel/Reader/AttributedParagraph.h"
#include "Corvanel/Reader/ParagraphWords.h"
#include "Corvanel/Reader/ReaderSelection.h"
#include "CorvanelCore/Foundation/UUID.h"
#include <optional>
#include <vector>
#endif

namespace corvanel {

// The view of one paragraph's text around a read-only, selectable TextEdit (`textEdit`, a child of this
// item) in plain text: it applies the paragraph's colours to the text document as character formats and
// draws the marks (the line being played, find matches) behind the glyphs as one rectangle per line, so
// transcript text is never read as markup. A change of colours or marks alone is applied in place and keeps
// the selection; an equal text changes nothing.
//
// It takes part in the reader's selection: a press starts it (Shift keeps its anchor), a drag beyond 3
// points runs it on across every paragraph view, scrolling the enclosing Flickable while the pointer is
// outside it, and a plain click on a line asks, once the double-click interval has passed without a second
// click, to play from it through `linkActivated` ("corvanel-seek:" and the line's id). Double and triple
// clicks are left to the TextEdit; the word or line they select reaches the reader's selection.
//
// It measures its height for a width on a text document of its own, cached for the last width, and
// exposes the result as `measuredWidth` and `measuredHeight`. Main thread.
class ParagraphTextView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* textEdit READ textEdit WRITE setTextEdit NOTIFY textEditChanged)
    Q_PROPERTY(corvanel::AttributedParagraph text READ text WRITE setText NOTIFY textChanged)
    // Whether a change of `text` fades in (the rows animate the playing line's moves); never with reduced motion.
    Q_PROPERTY(bool animated READ animated WRITE setAnimated NOTIFY animatedChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    // A std::vector<ParagraphWords::Sentence>; empty when the transcript cannot be played.
    Q_PROPERTY(QVariant sentences READ sentencesValue WRITE setSentences NOTIFY sentencesChanged)
    Q_PROPERTY(int paragraph READ paragraph WRITE setParagraph NOTIFY paragraphChanged)
    Q_PROPERTY(corvanel::ReaderSelection* selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(bool hugsText READ hugsText WRITE setHugsText NOTIFY hugsTextChanged)
    Q_PROPERTY(double textSize READ textSize WRITE setTextSize NOTIFY textSizeChanged)
    Q_PROPERTY(QFont font READ font NOTIFY textSizeChanged)
    Q_PROPERTY(double lineSpacing READ lineSpacing NOTIFY textSizeChanged)
    // The first line's baseline from the top, on which the rows align their names and times.
    Q_PROPERTY(double firstBaseline READ firstBaseline NOTIFY textSizeChanged)
    // The width offered by the row; 0 or less offers none (one unbounded line).
    Q_PROPERTY(double availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY availableWidthChanged)
    Q_PROPERTY(double measuredWidth READ measuredWidth NOTIFY measuredChanged)
    Q_PROPERTY(double measuredHeight READ measuredHeight NOTIFY measuredChanged)

public:
    // The line metrics of one text size.
    struct Lines {
        double spacing = 0;  // between lines
        double extra = 0;    // what the line height leaves out of the font's glyphs, added to the height
        double baseline = 0; // of the first line, from the top

        bool operator==(const Lines&) const = default;
        // Computed once per size for the whole process.
        static Lines forTextSize(double textSize);
    };

    static constexpr double dragThreshold = 3;
    static constexpr const char* seekScheme = "corvanel-seek:";

    static QFont fontFor(double textSize);

    explicit ParagraphTextView(QQuickItem* parent = nullptr);
    ~ParagraphTextView() override;

    QQuickItem* textEdit() const { return edit_; }
    void setTextEdit(QQuickItem* edit);
    const AttributedParagraph& text() const noexcept { return text_; }
    void setText(const AttributedParagraph& text);
    bool animated() const noexcept { return animated_; }
    void setAnimated(bool animated);
    bool reduceMotion() const noexcept { return reduceMotion_; }
    void setReduceMotion(bool reduce);
    QVariant sentencesValue() const { return QVariant::fromValue(sentences_); }
    void setSentences(const QVariant& sentences);
    const std::vector<ParagraphWords::Sentence>& sentences() const noexcept { return sentences_; }
    int paragraph() const noexcept { return paragraph_; }
    void setParagraph(int paragraph);
    ReaderSelection* selection() const { return selection_; }
    void setSelection(ReaderSelection* selection);
    bool hugsText() const noexcept { return hugsText_; }
    void setHugsText(bool hugs);
    double textSize() const noexcept { return textSize_; }
    void setTextSize(double size);
    QFont font() const { return fontFor(textSize_); }
    double lineSpacing() const { return Lines::forTextSize(textSize_).spacing; }
    double firstBaseline() const { return Lines::forTextSize(textSize_).baseline; }
    double availableWidth() const noexcept { return availableWidth_; }
    void setAvailableWidth(double width);
    double measuredWidth() const noexcept { return measuredWidth_; }
    double measuredHeight() const noexcept { return measuredHeight_; }

    // The width and height for a proposed width (infinity for none), from the measuring document.
    QSizeF measure(double proposedWidth);
    int measuringLayouts() const noexcept { return measuringLayouts_; }

    // What the reader's selection uses of a view.
    int length() const;
    ReaderSelection::Range selectedRange() const;
    // Sets the TextEdit's selection without taking it for the user's.
    void showSelection(ReaderSelection::Range range);
    // The frame of the text in the window.
    QRectF sceneFrame() const;
    // The offset for an insertion at a point of the text, clamped into the text's bounds.
    Q_INVOKABLE int offsetAt(QPointF point) const;
    // The line under a point of the text: none right of a line's end or below the last line.
    std::optional<UUID> sentenceAt(QPointF point) const;
    // The mark rectangles drawn, in the text's coordinates, with their colours (for the tests).
    struct Mark {
        QRectF rect;
        QColor color;
    };
    const std::vector<Mark>& marks() const noexcept { return marks_; }
    Q_INVOKABLE QVariantList markRects() const;

signals:
    void textEditChanged();
    void textChanged();
    void animatedChanged();
    void reduceMotionChanged();
    void sentencesChanged();
    void paragraphChanged();
    void selectionChanged();
    void hugsTextChanged();
    void textSizeChanged();
    void availableWidthChanged();
    void measuredChanged();
    // A play link of this paragraph: "corvanel-seek:" and the line's upper-case id.
    void linkActivated(const QString& link);
    // The text changed with an animation: the view fades the new text in.
    void fade();
    // The text took the keyboard focus from the keys (Tab, Shift+Tab, an arrow from the next paragraph):
    // the list brings it into view. Not for a press on it, nor when the focus is handed on for a row that
    // scrolled away, which would pull the list back while the user scrolls.
    void focusedByKeys();

protected:
    void paint(QPainter* painter) override;
    void updatePolish() override;
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    bool childMouseEventFilter(QQuickItem* item, QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QTextDocument* document() const;
    void apply();
    void show(const AttributedParagraph& text, bool animated);
    void applyLineSpacing(QTextDocument& document) const;
    void resetMeasuring();
    void remeasure();
    // True when the press is taken here (a single click); other presses go to the TextEdit.
    bool press(QMouseEvent* event);
    void dragTo(QPointF scenePosition);
    void autoscroll(QPointF scenePosition);
    void finishTracking();
    Q_SLOT void editSelectionMoved();
    Q_SLOT void layoutMoved() { polish(); }
    void reportSelection();

    QPointer<QQuickItem> edit_;
    AttributedParagraph text_;
    std::optional<AttributedParagraph> shown_;
    std::vector<ParagraphWords::Sentence> sentences_;
    QPointer<ReaderSelection> selection_;
    int paragraph_ = 0;
    bool animated_ = false;
    bool reduceMotion_ = false;
    bool hugsText_ = false;
    double textSize_ = 14.5;
    double availableWidth_ = 0;
    double measuredWidth_ = 0;
    double measuredHeight_ = 0;
    bool showingSelection_ = false;
    bool reportPending_ = false;

    QTextDocument measuring_;
    struct Measured {
        double proposed = 0;
        double width = 0;
        double height = 0;
    };
    std::optional<Measured> measured_;
    int measuringLayouts_ = 0;
    std::vector<Mark> marks_;

    // The press being tracked.
    bool tracking_ = false;
    bool dragging_ = false;
    bool wasEmpty_ = false;
    bool extending_ = false;
    QPointF pressScene_;
    QPointF pressLocal_;
    QPointF lastDragScene_;
    QPointer<QQuickItem> flickable_;
    QTimer autoscrollTimer_;
};

} // namespace corvanel
