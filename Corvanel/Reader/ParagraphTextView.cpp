#include "Corvanel/Reader/ParagraphTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLineF>
#include <QPainter>
#include <QQuickTextDocument>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <cmath>
#include <limits>
#include <map>
#include <mutex>

namespace corvanel {

namespace {

// The click that waits for the double-click interval before it plays: one for every paragraph view, so
// that the second click of a double-click, wherever it lands, cancels the first one's seek.
QPointer<QTimer>& pendingSeek() {
    static QPointer<QTimer> slot;
    return slot;
}

void cancelPendingSeek() {
    if (QTimer* timer = pendingSeek())
        timer->deleteLater();
    pendingSeek() = nullptr;
}

// The presses of the last run of clicks, to tell a single click from the later clicks of a double or triple
// click, which go to the TextEdit.
struct ClickRun {
    quint64 timestamp = 0;
    QPointF scenePosition;
    int count = 0;
};

ClickRun& lastClicks() {
    static ClickRun run;
    return run;
}

int clickCount(const QMouseEvent& event) {
    ClickRun& run = lastClicks();
    const QStyleHints* hints = QGuiApplication::styleHints();
    const bool continues = run.count > 0 &&
                           event.timestamp() - run.timestamp < static_cast<quint64>(hints->mouseDoubleClickInterval()) &&
                           QLineF(run.scenePosition, event.scenePosition()).length() <= hints->mouseDoubleClickDistance();
    run.count = continues ? run.count + 1 : 1;
    run.timestamp = event.timestamp();
    run.scenePosition = event.scenePosition();
    return run.count;
}

QQuickItem* enclosingFlickable(const QQuickItem* item) {
    for (QQuickItem* parent = item->parentItem(); parent; parent = parent->parentItem())
        if (parent->inherits("QQuickFlickable"))
            return parent;
    return nullptr;
}

} // namespace

ParagraphTextView::Lines ParagraphTextView::Lines::forTextSize(double textSize) {
    static std::mutex cut;
    static std::map<double, Lines> cache;
    std::lock_guard lock(cut);
    if (auto found = cache.find(textSize); found != cache.end())
        return found->second;
    const QFontMetricsF metrics(fontFor(textSize));
    Lines lines;
    lines.extra = std::max(0.0, std::round(metrics.ascent()) + std::ceil(metrics.descent()) - metrics.height());
    lines.spacing = textSize * 0.42 + lines.extra;
    lines.baseline = metrics.ascent();
    cache.emplace(textSize, lines);
    return lines;
}

QFont ParagraphTextView::fontFor(double textSize) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(textSize))));
    return font;
}

ParagraphTextView::ParagraphTextView(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setFiltersChildMouseEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    measuring_.setDocumentMargin(0);
    measuring_.setUndoRedoEnabled(false);
    resetMeasuring();
    autoscrollTimer_.setInterval(100);
    connect(&autoscrollTimer_, &QTimer::timeout, this, [this] {
        autoscrollTimer_.setInterval(50);
        // Holding still outside the list keeps scrolling and extending.
        if (dragging_)
            dragTo(lastDragScene_);
    });
}

ParagraphTextView::~ParagraphTextView() {
    if (selection_)
        selection_->detach(this);
}

QTextDocument* ParagraphTextView::document() const {
    if (!edit_)
        return nullptr;
    auto* quickDocument = edit_->property("textDocument").value<QQuickTextDocument*>();
    return quickDocument ? quickDocument->textDocument() : nullptr;
}

// ---- Properties ----

void ParagraphTextView::setTextEdit(QQuickItem* edit) {
    if (edit == edit_)
        return;
    if (edit_) {
        disconnect(edit_, nullptr, this, nullptr);
        edit_->removeEventFilter(this);
    }
    edit_ = edit;
    shown_.reset();
    if (edit_) {
        connect(edit_, SIGNAL(selectionStartChanged()), this, SLOT(editSelectionMoved()));
        connect(edit_, SIGNAL(selectionEndChanged()), this, SLOT(editSelectionMoved()));
        connect(edit_, SIGNAL(contentSizeChanged()), this, SLOT(layoutMoved()));
        edit_->installEventFilter(this);
        if (QTextDocument* shown = document())
            shown->setUndoRedoEnabled(false);
    }
    apply();
    emit textEditChanged();
}

void ParagraphTextView::setText(const AttributedParagraph& text) {
    if (text == text_)
        return;
    const bool sameCharacters = text.text == text_.text;
    text_ = text;
    if (!sameCharacters)
        resetMeasuring();
    apply();
    emit textChanged();
}

void ParagraphTextView::setAnimated(bool animated) {
    if (animated == animated_)
        return;
    animated_ = animated;
    emit animatedChanged();
}

