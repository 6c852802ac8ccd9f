#include "Platform/System/AccessibilityTrust.h"

#include <systemd/sd-bus.h>

namespace corvanel::platform {

bool isAccessibilityEnabled() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return false;
    sd_bus_set_method_call_timeout(bus, 1'000'000);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int enabled = 0;
    int result = sd_bus_get_property_trivial(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", "IsEnabled",
                                             &error, 'b', &enabled);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return result >= 0 && enabled;
}

} // namespace corvanel::platform
