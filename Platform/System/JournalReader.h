#pragma once

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvanel::platform {

class JournalReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reading the application's own lines back from the systemd journal.
class JournalReader {
public:
    struct Entry {
        std::chrono::system_clock::time_point time;
        std::string identifier; // SYSLOG_IDENTIFIER
        std::string category;   // CATEGORY, empty when the line has none
        std::string message;
    };

    // The entries of `identifier` written by processes of `uid` from `since` on, oldest first: from the
    // journal files given, or, with none, from every local journal this user may read (none at all
    // where no journal runs). Throws JournalReadError when the journal cannot be opened or read.
    static std::vector<Entry> read(const std::string& identifier, uid_t uid, std::chrono::system_clock::time_point since,
                                   const std::vector<std::filesystem::path>& files = {});
};

} // namespace corvanel::platform
