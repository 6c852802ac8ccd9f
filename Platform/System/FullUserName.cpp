#include "Platform/System/FullUserName.h"

#include <cerrno>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace corvanel::platform {

namespace {

std::string_view trimmed(std::string_view text) {
    const char* blanks = " \t";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

} // namespace

std::string fullUserName(std::string_view gecos, std::string_view login) {
    std::string_view name = trimmed(gecos.substr(0, gecos.find(',')));
    return std::string(name.empty() ? login : name);
}

std::string fullUserName() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (!found)
        return {};
    return fullUserName(found->pw_gecos ? found->pw_gecos : "", found->pw_name ? found->pw_name : "");
}

} // namespace corvanel::platform