void ParagraphTextView::setReduceMotion(bool reduce) {
    if (reduce == reduceMotion_)
        return;
    reduceMotion_ = reduce;
    emit reduceMotionChanged();
}

void ParagraphTextView::setSentences(const QVariant& sentences) {
    auto next = sentences.value<std::vector<ParagraphWords::Sentence>>();
    if (next == sentences_)
        return;
    sentences_ = std::move(next);
    emit sentencesChanged();
}

void ParagraphTextView::setParagraph(int paragraph) {
    if (paragraph == paragraph_)
        return;
    paragraph_ = paragraph;
    apply();
    emit paragraphChanged();
}

void ParagraphTextView::setSelection(ReaderSelection* selection) {
    if (selection == selection_)
        return;
    if (selection_)
        selection_->detach(this);
    selection_ = selection;
    apply();
    emit selectionChanged();
}

void ParagraphTextView::setHugsText(bool hugs) {
    if (hugs == hugsText_)
        return;
    hugsText_ = hugs;
    measured_.reset();
    remeasure();
    emit hugsTextChanged();
}

void ParagraphTextView::setTextSize(double size) {
    if (size == textSize_)
        return;
    textSize_ = size;
    // The font and the line spacing change, not the text: show it again in full.
    shown_.reset();
    resetMeasuring();
    emit textSizeChanged();
    apply();
}

void ParagraphTextView::setAvailableWidth(double width) {
    if (width == availableWidth_)
        return;
    availableWidth_ = width;
    remeasure();
    emit availableWidthChanged();
}

// ---- Showing a text ----

void ParagraphTextView::componentComplete() {
    QQuickPaintedItem::componentComplete();
    apply();
}

void ParagraphTextView::apply() {
    if (!isComponentComplete() || !edit_)
        return;
    show(text_, animated_ && !reduceMotion_);
    if (selection_)
        selection_->attach(this);
}

void ParagraphTextView::applyLineSpacing(QTextDocument& document) const {
    QTextCursor cursor(&document);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(Lines::forTextSize(textSize_).spacing, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(format);
}

void ParagraphTextView::show(const AttributedParagraph& text, bool animated) {
    QTextDocument* shown = document();
    if (!shown || (shown_ && *shown_ == text))
        return;
    const bool sameCharacters = shown_ && shown_->text == text.text;
    shown_ = text;
    showingSelection_ = true;
    if (animated && window())
        emit fade();
    if (!sameCharacters) {
        // Plain text: the TextEdit never reads it as markup.
        edit_->setProperty("text", text.text);
        applyLineSpacing(*shown);
    }
    // Only the colours: the characters' layout and the selection stay.
    QTextCursor cursor(shown);
    cursor.beginEditBlock();
    for (const ParagraphFormat& format : text.formats) {
        cursor.setPosition(format.start);
        cursor.setPosition(format.start + format.length, QTextCursor::KeepAnchor);
        QTextCharFormat look;
        if (format.foreground.isValid())
            look.setForeground(format.foreground);
        cursor.setCharFormat(look);
    }
    cursor.endEditBlock();
    showingSelection_ = false;
    polish();
}

// ---- Measuring ----

void ParagraphTextView::resetMeasuring() {
    measuring_.setDefaultFont(font());
    measuring_.setPlainText(text_.text);
    applyLineSpacing(measuring_);
    measured_.reset();
    remeasure();
}

QSizeF ParagraphTextView::measure(double proposedWidth) {
    if (measured_ && measured_->proposed == proposedWidth)
        return {measured_->width, measured_->height};
    const bool unbounded = !std::isfinite(proposedWidth);
    measuring_.setTextWidth(unbounded ? -1 : proposedWidth);
    ++measuringLayouts_;
    const double usedWidth = measuring_.idealWidth();
    const double usedHeight = measuring_.size().height();
    const double width = usedWidth < proposedWidth && (hugsText_ || unbounded) ? std::ceil(usedWidth) : proposedWidth;
    const double height = usedHeight + Lines::forTextSize(textSize_).extra;
    measured_ = Measured{proposedWidth, width, height};
    return {width, height};
}

void ParagraphTextView::remeasure() {
    const QSizeF size = measure(availableWidth_ > 0 ? availableWidth_ : std::numeric_limits<double>::infinity());
    if (size.width() == measuredWidth_ && size.height() == measuredHeight_)
        return;
    measuredWidth_ = size.width();
    measuredHeight_ = size.height();
    emit measuredChanged();
}

// ---- Marks ----

void ParagraphTextView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    polish();
}

