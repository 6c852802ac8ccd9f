#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelSync/Records/RecordBody.h"

#include <cstdint>
#include <string>

namespace corvanel {

// The payload of "device.<UUID>": which device takes part in sync, under which name, platform and
// application version, whether it processes meetings, and when it last sent this record.
struct DeviceRecord {
    std::int64_t schema = RecordBody::schemaVersion;
    std::string name;
    std::string platform;
    std::string appVersion;
    bool canProcess = false;
    Date lastSeen;

    DeviceRecord() = default;
    DeviceRecord(std::string name, std::string platform, std::string appVersion, bool canProcess,
                 Date lastSeen);

    // Every key is written and required.
    JsonValue json() const;
    static DeviceRecord fromJson(const JsonValue& value, const std::string& where);

    bool operator==(const DeviceRecord&) const = default;
};

} // namespace corvanel
