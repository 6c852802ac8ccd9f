#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace corvanel {

// Gives the sidebar's list keyboard focus once, when the window first shows it, so that the arrow keys
// walk the meetings at once. It leaves the focus alone where the user is already typing (an editable text
// field holds it), and waits for a list that is laid out late: attempt 0 at once, then one every 0.1 s up
// to attempt 20, while the list is invisible or no wider than 1 point; then it gives up.
//
// Main thread. The attempts start only the first time the item lands in a window.
class InitialListFocus : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The list to focus.
    Q_PROPERTY(QQuickItem* list READ list WRITE setList NOTIFY listChanged)
    // How many attempts have run, and whether they are over (focus given, or given up).
    Q_PROPERTY(int attempts READ attempts NOTIFY attemptsChanged)
    Q_PROPERTY(bool isDone READ isDone NOTIFY attemptsChanged)

public:
    static constexpr int lastAttempt = 20;
    static constexpr int interval = 100; // milliseconds between attempts

    explicit InitialListFocus(QQuickItem* parent = nullptr);

    QQuickItem* list() const { return list_; }
    void setList(QQuickItem* list);
    int attempts() const { return attempts_; }
    bool isDone() const { return isDone_; }

    // Whether the item holding a window's focus is one the user types into.
    static bool isEditableText(const QQuickItem* item);

signals:
    void listChanged();
    void attemptsChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void schedule(int attempt);
    void attempt(int attempt);
    void finish();

    QPointer<QQuickItem> list_;
    bool hasStarted_ = false;
    bool isDone_ = false;
    int attempts_ = 0;
};

} // namespace corvanel
