#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace corvanel {

// What the Edit menu's Undo, Redo, Cut, Copy, Paste and Select All can do for the control that has the
// keyboard focus in a window, and doing it. A menu opened from the keyboard or the pointer takes the focus
// itself: the control that had it before stays the one the items act on, and has the focus back when the
// menu leaves it nowhere. Main thread.
class FocusedEditing : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY changed)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY changed)
    Q_PROPERTY(bool canCut READ canCut NOTIFY changed)
    Q_PROPERTY(bool canCopy READ canCopy NOTIFY changed)
    Q_PROPERTY(bool canPaste READ canPaste NOTIFY changed)
    Q_PROPERTY(bool canSelectAll READ canSelectAll NOTIFY changed)

public:
    struct State {
        bool undo = false;
        bool redo = false;
        bool cut = false;
        bool copy = false;
        bool paste = false;
        bool selectAll = false;
        bool operator==(const State&) const = default;
    };

    explicit FocusedEditing(QObject* parent = nullptr);

    QQuickWindow* window() const { return window_; }
    void setWindow(QQuickWindow* window);

    bool canUndo() const { return state_.undo; }
    bool canRedo() const { return state_.redo; }
    bool canCut() const { return state_.cut; }
    bool canCopy() const { return state_.copy; }
    bool canPaste() const { return state_.paste; }
    bool canSelectAll() const { return state_.selectAll; }

    // For a menu item's id ("undo", "redo", "cut", "copy", "paste", "selectAll"): whether it can act now.
    Q_INVOKABLE bool isEnabled(const QString& id) const;
    // Acts as the item's standard key would in the focused control, so a control with its own copy (the
    // reader's selection across paragraphs) does what it does for the key. Does nothing while disabled.
    Q_INVOKABLE void perform(const QString& id);

    static State stateOf(const QQuickItem* item);
    // Whether the item merely borrows the keys while it is used: a menu, the menu bar or another popup
    // without a text field. The control that had them before stays the one the items act on.
    static bool borrowsFocus(const QQuickItem* item);

signals:
    void windowChanged();
    void changed();

private slots:
    void scheduleRefresh();

private:
    void refresh();

    void follow();
    void watch(QObject* object, std::initializer_list<const char*> signalNames);

    QPointer<QQuickWindow> window_;
    QPointer<QQuickItem> item_;
    QMetaObject::Connection focusConnection_;
    QList<QMetaObject::Connection> itemConnections_;
    State state_;
    // A menu or popup holds the focus that `item_` had.
    bool borrowed_ = false;
    bool refreshPending_ = false;
};

} // namespace corvanel
