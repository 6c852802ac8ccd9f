#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include "Corvanel/Playback/PlaybackController.h"

class QQuickWindow;

namespace corvanel {

// The meeting page's playback keys: the right arrow skips 5 seconds ahead, the left arrow 5 seconds back
// (both asking the reader to show the new position), the space bar plays or pauses. An invisible item the
// page places in its background; while it is in a window it filters that window's key presses and takes
// only the keys meant for it: plain keys (Shift, Ctrl, Alt or Meta held leaves a key alone; the keypad
// flag that arrow keys may carry does not count), a loaded file, and a focused item that does not want
// keys itself (`focusTakesKeys`).
//
// Main thread only.
class PlaybackKeyMonitor : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(corvanel::PlaybackController* playback READ playback WRITE setPlayback NOTIFY playbackChanged)

public:
    explicit PlaybackKeyMonitor(QQuickItem* parent = nullptr);
    ~PlaybackKeyMonitor() override;

    PlaybackController* playback() const { return playback_; }
    void setPlayback(PlaybackController* playback);

    // Whether the key was used: the event came to this item's window and is one of the three keys,
    // wanted as above.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers, QQuickWindow* window);

    // Whether the window's focused item takes key presses itself: editable text does, read-only text does
    // not; text fields, buttons, combo boxes and tab bars do; with full keyboard access (Tab reaches every
    // control) any other item does too, except list and table views (and what inside them has the focus)
    // and the window's own content item.
    // No focused item takes nothing.
    static bool focusTakesKeys(QQuickWindow* window, bool fullKeyboardAccess);
    // Whether Tab moves between all controls, the desktop's setting.
    static bool fullKeyboardAccess();

signals:
    void playbackChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QQuickWindow* window);

    QPointer<PlaybackController> playback_;
    QPointer<QQuickWindow> watched_;
};

} // namespace corvanel
