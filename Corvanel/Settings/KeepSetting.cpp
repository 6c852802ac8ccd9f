/*
 * Hands the value to the defaults store and turns a standard exception from that write into a log
 * line, so callers need no handling.
 */
#include "Corvanel/Settings/KeepSetting.h"

#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelCore/Logging/FileLog.h"

#include <exception>

namespace corvanel {

void keepSetting(UserDefaults& defaults, const std::string& key, JsonValue value) {
    try {
        defaults.set(key, std::move(value));
    } catch (const std::exception& error) {
        FileLog::write("settings: could not keep " + key + " — " + error.what());
    }
}

} // namespace corvanel
