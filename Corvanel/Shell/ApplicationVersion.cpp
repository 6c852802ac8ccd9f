#include "Corvanel/Shell/ApplicationVersion.h"

#ifndef CORVANEL_VERSION
#define CORVANEL_VERSION ""
#endif
#ifndef CORVANEL_BUILD
#define CORVANEL_BUILD ""
#endif

namespace corvanel {

ApplicationVersion ApplicationVersion::current() { return {CORVANEL_VERSION, CORVANEL_BUILD}; }

} // namespace corvanel
