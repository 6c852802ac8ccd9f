#include "Platform/System/DeviceName.h"

#include <climits>
#include <cstdlib>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace corvanel::platform {
namespace {

std::string prettyHostName() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0)
        return {};
    // hostnamed starts on demand; a system bus that never answers must not hold the caller for long.
    sd_bus_set_method_call_timeout(bus, 2'000'000);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char* value = nullptr;
    std::string name;
    if (sd_bus_get_property_string(bus, "org.freedesktop.hostname1", "/org/freedesktop/hostname1",
                                   "org.freedesktop.hostname1", "PrettyHostname", &error, &value) >= 0 &&
        value != nullptr)
        name = value;
    std::free(value);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return name;
}

} // namespace

std::string DeviceName::hostName() {
    char buffer[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        return {};
    return buffer;
}

std::string DeviceName::current() {
    std::string pretty = prettyHostName();
    return pretty.empty() ? hostName() : pretty;
}

} // namespace corvanel::platform
