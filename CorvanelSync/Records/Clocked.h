#pragma once

#include "CorvanelSync/Records/HybridTimestamp.h"
#include "CorvanelSync/Records/RecordBody.h"

#include <optional>
#include <string>

namespace corvanel {

// A payload field that the user can change on several devices: its value and the stamp of the change
// that set it. Two clocked values are equal only when value and stamp both are.
template <typename T> struct Clocked {
    T value;
    HybridTimestamp at;

    // Three ways against the version both sides last agreed on: a side that did not touch the field
    // loses to one that did, whatever the stamps say; only when both changed it (or nothing was agreed)
    // does the later stamp win, and equal stamps keep the local side. The result is always one side
    // whole, so a value never travels with the other side's stamp.
    static Clocked merge(const std::optional<Clocked>& agreed, const Clocked& local, const Clocked& remote) {
        if (local == remote)
            return local;
        if (agreed) {
            if (local == *agreed)
                return remote;
            if (remote == *agreed)
                return local;
        }
        return local.at < remote.at ? remote : local;
    }

    bool operator==(const Clocked&) const = default;
};

// {"at": stamp, "value": value}; both members always stand, an absent optional value as null.
template <typename T> struct BodyCoding<Clocked<T>> {
    static JsonValue encode(const Clocked<T>& clocked) {
        JsonValue object = JsonValue::object();
        object["value"] = BodyCoding<T>::encode(clocked.value);
        object["at"] = clocked.at.json();
        return object;
    }
    static Clocked<T> decode(const JsonValue& value, const std::string& where) {
        JsonObject object = RecordBody::object(value, where);
        const JsonValue& stored = RecordBody::member(object, "value");
        T decoded = BodyCoding<T>::decode(stored, object.pathOf("value"));
        return Clocked<T>{std::move(decoded), RecordBody::get<HybridTimestamp>(object, "at")};
    }
};

} // namespace corvanel
