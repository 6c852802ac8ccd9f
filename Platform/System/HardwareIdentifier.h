#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel::platform {

// This computer's hardware identifier as sync records it: a keyed hash of the machine identifier
// (/etc/machine-id), so that the identifier sync stores never gives away the machine's own, which other
// programs use, and two installations on one machine agree. It reads as an upper-case UUID text.
//
// A machine identifier is 32 hexadecimal digits; a missing or unreadable file, or one holding anything
// else (an empty file on a system image not yet booted, "uninitialized"), gives none.
class HardwareIdentifier {
public:
    static constexpr const char* machineIDFile = "/etc/machine-id";

    // Read once per process and kept: the machine identifier does not change while the process runs.
    static std::optional<std::string> current();
    // Reads `file` afresh.
    static std::optional<std::string> read(const std::filesystem::path& file);
    // The identifier made from a machine identifier's text, none when the text is not one.
    static std::optional<std::string> fromMachineID(std::string_view text);
};

} // namespace corvanel::platform
