#pragma once
#include "CorvanelCore/Foundation/ScreenRect.h"
#include <vector>

namespace corvanel {

// Where the recording prompt goes so that its card covers none of the frames already on the screen: it
// steps down below the lowest one it would hit, and stays where it was proposed when that would take it
// off the bottom of the screen. Frames are bottom-left; the prompt's frame carries a transparent margin
// around its card.
class PromptPlacement {
public:
    static ScreenRect frame(const std::vector<ScreenRect>& others, const ScreenRect& proposed, double margin,
                            const ScreenRect& visible);
};

} // namespace corvanel
