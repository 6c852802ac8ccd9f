#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

namespace corvanel {

// The JSON files that come with downloaded models (configurations, tokenizers, shard indexes, safetensors
// headers), parsed within bounds: a text longer than `maxBytes` or nesting deeper than `maxDepth` is refused
// before it is built, as invalid JSON is.
struct ModelJson {
    // The largest of them is a tokenizer's vocabulary: Qwen3's vocab.json is about 2.8 MB and a tokenizer.json
    // some 11 MB. A parsed document takes about ten times its text, so this also bounds its memory.
    static constexpr std::size_t maxBytes = std::size_t(64) << 20;
    // Configurations nest five levels at most, headers three.
    static constexpr int maxDepth = 64;

    // The document, or a discarded value (is_discarded()) for text that is no JSON or is past the bounds.
    static nlohmann::json parse(std::string_view text);
};

} // namespace corvanel
