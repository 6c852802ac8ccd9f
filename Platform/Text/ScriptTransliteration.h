#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanel::platform {

// Conversion of Chinese text between the simplified and the traditional script (the ICU transforms
// "Hans-Hant" and "Hant-Hans", run forwards). Characters outside the Han script pass through unchanged.
// Thread-safe; the transforms are built once and shared.
class ScriptTransliteration {
public:
    enum class Direction { simplifiedToTraditional, traditionalToSimplified };

    // The converted text, or nothing when the platform has no such transform.
    static std::optional<std::string> convert(std::string_view text, Direction direction);
};

} // namespace corvanel::platform
