/*
 * Writes a device record as a JSON object with one key per member and reads it back, leaving the
 * coding of each value to RecordBody.
 */
#include "CorvanelSync/Records/DeviceRecord.h"

#include <utility>

namespace corvanel {

DeviceRecord::DeviceRecord(std::string name, std::string platform, std::string appVersion, bool canProcess,
                           Date lastSeen)
    : name(std::move(name)), platform(std::move(platform)), appVersion(std::move(appVersion)),
      canProcess(canProcess), lastSeen(lastSeen) {}

JsonValue DeviceRecord::json() const {
    JsonValue value = JsonValue::object();
    RecordBody::put(value, "schema", schema);
    RecordBody::put(value, "name", name);
    RecordBody::put(value, "platform", platform);
    RecordBody::put(value, "appVersion", appVersion);
    RecordBody::put(value, "canProcess", canProcess);
    RecordBody::put(value, "lastSeen", lastSeen);
    return value;
}

DeviceRecord DeviceRecord::fromJson(const JsonValue& value, const std::string& where) {
    JsonObject object = RecordBody::object(value, where);
    // The reads are constructor arguments, whose order C++ leaves open, so with two bad keys
    // either one may be reported.
    DeviceRecord record(
        RecordBody::get<std::string>(object, "name"), RecordBody::get<std::string>(object, "platform"),
        RecordBody::get<std::string>(object, "appVersion"), RecordBody::get<bool>(object, "canProcess"),
        RecordBody::get<Date>(object, "lastSeen"));
    // Set after construction because the constructor takes no schema and leaves the default
    // version there.
    record.schema = RecordBody::schema(object);
    return record;
}

} // namespace corvanel
