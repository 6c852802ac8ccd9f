#include "CorvanelSync/Transport/OutgoingQueue.h"

#include <algorithm>
#include <optional>
#include <string>

namespace corvanel {
namespace outgoing_queue {

template <typename T> void appendOnce(std::vector<T>& list, const T& value) {
    if (std::find(list.begin(), list.end(), value) == list.end())
        list.push_back(value);
}

template <typename T> bool contains(const std::vector<T>& list, const T& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Every element must be a string that `read` accepts; anything else makes the whole state unreadable.
template <typename T, typename Read>
bool readList(const JsonValue& object, const char* key, Read read, std::vector<T>& into) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_array())
        return false;
    for (const auto& element : *it) {
        if (!element.is_string())
            return false;
        std::optional<T> value = read(element.template get<std::string>());
        if (!value)
            return false;
        into.push_back(*value);
    }
    return true;
}

JsonValue nameList(const std::vector<RecordName>& names) {
    JsonValue list = JsonValue::array();
    for (const RecordName& name : names)
        list.push_back(name.text());
    return list;
}

} // namespace outgoing_queue

void OutgoingQueue::queueZones(const std::vector<SyncZone>& zones) {
    for (SyncZone zone : zones)
        outgoing_queue::appendOnce(zones_, zone);
}

void OutgoingQueue::queueSaves(const std::vector<RecordName>& names) {
    for (const RecordName& name : names) {
        std::erase(deletes_, name);
        outgoing_queue::appendOnce(saves_, name);
    }
}

void OutgoingQueue::queueDeletes(const std::vector<RecordName>& names) {
    for (const RecordName& name : names) {
        std::erase(saves_, name);
        outgoing_queue::appendOnce(deletes_, name);
    }
}

OutgoingQueue::Batch OutgoingQueue::nextBatch(std::size_t limit) const {
    Batch batch;
    batch.saves.assign(saves_.begin(), saves_.begin() + std::min(limit, saves_.size()));
    std::size_t room = limit - batch.saves.size();
    batch.deletes.assign(deletes_.begin(), deletes_.begin() + std::min(room, deletes_.size()));
    return batch;
}

void OutgoingQueue::removeZones(const std::vector<SyncZone>& created) {
    std::erase_if(zones_, [&](SyncZone zone) { return outgoing_queue::contains(created, zone); });
}

void OutgoingQueue::removeSent(const Batch& sent, const std::vector<RecordName>& retry) {
    std::erase_if(saves_, [&](const RecordName& name) {
        return outgoing_queue::contains(sent.saves, name) && !outgoing_queue::contains(retry, name);
    });
    std::erase_if(deletes_, [&](const RecordName& name) {
        return outgoing_queue::contains(sent.deletes, name) && !outgoing_queue::contains(retry, name);
    });
}

void OutgoingQueue::encodeInto(JsonValue& object, const std::vector<SyncZone>& zones,
                               const std::vector<RecordName>& saves, const std::vector<RecordName>& deletes) {
    JsonValue zoneList = JsonValue::array();
    for (SyncZone zone : zones)
        zoneList.push_back(std::string(rawValue(zone)));
    object["pendingZones"] = std::move(zoneList);
    object["pendingSaves"] = outgoing_queue::nameList(saves);
    object["pendingDeletes"] = outgoing_queue::nameList(deletes);
}

bool OutgoingQueue::decodeFrom(const JsonValue& object) {
    auto zone = [](const std::string& text) { return syncZone(text); };
    auto name = [](const std::string& text) { return RecordName::parse(text); };
    return outgoing_queue::readList(object, "pendingZones", zone, zones_) &&
           outgoing_queue::readList(object, "pendingSaves", name, saves_) &&
           outgoing_queue::readList(object, "pendingDeletes", name, deletes_);
}

} // namespace corvanel
