#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

namespace corvanel {

// Whether the window that holds this item can be seen: shown, exposed and not minimised. Qt tells of no
// occlusion, so on X11 a window that other windows cover completely still counts as visible; a
// compositor that stops exposing hidden windows makes them count as not visible.
//
// Each time the item moves into a window (or out of one) it follows the new window and reports at once
// (false without one); then it reports each change. Main thread.
class WindowOnScreen : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isOnScreen READ isOnScreen NOTIFY isOnScreenChanged)

public:
    explicit WindowOnScreen(QQuickItem* parent = nullptr);

    bool isOnScreen() const noexcept { return isOnScreen_; }
    static bool isWindowOnScreen(const QWindow* window);

signals:
    void isOnScreenChanged();
    // On moving into or out of a window, and on every change after that.
    void change(bool visible);

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(QWindow* window);
    void report(bool always);

    QPointer<QWindow> window_;
    bool isOnScreen_ = false;
};

} // namespace corvanel
