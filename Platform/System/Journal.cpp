#include "Platform/System/Journal.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <systemd/sd-journal.h>

namespace corvanel::platform {

bool Journal::isAvailable() {
    struct stat status;
    return ::stat("/run/systemd/journal/socket", &status) == 0 && S_ISSOCK(status.st_mode);
}

void Journal::send(std::string_view identifier, std::string_view category, Priority priority,
                   std::string_view message) {
    static const bool available = isAvailable();
    if (available) {
        std::string id(identifier), cat(category), text(message);
        if (sd_journal_send("MESSAGE=%s", text.c_str(), "PRIORITY=%d", static_cast<int>(priority),
                            "SYSLOG_IDENTIFIER=%s", id.c_str(), "CATEGORY=%s", cat.c_str(), nullptr) >= 0) {
            return;
        }
    }
    std::fprintf(stderr, "%.*s[%.*s] %.*s\n", static_cast<int>(identifier.size()), identifier.data(),
                 static_cast<int>(category.size()), category.data(), static_cast<int>(message.size()),
                 message.data());
}

} // namespace corvanel::platform
