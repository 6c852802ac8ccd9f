#pragma once

#include <string>
#include <string_view>

namespace corvanel::platform {

// The user's full name as the system keeps it: the first comma-separated field of the user's passwd
// entry (its GECOS field, where the other fields are office and telephone numbers), trimmed; else the
// login name; empty when the process's user has no passwd entry. Reads NSS, which may ask a directory
// service: not for the main thread.
std::string fullUserName();

// The name from a GECOS field and a login name, as `fullUserName` chooses it.
std::string fullUserName(std::string_view gecos, std::string_view login);

} // namespace corvanel::platform