void ParagraphTextView::updatePolish() {
    marks_.clear();
    QTextDocument* shown = document();
    if (shown && shown_) {
        QAbstractTextDocumentLayout* layout = shown->documentLayout();
        for (const ParagraphFormat& format : shown_->formats) {
            if (!format.mark.isValid())
                continue;
            const int from = format.start;
            const int to = format.start + format.length;
            for (QTextBlock block = shown->findBlock(from); block.isValid() && block.position() < to;
                 block = block.next()) {
                const QRectF frame = layout->blockBoundingRect(block);
                const QTextLayout* lines = block.layout();
                for (int index = 0; index < lines->lineCount(); ++index) {
                    const QTextLine line = lines->lineAt(index);
                    const int lineStart = block.position() + line.textStart();
                    const int lineEnd = lineStart + line.textLength();
                    const int start = std::max(from, lineStart);
                    const int end = std::min(to, lineEnd);
                    if (start >= end)
                        continue;
                    // One flat rectangle per line, over the line's own height, not the spacing below it.
                    const double left = line.cursorToX(start - block.position());
                    const double right = line.cursorToX(end - block.position());
                    marks_.push_back({QRectF(frame.x() + std::min(left, right), frame.y() + line.y(),
                                             std::abs(right - left), line.height()),
                                      format.mark});
                }
            }
        }
    }
    update();
}

void ParagraphTextView::paint(QPainter* painter) {
    for (const Mark& mark : marks_)
        painter->fillRect(mark.rect, mark.color);
}

QVariantList ParagraphTextView::markRects() const {
    QVariantList rects;
    for (const Mark& mark : marks_)
        rects.push_back(QVariantMap{{"rect", mark.rect}, {"color", mark.color}});
    return rects;
}

// ---- What the selection uses ----

int ParagraphTextView::length() const {
    return edit_ ? edit_->property("length").toInt() : 0;
}

ReaderSelection::Range ParagraphTextView::selectedRange() const {
    if (!edit_)
        return {};
    const int start = edit_->property("selectionStart").toInt();
    const int end = edit_->property("selectionEnd").toInt();
    return {start, end - start};
}

void ParagraphTextView::showSelection(ReaderSelection::Range range) {
    if (!edit_)
        return;
    showingSelection_ = true;
    QMetaObject::invokeMethod(edit_, "select", Q_ARG(int, range.location), Q_ARG(int, range.location + range.length));
    showingSelection_ = false;
}

QRectF ParagraphTextView::sceneFrame() const {
    return edit_ ? edit_->mapRectToScene(QRectF(0, 0, edit_->width(), edit_->height())) : QRectF();
}

int ParagraphTextView::offsetAt(QPointF point) const {
    if (!edit_)
        return 0;
    const double x = std::clamp(point.x(), 0.0, edit_->width());
    const double y = std::clamp(point.y(), 0.0, edit_->height());
    int offset = 0;
    QMetaObject::invokeMethod(edit_, "positionAt", Q_RETURN_ARG(int, offset), Q_ARG(qreal, x), Q_ARG(qreal, y));
    return offset;
}

std::optional<UUID> ParagraphTextView::sentenceAt(QPointF point) const {
    QTextDocument* shown = document();
    if (sentences_.empty() || !shown)
        return std::nullopt;
    QAbstractTextDocumentLayout* layout = shown->documentLayout();
    const double spacing = Lines::forTextSize(textSize_).spacing;
    for (QTextBlock block = shown->begin(); block.isValid(); block = block.next()) {
        const QRectF frame = layout->blockBoundingRect(block);
        const QTextLayout* lines = block.layout();
        for (int index = 0; index < lines->lineCount(); ++index) {
            const QTextLine line = lines->lineAt(index);
            const bool isLast = !block.next().isValid() && index == lines->lineCount() - 1;
            const double top = frame.y() + line.y();
            const double bottom = top + line.height() + (isLast ? 0 : spacing);
            if (point.y() < top || point.y() > bottom)
                continue;
            const double left = frame.x() + line.x();
            if (point.x() < left || point.x() > left + line.naturalTextWidth())
                return std::nullopt;
            const int character =
                block.position() + line.xToCursor(point.x() - frame.x(), QTextLine::CursorOnCharacter);
            for (const ParagraphWords::Sentence& sentence : sentences_)
                if (sentence.location <= character && character < sentence.location + sentence.length)
                    return sentence.id;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// ---- The keys ----

bool ParagraphTextView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
            emit focusedByKeys();
    }
    return QQuickPaintedItem::eventFilter(watched, event);
}

// ---- The mouse ----

bool ParagraphTextView::childMouseEventFilter(QQuickItem* item, QEvent* event) {
    if (item != edit_)
        return false;
    if (event->type() == QEvent::MouseButtonDblClick) {
        // The second click of a double click: the TextEdit selects the word, and nothing plays.
        cancelPendingSeek();
        if (tracking_)
            ungrabMouse();
        finishTracking();
        return false;
    }
    if (event->type() != QEvent::MouseButtonPress)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || !press(mouse))
        return false;
    grabMouse();
    mouse->accept();
    return true;
}

void ParagraphTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && press(event))
        event->accept();
    else
        event->ignore();
}

