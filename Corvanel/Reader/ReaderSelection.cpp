/*
 * Keeps one text selection across many paragraph views as two points, anchor and focus, and gives
 * each attached view its part of it. The selection lives here and not in the views, so a view that
 * goes and comes back is given its part again when it attaches. The point setters only store and
 * signal; `refresh` is what brings the views in line. The code also follows the window's focus
 * item, to hold the focus when a view disappears, to drop the selection when another control takes
 * over, and to choose the paragraph where Tab stops. Focus repair and Tab stop run queued, after
 * the current changes have settled.
 */
#include "Corvanel/Reader/ReaderSelection.h"

#include "Corvanel/Library/FocusedEditing.h"
#include "Corvanel/Reader/ParagraphTextView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPalette>

#include <algorithm>

namespace corvanel {

ReaderSelection::ReaderSelection(QObject* parent) : QObject(parent) {
    // The Tab stop prefers the paragraph of the focus point, so a changed selection can move it.
    connect(this, &ReaderSelection::changed, this, &ReaderSelection::scheduleTabStop);
}

void ReaderSelection::setPresentation(std::shared_ptr<const TranscriptPresentation> presentation) {
    // A presentation with the same id, such as a rebuilt one, keeps the selection and its
    // paragraph numbers; two absent ones count as the same too.
    const bool same = presentation && presentation_ ? presentation->id == presentation_->id
                                                    : !presentation && !presentation_;
    presentation_ = std::move(presentation);
    if (!same) {
        // This is a paragraph number of the previous transcript and would name an unrelated
        // paragraph in the new one.
        lastHeldKeys_.reset();
        clear();
    }
}

// Does not touch the views: set both points, then call refresh(), so that no view draws a
// half-changed selection. Listeners of `changed` can still see the new anchor beside the old
// focus.
void ReaderSelection::setAnchor(std::optional<Point> anchor) {
    if (anchor == anchor_)
        return;
    anchor_ = anchor;
    emit changed();
}

void ReaderSelection::setFocus(std::optional<Point> focus) {
    if (focus == focus_)
        return;
    focus_ = focus;
    emit changed();
}

void ReaderSelection::clear() {
    setAnchor(std::nullopt);
    setFocus(std::nullopt);
    refresh();
}

void ReaderSelection::setKeeper(QQuickItem* keeper) {
    if (keeper == keeper_)
        return;
    keeper_ = keeper;
    if (keeper_) {
        // The keeper may not be in a window yet; watch() ignores null, and windowChanged then
        // brings the window later. The unique connection prevents doubled calls if the same keeper
        // is set again.
        watch(keeper_->window());
        connect(keeper_, &QQuickItem::windowChanged, this, &ReaderSelection::watch, Qt::UniqueConnection);
    }
    emit keeperChanged();
}

// The view needs its paragraph and length before this call, since its part is worked out from
// them. Attaching a view twice lists it once but still brings its shown range up to date.
void ReaderSelection::attach(ParagraphTextView* view) {
    prune();
    if (std::find(views_.begin(), views_.end(), view) == views_.end())
        views_.emplace_back(view);
    watch(view->window());
    const Range part = rangeIn(view->paragraph(), view->length());
    if (view->selectedRange() != part)
        view->showSelection(part);
    scheduleTabStop();
}

// Compares addresses and calls nothing on the view, which may be in the middle of its destruction;
// the Tab stop is worked out later for the same reason.
void ReaderSelection::detach(ParagraphTextView* view) {
    views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
    scheduleTabStop();
}

// A QPointer turns null when its view is destroyed. The loops in refresh, keepFocus and
// updateTabStop use the views without a null test and so need this first.
void ReaderSelection::prune() {
    views_.erase(std::remove_if(views_.begin(), views_.end(), [](const auto& view) { return view.isNull(); }),
                 views_.end());
}

// The points may be in either order. With one at paragraph 2, offset 10 and the other at paragraph
// 4, offset 3, a paragraph 2 of length 25 gets {10, 15}, a paragraph 3 of length 40 gets {0, 40}
// and paragraph 4 gets {0, 3}. Offsets past the view's length are cut to it.
ReaderSelection::Range ReaderSelection::rangeIn(int paragraph, int length) const {
    if (!anchor_ || !focus_)
        return {};
    const Point start = std::min(*anchor_, *focus_);
    const Point end = std::max(*anchor_, *focus_);
    if (paragraph < start.paragraph || paragraph > end.paragraph)
        return {};
    const int upper = paragraph == end.paragraph ? std::min(length, end.offset) : length;
    const int lower = paragraph == start.paragraph ? std::min(length, start.offset) : 0;
    return {lower, std::max(0, upper - lower)};
}

void ReaderSelection::refresh() {
    prune();
    for (const QPointer<ParagraphTextView>& view : views_) {
        const Range part = rangeIn(view->paragraph(), view->length());
        // A view that already shows its part is left alone, so one that has just reported its
        // range through viewSelected is not told the same range again.
        if (view->selectedRange() != part)
            view->showSelection(part);
    }
}

void ReaderSelection::viewSelected(int paragraph, Range range) {
    // A range made in one view replaces the whole selection: {5, 7} in paragraph 3 becomes the
    // points (3, 5) and (3, 12), and refresh() then clears the parts shown elsewhere.
    if (range.length >= 1) {
        setAnchor(Point{paragraph, range.location});
        setFocus(Point{paragraph, range.location + range.length});
        refresh();
        return;
    }
    // A view collapsing its own range leaves a selection that reaches into other paragraphs alone.
    if (anchor_ && focus_ && anchor_->paragraph == paragraph && focus_->paragraph == paragraph)
        clear();
}

std::optional<ReaderSelection::Point> ReaderSelection::pointAt(QPointF sceneLocation, QQuickWindow* window) const {
    std::vector<Place> places;
    for (const QPointer<ParagraphTextView>& view : views_) {
        // Scene coordinates have meaning within one window only, so views in other windows are
        // left out.
        if (!view || !window || view->window() != window)
            continue;
        ParagraphTextView* shown = view.data();
        // The function holds a bare pointer to the view; that works because the places are used up
        // before this call returns.
        places.push_back({shown->paragraph(), shown->sceneFrame(), shown->length(),
                          [shown](QPointF point) { return shown->offsetAt(point); }});
    }
    return pointAmong(places, sceneLocation);
}

std::optional<ReaderSelection::Point> ReaderSelection::pointAmong(const std::vector<Place>& places, QPointF location) {
    if (places.empty())
        return std::nullopt;
    for (const Place& place : places) {
        // The height alone picks the paragraph. The point is then clamped into the frame: with a
        // left edge of 100 and a width of 300, x = 40 becomes 0 and x = 450 becomes 300.
        if (location.y() >= place.frame.top() && location.y() <= place.frame.bottom()) {
            const QPointF inside(std::clamp(location.x() - place.frame.left(), 0.0, place.frame.width()),
                                 std::clamp(location.y() - place.frame.top(), 0.0, place.frame.height()));
            return Point{place.paragraph, place.offsetAt(inside)};
        }
    }
    // In the gap below a paragraph the selection runs to its end; above every paragraph shown, to the
    // start of the topmost. The horizontal position never picks the paragraph.
    const Place* nearestAbove = nullptr;
    // Picks the lowest frame that ends above the point. With frames at 0–50 and 60–100, y = 55
    // gives the end of the first and y = 200 the end of the second, while y = -5 finds none and
    // goes on to the topmost.
    for (const Place& place : places)
        if (place.frame.bottom() < location.y() && (!nearestAbove || place.frame.bottom() > nearestAbove->frame.bottom()))
            nearestAbove = &place;
    if (nearestAbove)
        return Point{nearestAbove->paragraph, nearestAbove->length};
    const Place* topmost = &*std::min_element(places.begin(), places.end(), [](const Place& a, const Place& b) {
        return a.frame.top() < b.frame.top();
    });
    return Point{topmost->paragraph, 0};
}

std::optional<QString> ReaderSelection::selectedText() const {
    // The dereferences below rely on isEmpty() being true whenever a point is missing.
    if (isEmpty() || !presentation_)
        return std::nullopt;
    const Point start = std::min(*anchor_, *focus_);
    const Point end = std::max(*anchor_, *focus_);
    const auto count = static_cast<int>(presentation_->paragraphs.size());
    // The points are plain numbers and may not fit the presentation now held; in that case there
    // is no text rather than a partial one.
    if (start.paragraph < 0 || start.paragraph >= count || end.paragraph < 0 || end.paragraph >= count)
        return std::nullopt;
    if (start.paragraph == end.paragraph) {
        const QString text =
            QString::fromStdString(presentation_->paragraphs[static_cast<std::size_t>(start.paragraph)].text());
        const int from = std::clamp(start.offset, 0, static_cast<int>(text.size()));
        // The lower bound is `from`, so the length cannot become negative. In a text of 20 units,
        // offsets 15 and 30 give the last 5.
        const int to = std::clamp(end.offset, from, static_cast<int>(text.size()));
        return text.mid(from, to - from);
    }
    return QString::fromStdString(presentation_->plainText(start.paragraph, start.offset, end.paragraph, end.offset));
}

// Without selected text the clipboard keeps what it had, and false lets the caller know.
bool ReaderSelection::copy() const {
    std::optional<QString> text = selectedText();
    if (!text)
        return false;
    QGuiApplication::clipboard()->setText(*text);
    return true;
}

void ReaderSelection::selectAll() {
    if (!presentation_ || presentation_->paragraphs.empty())
        return;
    const auto last = static_cast<int>(presentation_->paragraphs.size()) - 1;
    setAnchor(Point{0, 0});
    // Offsets count QString units, so the text is converted before it is measured: "é" is two
    // bytes in UTF-8 but one unit here. The text comes from the presentation because the last
    // paragraph may have no view.
    setFocus(Point{last, static_cast<int>(QString::fromStdString(presentation_->paragraphs.back().text()).size())});
    refresh();
}

QColor ReaderSelection::highlightColor() const {
    return QGuiApplication::palette().color(emphasized_ ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
}

QColor ReaderSelection::highlightedTextColor() const {
    return QGuiApplication::palette().color(emphasized_ ? QPalette::Active : QPalette::Inactive,
                                            QPalette::HighlightedText);
}

// ---- Focus ----

void ReaderSelection::watch(QQuickWindow* window) {
    // A null window is ignored, so an item that leaves its window does not end the watch on the
    // one already followed.
    if (!window || window == window_)
        return;
    if (window_)
        disconnect(window_, nullptr, this, nullptr);
    window_ = window;
    connect(window_, &QQuickWindow::activeFocusItemChanged, this, &ReaderSelection::focusMoved);
    connect(window_, &QWindow::activeChanged, this, &ReaderSelection::updateEmphasis);
    updateEmphasis();
}

bool ReaderSelection::isParagraphView(const QQuickItem* item) const {
    if (!item)
        return false;
    // The focus sits on the text edit inside a view, so that is what is compared, not the view
    // itself.
    return std::any_of(views_.begin(), views_.end(),
                       [item](const auto& view) { return view && view->textEdit() == item; });
}

bool ReaderSelection::holdsSelection(const QQuickItem* item) const {
    return item && (item == keeper_ || isParagraphView(item));
}

// The focus fell back to an item around the reader: nothing took it.
bool ReaderSelection::encloses(const QQuickItem* item) const {
    auto isAncestor = [item](const QQuickItem* of) {
        // The walk starts at the parent, so an item does not count as enclosing itself.
        for (const QQuickItem* parent = of ? of->parentItem() : nullptr; parent; parent = parent->parentItem())
            if (parent == item)
                return true;
        return false;
    };
    if (isAncestor(keeper_))
        return true;
    return std::any_of(views_.begin(), views_.end(), [&](const auto& view) { return view && isAncestor(view); });
}

void ReaderSelection::focusMoved() {
    updateEmphasis();
    // The Edit menu borrows the keys while it is used: its Copy is for this selection, which stays, and
    // the control the focus goes to after the menu decides what becomes of it.
    if (FocusedEditing::borrowsFocus(window_ ? window_->activeFocusItem() : nullptr))
        return;
    if (QQuickItem* focused = window_ ? window_->activeFocusItem() : nullptr)
        for (const QPointer<ParagraphTextView>& view : views_)
            if (view && view->textEdit() == focused)
                lastHeldKeys_ = view->paragraph();
    scheduleTabStop();
    const bool ours = window_ && holdsSelection(window_->activeFocusItem());
    if (focusWasOurs_ && !ours)
        // After the change has settled: a row that goes takes its focus with it first.
        QMetaObject::invokeMethod(this, &ReaderSelection::keepFocus, Qt::QueuedConnection);
    // The early return for the menu leaves this flag as it was, so focus that goes from a
    // paragraph to the menu and on to another control still counts as leaving.
    focusWasOurs_ = ours;
}

void ReaderSelection::keepFocus() {
    if (!window_)
        return;
    QQuickItem* focused = window_->activeFocusItem();
    // This runs queued, so the focus may have come back in the meantime and nothing is left to do.
    if (holdsSelection(focused))
        return;
    // Focus on nothing, on the window's root or on an item around the reader means that nobody
    // claimed it, and the reader takes it back. On any other item it was taken on purpose, and the
    // selection is cleared below.
    if (!focused || focused == window_->contentItem() || encloses(focused)) {
        prune();
        // Takes the first attached view in this window that has a text edit; the keeper serves
        // when there is none, and the selection stays in both cases.
        for (const QPointer<ParagraphTextView>& view : views_) {
            if (view->window() == window_ && view->textEdit()) {
                view->textEdit()->forceActiveFocus();
                return;
            }
        }
        if (keeper_)
            keeper_->forceActiveFocus();
        return;
    }
    clear();
}

void ReaderSelection::updateEmphasis() {
    // The keeper does not count here: while it has the focus the selection is kept but drawn in
    // the inactive colours.
    const bool emphasized = window_ && window_->isActive() && isParagraphView(window_->activeFocusItem());
    if (emphasized == emphasized_)
        return;
    emphasized_ = emphasized;
    emit emphasizedChanged();
}

// ---- The Tab stop ----

void ReaderSelection::setFirstShown(int paragraph) {
    if (paragraph == firstShown_)
        return;
    firstShown_ = paragraph;
    emit firstShownChanged();
    scheduleTabStop();
}

// The choices go from strongest to weakest. With views for 3, 4 and 5, the focus point in 9 and
// the keys last held by 4, the stop is 4; had none held them, it would be firstShown. The focus
// point and the last holder count only if their paragraph has a view, firstShown needs none, and
// -1 means there is no stop.
int ReaderSelection::tabStop(std::optional<int> holdingKeys, std::optional<Point> focus, std::optional<int> lastHeldKeys,
                             const std::vector<int>& withViews, int firstShown) {
    if (holdingKeys)
        return *holdingKeys;
    auto hasView = [&](int paragraph) {
        return std::find(withViews.begin(), withViews.end(), paragraph) != withViews.end();
    };
    if (focus && hasView(focus->paragraph))
        return focus->paragraph;
    if (lastHeldKeys && hasView(*lastHeldKeys))
        return *lastHeldKeys;
    if (firstShown >= 0)
        return firstShown;
    return withViews.empty() ? -1 : *std::min_element(withViews.begin(), withViews.end());
}

void ReaderSelection::scheduleTabStop() {
    // Views come and go in bursts while the list lays out (and leave while they are destroyed): the stop
    // is worked out once they have settled.
    if (tabStopPending_)
        return;
    // Set before queueing, so that a burst of calls leads to a single update.
    tabStopPending_ = true;
    QMetaObject::invokeMethod(this, &ReaderSelection::updateTabStop, Qt::QueuedConnection);
}

void ReaderSelection::updateTabStop() {
    // Cleared first, so that a change set off by the signal below can schedule another update.
    tabStopPending_ = false;
    prune();
    std::vector<int> withViews;
    std::optional<int> holdingKeys;
    const QQuickItem* focused = window_ ? window_->activeFocusItem() : nullptr;
    for (const QPointer<ParagraphTextView>& view : views_) {
        withViews.push_back(view->paragraph());
        if (focused && view->textEdit() == focused)
            holdingKeys = view->paragraph();
    }
    const int stop = tabStop(holdingKeys, focus_, lastHeldKeys_, withViews, firstShown_);
    // Signals only a real move, so bindings on the Tab stop stay quiet while views come and go
    // around it.
    if (stop == tabParagraph_)
        return;
    tabParagraph_ = stop;
    emit tabParagraphChanged();
}

} // namespace corvanel
