#pragma once

#include "CorvanelCore/Foundation/Date.h"

namespace corvanel {

// How a day jump moves its list: brings the rows of one day, its heading first, to the top of the list,
// with the jump's spring or at once. A day the list does not hold moves nothing.
class DayScroller {
public:
    virtual ~DayScroller() = default;
    virtual void scrollTo(Date day, bool animated) = 0;
};

} // namespace corvanel
