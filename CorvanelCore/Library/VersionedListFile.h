#pragma once

#include "CorvanelCore/Foundation/Json.h"

#include <cstdint>
#include <string>
#include <vector>

namespace corvanel {

// The form of the library's list files (voices.json, vocabulary.json): {"version": n, "<key>": [items]},
// each item in its own JSON form and read back with its position named in a decoding error.
template <typename Item>
JsonValue versionedListJson(std::int64_t version, const char* key, const std::vector<Item>& items) {
    JsonValue list = JsonValue::array();
    for (const Item& item : items)
        list.push_back(item.json());
    JsonValue value = JsonValue::object();
    value["version"] = version;
    value[key] = std::move(list);
    return value;
}

template <typename Item> std::vector<Item> versionedListItems(const JsonObject& object, const char* key) {
    const JsonValue& list = object.array(key);
    std::vector<Item> items;
    items.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        items.push_back(Item::fromJson(list[i], std::string(key) + "[" + std::to_string(i) + "]"));
    return items;
}

} // namespace corvanel
