#pragma once

#include <cstdint>

namespace corvanel {

// The memory the inference code holds through the process's allocator. Tensors live in ordinary heap blocks,
// and the allocator keeps the blocks that models and decodes let go of for later use, up to the trim threshold
// the backend sets up: that is the buffer cache, which the speech model holder gives back to the system whenever
// it releases a model. Any thread.
struct InferenceMemory {
    struct Figures {
        std::uint64_t active = 0; // bytes in blocks handed out
        std::uint64_t cache = 0;  // bytes the allocator holds free for later blocks
    };

    // Returns the allocator's free blocks to the system, as far as it can.
    static void clearCache();
    static Figures figures();
};

} // namespace corvanel
