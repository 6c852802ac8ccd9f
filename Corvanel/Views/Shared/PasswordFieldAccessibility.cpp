#include "Corvanel/Views/Shared/PasswordFieldAccessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>

namespace corvanel {
namespace {

// The element of one field. Everything it shows is read from the field when asked, so that it follows the
// field's changes as Qt Quick's own element does. Its text is the field's displayed text: as many bullets
// as characters while the echo mode hides them.
class PasswordFieldElement final : public QAccessibleObject,
                                   public QAccessibleTextInterface,
                                   public QAccessibleActionInterface {
public:
    explicit PasswordFieldElement(QQuickItem* field) : QAccessibleObject(field), field_(field) {}

    QWindow* window() const override { return field_ ? field_->window() : nullptr; }

    // The nearest element above that counts the field among its children (items without an element of
    // their own are passed over), or the window at the top.
    QAccessibleInterface* parent() const override {
        if (!field_)
            return nullptr;
        QQuickWindow* window = field_->window();
        for (QQuickItem* above = field_->parentItem(); above; above = above->parentItem()) {
            if (window && above == window->contentItem())
                return QAccessible::queryAccessibleInterface(window);
            QAccessibleInterface* element = QAccessible::queryAccessibleInterface(above);
            if (element && element->indexOfChild(this) >= 0)
                return element;
        }
        return nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override {
        if (!field_)
            return {};
        switch (kind) {
        case QAccessible::Name:
            return field_->property("accessibleLabel").toString();
        case QAccessible::Description:
            return field_->property("placeholderText").toString();
        case QAccessible::Value:
            return shown();
        default:
            return {};
        }
    }
    // Assistive technologies type into the field as the keyboard does, never through its element.
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!field_ || !field_->window() || !field_->isVisible())
            return {};
        return {field_->mapToGlobal(QPointF(0, 0)).toPoint(), QSize(int(field_->width()), int(field_->height()))};
    }
    QAccessible::Role role() const override { return QAccessible::EditableText; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!field_)
            return state;
        const QWindow* window = field_->window();
        state.invisible = !window || !window->isVisible() || !field_->isVisible() || qFuzzyIsNull(field_->opacity());
        state.disabled = !field_->isEnabled();
        state.focusable = true;
        state.focused = field_->hasActiveFocus();
        const bool readOnly = field_->property("readOnly").toBool();
        state.readOnly = readOnly;
        state.editable = !readOnly;
        state.selectableText = true;
        // TextInput.Normal is 0; the other echo modes hide or withhold what is typed.
        state.passwordEdit = field_->property("echoMode").toInt() != 0;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // Text.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index == 0 && selectionCount() == 1) {
            *start = field_->property("selectionStart").toInt();
            *end = field_->property("selectionEnd").toInt();
        }
    }
    int selectionCount() const override {
        return field_ && field_->property("selectionStart").toInt() != field_->property("selectionEnd").toInt() ? 1 : 0;
    }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override {
        if (field_)
            QMetaObject::invokeMethod(field_, "deselect");
    }
    void setSelection(int, int start, int end) override {
        if (field_)
            QMetaObject::invokeMethod(field_, "select", Q_ARG(int, start), Q_ARG(int, end));
    }
    int cursorPosition() const override { return field_ ? field_->property("cursorPosition").toInt() : 0; }
    void setCursorPosition(int position) override {
        if (field_)
            field_->setProperty("cursorPosition", position);
    }
    QString text(int start, int end) const override { return shown().mid(start, end - start); }
    int characterCount() const override { return int(shown().size()); }
    QRect characterRect(int offset) const override {
        QRectF box;
        if (!field_ || !QMetaObject::invokeMethod(field_, "positionToRectangle", Q_RETURN_ARG(QRectF, box), Q_ARG(int, offset)))
            return {};
        return {field_->mapToGlobal(box.topLeft()).toPoint(), box.size().toSize()};
    }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

    // Actions: what Qt Quick offers for a text field.
    QStringList actionNames() const override { return {setFocusAction()}; }
    void doAction(const QString& name) override {
        if (field_ && name == setFocusAction())
            field_->forceActiveFocus(Qt::OtherFocusReason);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QString shown() const { return field_ ? field_->property("displayText").toString() : QString(); }

    QPointer<QQuickItem> field_;
};

// Consulted before Qt Quick's own factory for every object that gets an element. A field is known by the
// property that names it, which its type declares from the start: the element may be asked for while the
// field is still being made, before its echo mode is set.
QAccessibleInterface* passwordFieldElement(const QString&, QObject* object) {
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item || !item->inherits("QQuickTextInput") || item->metaObject()->indexOfProperty("accessibleLabel") < 0)
        return nullptr;
    return new PasswordFieldElement(item);
}

} // namespace

void installPasswordFieldAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(passwordFieldElement);
        return true;
    }();
    (void)installed;
}

} // namespace corvanel
