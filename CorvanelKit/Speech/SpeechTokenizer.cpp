#include "CorvanelKit/Speech/SpeechTokenizer.h"

#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelKit/Inference/ModelJson.h"
#include "Platform/Text/CanonicalText.h"
#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <array>
#include <limits>
#include <nlohmann/json.hpp>

namespace corvanel {
namespace {

// The pre-tokenizer pattern of the Qwen2 family of tokenizers.
constexpr std::string_view splitPattern =
    R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)";

// The GPT-2 byte alphabet: printable bytes stand for themselves, the rest for code points from U+0100 on,
// so that every byte has a visible spelling in the vocabulary.
const std::array<std::string, 256>& byteSpellings() {
    static const std::array<std::string, 256> spellings = [] {
        std::array<std::string, 256> table;
        char32_t next = 256;
        for (int b = 0; b < 256; ++b) {
            bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
            table[b] = platform::UnicodeText::utf8(printable ? static_cast<char32_t>(b) : next++);
        }
        return table;
    }();
    return spellings;
}

const std::unordered_map<char32_t, unsigned char>& byteOfSpelling() {
    static const std::unordered_map<char32_t, unsigned char> bytes = [] {
        std::unordered_map<char32_t, unsigned char> map;
        for (int b = 0; b < 256; ++b)
            map.emplace(platform::UnicodeText::firstCodePoint(byteSpellings()[b]), static_cast<unsigned char>(b));
        return map;
    }();
    return bytes;
}

nlohmann::json readJson(const std::filesystem::path& path) {
    nlohmann::json parsed = ModelJson::parseFile(path);
    if (parsed.is_discarded())
        throw FileError::corruptFile(path);
    return parsed;
}

std::string mergeKey(std::string_view left, std::string_view right) {
    std::string key;
    key.reserve(left.size() + right.size() + 1);
    key.append(left).append(" ").append(right);
    return key;
}

} // namespace

SpeechTokenizer::SpeechTokenizer() : pattern_(splitPattern) {}

SpeechTokenizer SpeechTokenizer::load(const std::filesystem::path& folder) {
    SpeechTokenizer tokenizer;

    auto vocabPath = folder / "vocab.json";
    nlohmann::json vocab = readJson(vocabPath);
    if (!vocab.is_object())
        throw FileError::corruptFile(vocabPath);
    tokenizer.vocabulary_.reserve(vocab.size());
    tokenizer.spellings_.reserve(vocab.size());
    for (auto& [token, id] : vocab.items()) {
        if (!id.is_number_integer() || id.get<int64_t>() < 0 || id.get<int64_t>() > std::numeric_limits<int32_t>::max())
            throw FileError::corruptFile(vocabPath);
        tokenizer.vocabulary_.emplace(token, id.get<int32_t>());
        tokenizer.spellings_.emplace(id.get<int32_t>(), token);
    }
    // Every byte must have a token of its own, or some texts could not be encoded at all.
    for (const auto& spelling : byteSpellings())
        if (!tokenizer.vocabulary_.contains(spelling))
            throw FileError::corruptFile(vocabPath);

    auto mergesPath = folder / "merges.txt";
    // Held to the bound of the tokenizer's JSON files beside it (Qwen3's merges.txt is about 1.7 MB).
    const std::optional<std::string> mergesText = ModelJson::readText(mergesPath);
    if (!mergesText)
        throw FileError::corruptFile(mergesPath);
    const std::string& merges = *mergesText;
    int32_t rank = 0;
    std::size_t lineStart = 0;
    while (lineStart < merges.size()) {
        std::size_t lineEnd = merges.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = merges.size();
        std::string_view line(merges.data() + lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.starts_with("#version"))
            continue;
        std::size_t space = line.find(' ');
        if (space == std::string_view::npos || space == 0 || space + 1 == line.size() ||
            line.find(' ', space + 1) != std::string_view::npos)
            throw FileError::corruptFile(mergesPath);
        tokenizer.mergeRanks_.emplace(std::string(line), rank++);
    }

    auto configPath = folder / "tokenizer_config.json";
    nlohmann::json config = readJson(configPath);
    if (!config.is_object())
        throw FileError::corruptFile(configPath);
    if (auto added = config.find("added_tokens_decoder"); added != config.end()) {
        if (!added->is_object())
            throw FileError::corruptFile(configPath);
        for (auto& [key, entry] : added->items()) {
            int32_t id = 0;
            try {
                std::size_t used = 0;
                long long value = std::stoll(key, &used);
                if (used != key.size() || value < 0 || value > std::numeric_limits<int32_t>::max())
                    throw FileError::corruptFile(configPath);
                id = static_cast<int32_t>(value);
            } catch (const std::logic_error&) {
                throw FileError::corruptFile(configPath);
            }
            auto content = entry.is_object() ? entry.find("content") : entry.end();
            if (content == entry.end() || !content->is_string() || content->get<std::string>().empty())
                throw FileError::corruptFile(configPath);
            tokenizer.addedTokens_[content->get<std::string>()] = id;
            tokenizer.addedContents_[id] = content->get<std::string>();
        }
    }
    for (const auto& [content, id] : tokenizer.addedTokens_)
        tokenizer.addedByLength_.push_back(content);
    std::sort(tokenizer.addedByLength_.begin(), tokenizer.addedByLength_.end(),
              [](const std::string& a, const std::string& b) { return a.size() != b.size() ? a.size() > b.size() : a < b; });
    return tokenizer;
}

