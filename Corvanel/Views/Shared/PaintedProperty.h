#pragma once

#include <QObject>

namespace corvanel {

// Sets a property of one of the views' painted items: when the value changes, the item is drawn again
// and QML is told through the property's change signal.
template <class Item, class T> void setPainted(Item& item, T& field, const T& value, void (Item::*changed)()) {
    if (field == value)
        return;
    field = value;
    item.update();
    emit(item.*changed)();
}

} // namespace corvanel
