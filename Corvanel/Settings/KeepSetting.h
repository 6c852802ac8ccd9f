#pragma once

#include "CorvanelCore/Foundation/Json.h"

#include <string>

namespace corvanel {

class UserDefaults;

// Stores a setting a pane changed. A write that fails keeps the value in memory for this run; the log
// names the key.
void keepSetting(UserDefaults& defaults, const std::string& key, JsonValue value);

} // namespace corvanel
