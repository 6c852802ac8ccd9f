// A PyTorch checkpoint's pickle as the voice model's converter reads it, beside one storage whose size the
// input's first two bytes choose: unpickled, then every tensor it rebuilds read as floats. Every refusal is
// the reader's own error; nothing may be called. What is accepted stays within the reader's bounds: no walk of
// it meets more values than the expanded bound or nests deeper than the nesting bound, and no tensor has more
// elements than its storage's bytes could hold.

#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/TorchCheckpoint.h"
#include "fuzz/FuzzSupport.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace corvanel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::size_t storageBytes = (std::size_t(data[0]) << 8 | data[1]) % 4096;
    try {
        std::map<std::string, std::string> entries;
        entries["archive/data.pkl"] = std::string(reinterpret_cast<const char*>(data + 2), size - 2);
        entries["archive/data/0"] = std::string(storageBytes, '\1');
        const TorchCheckpoint checkpoint(std::move(entries), "fuzz.pt");
        // Walked as the converter walks it, shared values met each time, without recursion.
        std::vector<std::pair<TorchCheckpoint::Item, std::size_t>> pending{{checkpoint.root(), 1}};
        std::uint64_t met = 0;
        while (!pending.empty()) {
            const auto [value, depth] = pending.back();
            pending.pop_back();
            fuzz::require(++met <= TorchCheckpoint::maxExpandedValues, "a walk meets more values than the bound");
            fuzz::require(depth <= TorchCheckpoint::maxNesting, "the result nests deeper than the bound");
            if (value->kind == TorchCheckpoint::Value::Kind::tensor)
                fuzz::require(checkpoint.values(value->tensor).size() <= storageBytes,
                              "a tensor has more elements than its storage has bytes");
            for (const auto& item : value->items)
                pending.emplace_back(item, depth + 1);
            for (const auto& [key, item] : value->pairs) {
                pending.emplace_back(key, depth + 1);
                pending.emplace_back(item, depth + 1);
            }
        }
    } catch (const InferenceError&) {
    }
    return 0;
}
