#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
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

    // The text of the file at `path`, or nothing when it holds more than `maxBytes`: the size is checked
    // before anything is read, and the read stops past the bound should the file grow meanwhile. Throws
    // FileError as AtomicFile::read does (noSuchFile when nothing is at the path).
    static std::optional<std::string> readText(const std::filesystem::path& path);
    // `parse` of `readText`: a discarded value for a file past the bounds too.
    static nlohmann::json parseFile(const std::filesystem::path& path);
};

} // namespace corvanel