bool ParagraphTextView::press(QMouseEvent* event) {
    cancelPendingSeek();
    const int clicks = clickCount(*event);
    if (!selection_ || !window() || !edit_ || clicks != 1)
        return false;
    wasEmpty_ = selection_->isEmpty();
    extending_ = (event->modifiers() & Qt::ShiftModifier) && selection_->hasAnchor();
    edit_->forceActiveFocus(Qt::MouseFocusReason);
    pressScene_ = event->scenePosition();
    pressLocal_ = edit_->mapFromScene(pressScene_);
    const ReaderSelection::Point point{paragraph_, offsetAt(pressLocal_)};
    if (!extending_)
        selection_->setAnchor(point);
    selection_->setFocus(point);
    selection_->refresh();
    tracking_ = true;
    dragging_ = false;
    flickable_ = enclosingFlickable(this);
    autoscrollTimer_.setInterval(100);
    autoscrollTimer_.start();
    return true;
}

void ParagraphTextView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Delivered here while this view holds the press: handed to the TextEdit, which selects the word.
    cancelPendingSeek();
    finishTracking();
    if (!edit_) {
        event->ignore();
        return;
    }
    ungrabMouse();
    QMouseEvent forwarded(event->type(), edit_->mapFromScene(event->scenePosition()), event->scenePosition(),
                          event->globalPosition(), event->button(), event->buttons(), event->modifiers(),
                          event->pointingDevice());
    QCoreApplication::sendEvent(edit_, &forwarded);
    event->setAccepted(forwarded.isAccepted());
}

void ParagraphTextView::mouseMoveEvent(QMouseEvent* event) {
    if (!tracking_)
        return;
    const QPointF scene = event->scenePosition();
    if (!dragging_ && QLineF(scene, pressScene_).length() <= dragThreshold)
        return;
    dragging_ = true;
    lastDragScene_ = scene;
    dragTo(scene);
}

void ParagraphTextView::dragTo(QPointF scenePosition) {
    if (!selection_)
        return;
    autoscroll(scenePosition);
    const std::optional<ReaderSelection::Point> point = selection_->pointAt(scenePosition, window());
    if (!point)
        return;
    if (!selection_->hasAnchor())
        selection_->setAnchor(point);
    selection_->setFocus(point);
    selection_->refresh();
}

void ParagraphTextView::autoscroll(QPointF scenePosition) {
    if (!flickable_)
        return;
    const QPointF inside = flickable_->mapFromScene(scenePosition);
    double by = 0;
    if (inside.y() < 0)
        by = inside.y();
    else if (inside.y() > flickable_->height())
        by = inside.y() - flickable_->height();
    if (by == 0)
        return;
    const double origin = flickable_->property("originY").toDouble();
    const double contentHeight = flickable_->property("contentHeight").toDouble();
    const double top = flickable_->property("contentY").toDouble();
    const double last = origin + std::max(0.0, contentHeight - flickable_->height());
    flickable_->setProperty("contentY", std::clamp(top + by, origin, last));
}

void ParagraphTextView::mouseReleaseEvent(QMouseEvent* event) {
    if (!tracking_)
        return;
    const bool dragged = dragging_;
    finishTracking();
    ungrabMouse();
    // A drag, a click that collapsed a selection or a Shift-click only changed the selection.
    if (dragged || !wasEmpty_ || extending_)
        return;
    const std::optional<UUID> sentence = sentenceAt(pressLocal_);
    if (!sentence)
        return;
    const QString link = QString::fromLatin1(seekScheme) + QString::fromStdString(sentence->uuidString());
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    connect(timer, &QTimer::timeout, this, [this, timer, link] {
        if (pendingSeek() == timer)
            pendingSeek() = nullptr;
        timer->deleteLater();
        emit linkActivated(link);
    });
    pendingSeek() = timer;
    timer->start();
    event->accept();
}

void ParagraphTextView::mouseUngrabEvent() {
    finishTracking();
}

void ParagraphTextView::finishTracking() {
    tracking_ = false;
    dragging_ = false;
    autoscrollTimer_.stop();
}

// ---- The TextEdit's own selections ----

void ParagraphTextView::editSelectionMoved() {
    if (showingSelection_ || reportPending_)
        return;
    // Its start and end move one after the other: report them once, together.
    reportPending_ = true;
    QMetaObject::invokeMethod(this, &ParagraphTextView::reportSelection, Qt::QueuedConnection);
}

void ParagraphTextView::reportSelection() {
    reportPending_ = false;
    if (tracking_ || !selection_ || !edit_)
        return;
    const ReaderSelection::Range range = selectedRange();
    // Already the selection's own part: nothing new from the view.
    if (range == selection_->rangeIn(paragraph_, length()))
        return;
    selection_->viewSelected(paragraph_, range);
}

} // namespace corvanel
