#pragma once

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "CorvanelCore/Transcript/TranscriptPresentation.h"
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#endif

namespace corvanel {

class ParagraphTextView;

// The one selection of a reader, across its paragraphs: its two ends as positions in the presentation's
// paragraphs, the paragraph views that exist now (a lazy list makes and drops rows while it scrolls), the
// part of the selection each of them shows, and the text that Copy writes. Rows register on every update
// and leave when they go; the selection holds them, and its keeper, weakly.
//
// When a paragraph view gives up the keyboard focus, the focus stays with the selection if it went to
// another paragraph view or to the keeper; when nothing took it (the focused row went away while
// scrolling), it is handed to another paragraph view or to the keeper, so Copy keeps working; when another
// control took it (a search field), the selection is cleared. A menu only borrows it. Main thread.
class ReaderSelection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The invisible focusable item that holds the focus for the selection when no paragraph view can.
    Q_PROPERTY(QQuickItem* keeper READ keeper WRITE setKeeper NOTIFY keeperChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY changed)
    Q_PROPERTY(bool hasAnchor READ hasAnchor NOTIFY changed)
    // While a paragraph view holds the focus of the active window, the selection shows in the palette's
    // active colours; otherwise (the keeper holds it, or the window is not active) in its inactive ones.
    Q_PROPERTY(bool emphasized READ emphasized NOTIFY emphasizedChanged)
    Q_PROPERTY(QColor highlightColor READ highlightColor NOTIFY emphasizedChanged)
    Q_PROPERTY(QColor highlightedTextColor READ highlightedTextColor NOTIFY emphasizedChanged)
    // The first paragraph on screen, as the reader's list tells it; -1 before it has told.
    Q_PROPERTY(int firstShown READ firstShown WRITE setFirstShown NOTIFY firstShownChanged)
    // The one paragraph whose text Tab stops at, so that the transcript is one stop in the Tab chain
    // however long it is (`tabStop`); -1 while no paragraph view exists.
    Q_PROPERTY(int tabParagraph READ tabParagraph NOTIFY tabParagraphChanged)

public:
    // A position: a paragraph's index in the presentation and a UTF-16 offset in its text.
    struct Point {
        int paragraph = 0;
        int offset = 0;

        bool operator==(const Point&) const = default;
        friend bool operator<(const Point& a, const Point& b) {
            return a.paragraph != b.paragraph ? a.paragraph < b.paragraph : a.offset < b.offset;
        }
    };

    struct Range {
        int location = 0;
        int length = 0;

        bool operator==(const Range&) const = default;
    };

    // A paragraph view as the pointer meets it: its paragraph, the frame of its text in the window, the
    // length of its text, and the offset under a point of that frame (in the frame's own coordinates).
    struct Place {
        int paragraph = 0;
        QRectF frame;
        int length = 0;
        std::function<int(QPointF)> offsetAt;
    };

    explicit ReaderSelection(QObject* parent = nullptr);

    const std::shared_ptr<const TranscriptPresentation>& presentation() const noexcept { return presentation_; }
    // Another presentation (every build has a new id) clears the selection; the same one keeps it.
    void setPresentation(std::shared_ptr<const TranscriptPresentation> presentation);

    const std::optional<Point>& anchor() const noexcept { return anchor_; }
    const std::optional<Point>& focus() const noexcept { return focus_; }
    // Without refreshing the views: the mouse sets both ends, then refreshes once.
    void setAnchor(std::optional<Point> anchor);
    void setFocus(std::optional<Point> focus);
    bool isEmpty() const { return !anchor_ || !focus_ || *anchor_ == *focus_; }
    bool hasAnchor() const { return anchor_.has_value(); }

    QQuickItem* keeper() const { return keeper_; }
    void setKeeper(QQuickItem* keeper);

    // Registers a view (again) and gives it its part.
    void attach(ParagraphTextView* view);
    void detach(ParagraphTextView* view);
    Range rangeIn(int paragraph, int length) const;
    // Gives every registered view its part, touching only the views whose part changed.
    void refresh();
    // A selection that a view made by its own means (a double or triple click, the keyboard).
    void viewSelected(int paragraph, Range range);
    // The position under a point of the window, across the registered views in it; none without one.
    std::optional<Point> pointAt(QPointF sceneLocation, QQuickWindow* window) const;
    static std::optional<Point> pointAmong(const std::vector<Place>& places, QPointF location);

    // What Copy writes: the characters themselves within one paragraph, timed lines across paragraphs.
    std::optional<QString> selectedText() const;
    Q_INVOKABLE QString text() const { return selectedText().value_or(QString()); }
    // Writes the selected text to the clipboard as plain text; false when there is none to write.
    Q_INVOKABLE bool copy() const;
    Q_INVOKABLE void selectAll();

    int firstShown() const noexcept { return firstShown_; }
    void setFirstShown(int paragraph);
    int tabParagraph() const noexcept { return tabParagraph_; }
    // Where Tab enters the transcript: the paragraph whose view holds the keys; else the selection's
    // moving end, then the paragraph that last held the keys, when a view of it exists (rows come and go
    // while the list scrolls); else the first paragraph on screen, or the first with a view.
    static int tabStop(std::optional<int> holdingKeys, std::optional<Point> focus, std::optional<int> lastHeldKeys,
                       const std::vector<int>& withViews, int firstShown);

    bool emphasized() const noexcept { return emphasized_; }
    QColor highlightColor() const;
    QColor highlightedTextColor() const;

signals:
    void changed();
    void keeperChanged();
    void emphasizedChanged();
    void firstShownChanged();
    void tabParagraphChanged();

private:
    void watch(QQuickWindow* window);
    void focusMoved();
    void keepFocus();
    bool isParagraphView(const QQuickItem* item) const;
    bool holdsSelection(const QQuickItem* item) const;
    bool encloses(const QQuickItem* item) const;
    void prune();
    void updateEmphasis();
    void clear();
    void scheduleTabStop();
    void updateTabStop();

    std::shared_ptr<const TranscriptPresentation> presentation_;
    std::optional<Point> anchor_;
    std::optional<Point> focus_;
    std::vector<QPointer<ParagraphTextView>> views_;
    QPointer<QQuickItem> keeper_;
    QPointer<QQuickWindow> window_;
    bool focusWasOurs_ = false;
    bool emphasized_ = false;
    int firstShown_ = -1;
    std::optional<int> lastHeldKeys_;
    int tabParagraph_ = -1;
    bool tabStopPending_ = false;
};

} // namespace corvanel
