#include "Corvanel/Views/Shared/ControlAccessibility.h"

#include <QAccessible>
#include <QQuickItem>

#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qquickitem_p.h>

namespace corvanel {
namespace {

// Qt Quick's element of an item, telling its enabled state and the role its control declares.
class ControlElement final : public QAccessibleQuickItem {
public:
    using QAccessibleQuickItem::QAccessibleQuickItem;

    QAccessible::Role role() const override {
        if (const QQuickItem* control = item()) {
            const QVariant declared = control->property("controlRole");
            if (declared.isValid())
                return QAccessible::Role(declared.toInt());
        }
        return QAccessibleQuickItem::role();
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleQuickItem::state();
        state.disabled = !enabled();
        return state;
    }
    // A greyed control offers nothing to do, as it does to the pointer and the keys.
    QStringList actionNames() const override {
        return enabled() ? QAccessibleQuickItem::actionNames() : QStringList();
    }
    void doAction(const QString& name) override {
        if (enabled())
            QAccessibleQuickItem::doAction(name);
    }

private:
    bool enabled() const { return item() != nullptr && item()->isEnabled(); }
};

// Consulted before Qt Quick's own factory, for the same objects: the items that take part in accessibility.
// The window keeps Qt Quick's element.
QAccessibleInterface* controlElement(const QString&, QObject* object) {
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item || !QQuickItemPrivate::get(item)->isAccessible)
        return nullptr;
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
