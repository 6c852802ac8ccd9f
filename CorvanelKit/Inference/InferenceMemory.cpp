#include "CorvanelKit/Inference/InferenceMemory.h"

#include <malloc.h>

namespace corvanel {

void InferenceMemory::clearCache() { ::malloc_trim(0); }

InferenceMemory::Figures InferenceMemory::figures() {
    const struct mallinfo2 info = ::mallinfo2();
    return {.active = info.uordblks + info.hblkhd, .cache = info.fordblks};
}

} // namespace corvanel
