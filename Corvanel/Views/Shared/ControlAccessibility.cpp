#include "Corvanel/Views/Shared/ControlAccessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace corvanel {
namespace {

// The `Accessible` attached object of an item: Qt Quick makes it a child of its item.
QObject* accessibleOf(const QQuickItem* item) {
    if (item == nullptr)
        return nullptr;
    for (QObject* child : item->children())
        if (child->inherits("QQuickAccessibleAttached"))
            return child;
    return nullptr;
}

// The element of one control. Everything it tells is read from the control when asked, so it follows the
// control's changes as Qt Quick's own element does.
class ControlElement final : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit ControlElement(QQuickItem* control) : QAccessibleObject(control), control_(control) {}

    QWindow* window() const override { return control_ ? control_->window() : nullptr; }

    // The nearest element above that counts the control among its children (items without an element of
    // their own are passed over), or the window at the top.
    QAccessibleInterface* parent() const override {
        if (!control_)
            return nullptr;
        QQuickWindow* window = control_->window();
        for (QQuickItem* above = control_->parentItem(); above; above = above->parentItem()) {
            if (window && above == window->contentItem())
                return QAccessible::queryAccessibleInterface(window);
            QAccessibleInterface* element = QAccessible::queryAccessibleInterface(above);
            if (element && element->indexOfChild(this) >= 0)
                return element;
        }
        return nullptr;
    }
    // A control is one thing to a screen reader: its texts are its name and description.
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override {
        if (!control_)
            return {};
        QObject* accessible = accessibleOf(control_);
        switch (kind) {
        case QAccessible::Name: {
            // A control that names itself only by its text (a tab, a link, a button) is heard by it, as
            // Qt Quick's own element does: its `Accessible.name` binding may not have been read yet.
            const QString name = accessible ? accessible->property("name").toString() : QString();
            return name.isEmpty() ? control_->property("text").toString() : name;
        }
        case QAccessible::Description:
            return accessible ? accessible->property("description").toString() : QString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!control_ || !control_->window() || !control_->isVisible())
            return {};
        return {control_->mapToGlobal(QPointF(0, 0)).toPoint(),
                QSize(int(control_->width()), int(control_->height()))};
    }
    QAccessible::Role role() const override {
        return control_ ? QAccessible::Role(control_->property("controlRole").toInt()) : QAccessible::NoRole;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!control_)
            return state;
        const QWindow* window = control_->window();
        state.invisible = !window || !window->isVisible() || !control_->isVisible() || qFuzzyIsNull(control_->opacity());
        state.disabled = !control_->isEnabled();
        state.focusable = control_->activeFocusOnTab();
        state.focused = control_->hasActiveFocus();
        if (QObject* accessible = accessibleOf(control_)) {
            state.checkable = accessible->property("checkable").toBool();
            state.checked = accessible->property("checked").toBool();
            state.selectable = accessible->property("selectable").toBool();
            state.selected = accessible->property("selected").toBool();
            state.pressed = accessible->property("pressed").toBool();
            state.defaultButton = accessible->property("defaultButton").toBool();
        }
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    // Actions: the control's `Accessible` handlers do them, as for Qt Quick's own element; a disabled
    // control offers none but the focus it cannot take either.
    QStringList actionNames() const override {
        if (!control_ || !control_->isEnabled())
            return {};
        QStringList names;
        if (QObject* accessible = accessibleOf(control_); accessible && accessible->property("checkable").toBool())
            names << toggleAction();
        names << pressAction() << setFocusAction();
        return names;
    }
    void doAction(const QString& name) override {
        if (!control_ || !control_->isEnabled())
            return;
        QObject* accessible = accessibleOf(control_);
        if (name == setFocusAction())
            control_->forceActiveFocus(Qt::OtherFocusReason);
        else if (accessible && name == pressAction())
            QMetaObject::invokeMethod(accessible, "pressAction");
        else if (accessible && name == toggleAction())
            QMetaObject::invokeMethod(accessible, "toggleAction");
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QQuickItem> control_;
};

// Consulted before Qt Quick's own factory for every object that gets an element. A control is known by the
// property that gives its role, which its type declares from the start.
QAccessibleInterface* controlElement(const QString&, QObject* object) {
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item || item->metaObject()->indexOfProperty("controlRole") < 0)
        return nullptr;
    // Qt Quick tells no one when an item turns enabled or disabled: the element does.
    QObject::connect(item, &QQuickItem::enabledChanged, item, [item] {
        QAccessible::State changed;
        changed.disabled = true;
        QAccessibleStateChangeEvent event(item, changed);
        QAccessible::updateAccessibility(&event);
    });
    return new ControlElement(item);
}

} // namespace

void installControlAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(controlElement);
        return true;
    }();
    (void)installed;
}

} // namespace corvanel
