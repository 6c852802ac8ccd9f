#include "Corvanel/Sidebar/InitialListFocus.h"

#include <QQuickWindow>
#include <QTimer>

namespace corvanel {

InitialListFocus::InitialListFocus(QQuickItem* parent) : QQuickItem(parent) {}

void InitialListFocus::setList(QQuickItem* list) {
    if (list == list_)
        return;
    list_ = list;
    emit listChanged();
}

bool InitialListFocus::isEditableText(const QQuickItem* item) {
    if (!item)
        return false;
    // TextInput and TextEdit (and the controls built on them) say through their readOnly property whether
    // they take typing; a control that only holds focus has no such property.
    if (!item->inherits("QQuickTextInput") && !item->inherits("QQuickTextEdit"))
        return false;
    return !item->property("readOnly").toBool();
}

void InitialListFocus::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change != ItemSceneChange || hasStarted_ || !value.window)
        return;
    hasStarted_ = true;
    schedule(0);
}

void InitialListFocus::schedule(int attempt) {
    // Held weakly: a window closed meanwhile takes the item and its remaining attempts with it.
    QPointer<InitialListFocus> self(this);
    QTimer::singleShot(attempt == 0 ? 0 : interval, this, [self, attempt] {
        if (self)
            self->attempt(attempt);
    });
}

void InitialListFocus::attempt(int attempt) {
    attempts_ = attempt + 1;
    QQuickWindow* shown = window();
    if (!shown || !list_ || isEditableText(shown->activeFocusItem())) {
        finish();
        return;
    }
    // What of the list lies inside the window: a list pushed out of view or squeezed to nothing has not
    // been laid out yet.
    const QRectF onScreen = list_->mapRectToScene(list_->boundingRect()).intersected(
        QRectF(QPointF(0, 0), QSizeF(shown->width(), shown->height())));
    if (list_->isVisible() && onScreen.width() > 1) {
        list_->forceActiveFocus(Qt::OtherFocusReason);
        finish();
        return;
    }
    if (attempt < lastAttempt) {
        emit attemptsChanged();
        schedule(attempt + 1);
        return;
    }
    finish();
}

void InitialListFocus::finish() {
    isDone_ = true;
    emit attemptsChanged();
}

} // namespace corvanel
