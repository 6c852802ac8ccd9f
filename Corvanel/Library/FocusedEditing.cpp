#include "Corvanel/Library/FocusedEditing.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>

#include <optional>

namespace corvanel {

namespace {

bool isTextControl(const QQuickItem* item) {
    // Qt Quick's text classes are private: the meta-object names them, and controls derive from them.
    return item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

// The menu bar and the menus and other popups borrow the focus while they are used.
bool isInsideMenuOrPopup(const QQuickItem* item) {
    for (const QQuickItem* at = item; at; at = at->parentItem())
        if (at->inherits("QQuickPopupItem") || at->inherits("QQuickMenuBar"))
            return true;
    return false;
}

// The reader's selection across paragraphs, where the focused item or one around it shows a part of it.
QObject* readerSelection(const QQuickItem* item) {
    for (const QQuickItem* at = item; at; at = at->parentItem()) {
        const QVariant selection = at->property("selection");
        if (auto* object = selection.value<QObject*>(); object && object->property("isEmpty").isValid())
            return object;
    }
    return nullptr;
}

std::optional<QKeySequence::StandardKey> standardKey(const QString& id) {
    if (id == u"undo")
        return QKeySequence::Undo;
    if (id == u"redo")
        return QKeySequence::Redo;
    if (id == u"cut")
        return QKeySequence::Cut;
    if (id == u"copy")
        return QKeySequence::Copy;
    if (id == u"paste")
        return QKeySequence::Paste;
    if (id == u"selectAll")
        return QKeySequence::SelectAll;
    return std::nullopt;
}

} // namespace

FocusedEditing::FocusedEditing(QObject* parent) : QObject(parent) {}

void FocusedEditing::setWindow(QQuickWindow* window) {
    if (window_ == window)
        return;
    disconnect(focusConnection_);
    window_ = window;
    if (window_)
        focusConnection_ = connect(window_, &QQuickWindow::activeFocusItemChanged, this, &FocusedEditing::follow);
    emit windowChanged();
    follow();
}

FocusedEditing::State FocusedEditing::stateOf(const QQuickItem* item) {
    State state;
    if (!item)
        return state;
    if (isTextControl(item)) {
        const bool readOnly = item->property("readOnly").toBool();
        const bool selected = !item->property("selectedText").toString().isEmpty();
        // A password field lets nothing out.
        const QVariant echo = item->property("echoMode");
        const bool hidden = echo.isValid() && echo.toInt() != 0;
        state.undo = !readOnly && item->property("canUndo").toBool();
        state.redo = !readOnly && item->property("canRedo").toBool();
        state.cut = !readOnly && selected && !hidden;
        state.copy = selected && !hidden;
        state.paste = !readOnly && item->property("canPaste").toBool();
        state.selectAll = item->property("length").toInt() > 0;
    }
    if (QObject* selection = readerSelection(item)) {
        state.copy = state.copy || !selection->property("isEmpty").toBool();
        state.selectAll = true;
    }
    return state;
}

bool FocusedEditing::isEnabled(const QString& id) const {
    if (id == u"undo")
        return state_.undo;
    if (id == u"redo")
        return state_.redo;
    if (id == u"cut")
        return state_.cut;
    if (id == u"copy")
        return state_.copy;
    if (id == u"paste")
        return state_.paste;
    if (id == u"selectAll")
        return state_.selectAll;
    return false;
}

void FocusedEditing::perform(const QString& id) {
    const std::optional<QKeySequence::StandardKey> key = standardKey(id);
    if (!key || !item_ || !isEnabled(id))
        return;
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(*key);
    if (bindings.isEmpty() || bindings.first().isEmpty())
        return;
    const QKeyCombination combination = bindings.first()[0];
    // Sent to the control itself: the menu that chose the item may still hold the window's focus.
    QPointer<QQuickItem> item = item_;
    QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
    QCoreApplication::sendEvent(item, &press);
    if (item) {
        QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
        QCoreApplication::sendEvent(item, &release);
    }
    refresh();
}

bool FocusedEditing::borrowsFocus(const QQuickItem* item) {
    return item && isInsideMenuOrPopup(item) && !isTextControl(item);
}

void FocusedEditing::follow() {
    QQuickItem* focused = window_ ? window_->activeFocusItem() : nullptr;
    // A menu or another popup without a text field borrows the focus; the control behind it stays.
    if (borrowsFocus(focused)) {
        borrowed_ = true;
        return;
    }
    // A menu that closes leaves the focus nowhere: it goes back to the control it was borrowed from, so
    // typing goes on where it was after Paste.
    if (borrowed_) {
        borrowed_ = false;
        if (item_ && (!focused || focused == window_->contentItem())) {
            item_->forceActiveFocus(Qt::PopupFocusReason);
            return;
        }
    }
    if (focused == item_)
        return refresh();
    for (const QMetaObject::Connection& connection : itemConnections_)
        disconnect(connection);
    itemConnections_.clear();
    item_ = focused;
    if (item_) {
        watch(item_, {"canUndoChanged", "canRedoChanged", "selectedTextChanged", "canPasteChanged", "readOnlyChanged",
                      "lengthChanged", "textChanged", "echoModeChanged"});
        itemConnections_.push_back(connect(item_, &QObject::destroyed, this, &FocusedEditing::follow));
        if (QObject* selection = readerSelection(item_))
            watch(selection, {"changed"});
    }
    refresh();
}

void FocusedEditing::watch(QObject* object, std::initializer_list<const char*> signalNames) {
    const QMetaObject* meta = object->metaObject();
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("scheduleRefresh()"));
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal)
            continue;
        for (const char* name : signalNames)
            if (method.name() == name) {
                itemConnections_.push_back(connect(object, method, this, slot));
                break;
            }
    }
}

void FocusedEditing::scheduleRefresh() {
    // A text control tells of a change in the middle of making it, when its selection cannot be read yet:
    // the state is read once the change is done.
    if (refreshPending_)
        return;
    refreshPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            refreshPending_ = false;
            refresh();
        },
        Qt::QueuedConnection);
}

void FocusedEditing::refresh() {
    const State state = stateOf(item_);
    if (state == state_)
        return;
    state_ = state;
    emit changed();
}

} // namespace corvanel