std::vector<int32_t> SpeechTokenizer::encode(std::string_view text) const {
    std::vector<int32_t> ids;
    auto encodeOrdinary = [&](std::string_view stretch) {
        if (stretch.empty())
            return;
        std::string normalized = platform::CanonicalText::composed(stretch);
        for (std::string_view piece : pattern_.split(normalized))
            encodePiece(piece, ids);
    };
    std::size_t done = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::string* found = nullptr;
        for (const auto& content : addedByLength_)
            if (text.substr(at).starts_with(content)) {
                found = &content;
                break;
            }
        if (!found) {
            ++at;
            continue;
        }
        encodeOrdinary(text.substr(done, at - done));
        ids.push_back(addedTokens_.at(*found));
        at += found->size();
        done = at;
    }
    encodeOrdinary(text.substr(done));
    return ids;
}

void SpeechTokenizer::encodePiece(std::string_view piece, std::vector<int32_t>& ids) const {
    const auto& spellings = byteSpellings();
    std::vector<std::string> symbols;
    symbols.reserve(piece.size());
    for (char c : piece)
        symbols.push_back(spellings[static_cast<unsigned char>(c)]);

    while (symbols.size() > 1) {
        int32_t bestRank = std::numeric_limits<int32_t>::max();
        std::size_t best = 0;
        for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
            auto rank = mergeRanks_.find(mergeKey(symbols[i], symbols[i + 1]));
            if (rank != mergeRanks_.end() && rank->second < bestRank) {
                bestRank = rank->second;
                best = i;
            }
        }
        if (bestRank == std::numeric_limits<int32_t>::max())
            break;
        // Merge every occurrence of the best pair, left to right, as the ranked merges were learnt.
        std::string left = symbols[best];
        std::string right = symbols[best + 1];
        std::vector<std::string> merged;
        merged.reserve(symbols.size());
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            if (i + 1 < symbols.size() && symbols[i] == left && symbols[i + 1] == right) {
                merged.push_back(left + right);
                ++i;
            } else {
                merged.push_back(std::move(symbols[i]));
            }
        }
        symbols = std::move(merged);
    }

    for (const auto& symbol : symbols) {
        auto id = vocabulary_.find(symbol);
        if (id != vocabulary_.end()) {
            ids.push_back(id->second);
            continue;
        }
        // A merge result the vocabulary lacks falls back to its bytes, which always have tokens.
        for (char32_t codePoint : platform::UnicodeText::codePoints(symbol)) {
            auto byte = byteOfSpelling().find(codePoint);
            if (byte != byteOfSpelling().end())
                ids.push_back(vocabulary_.at(spellings[byte->second]));
        }
    }
}

std::string SpeechTokenizer::decode(const std::vector<int32_t>& ids, AddedTokens added) const {
    std::string bytes;
    std::string text;
    auto flushBytes = [&] {
        text += platform::UnicodeText::utf8(platform::UnicodeText::codePoints(bytes));
        bytes.clear();
    };
    for (int32_t id : ids) {
        if (auto content = addedContents_.find(id); content != addedContents_.end()) {
            if (added == AddedTokens::kept) {
                flushBytes();
                text += content->second;
            }
            continue;
        }
        auto spelling = spellings_.find(id);
        if (spelling == spellings_.end())
            continue;
        for (char32_t codePoint : platform::UnicodeText::codePoints(spelling->second)) {
            auto byte = byteOfSpelling().find(codePoint);
            if (byte != byteOfSpelling().end())
                bytes.push_back(static_cast<char>(byte->second));
        }
    }
    flushBytes();
    return text;
}

std::optional<int32_t> SpeechTokenizer::addedTokenId(std::string_view content) const {
    auto found = addedTokens_.find(std::string(content));
    if (found == addedTokens_.end())
        return std::nullopt;
    return found->second;
}

std::optional<int32_t> SpeechTokenizer::tokenId(std::string_view token) const {
    auto found = vocabulary_.find(std::string(token));
    if (found == vocabulary_.end())
        return std::nullopt;
    return found->second;
}

} // namespace corvanel
