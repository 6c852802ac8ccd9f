#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/Text/TextPattern.h"

namespace corvanel {

// The byte-level BPE tokenizer of the speech model, read from a model repository's "vocab.json",
// "merges.txt" and "tokenizer_config.json". Text is put in NFC, split by the Qwen2 pre-tokenizer
// pattern, each piece's bytes spelled through the GPT-2 byte alphabet and merged by rank. The added
// tokens (the chat markers, the audio markers, ...) and their ids come from the config's
// "added_tokens_decoder" and are matched whole in the text before anything else.
//
// Loaded once and then read-only: encode and decode may be called from any thread.
class SpeechTokenizer {
public:
    // Throws FileError: noSuchFile when one of the three files is missing, corruptFile when one does not
    // hold what a tokenizer needs.
    static SpeechTokenizer load(const std::filesystem::path& folder);

    // Whether decode writes the added tokens' texts or leaves them out.
    enum class AddedTokens { kept, skipped };

    std::vector<int32_t> encode(std::string_view text) const;
    // The text of the ids. Byte sequences that are not UTF-8 (a character whose tokens were cut apart)
    // read as U+FFFD; ids the vocabulary does not hold (the model's padding rows) are skipped. Skipped added
    // tokens are taken out before the bytes are read, so the bytes on either side of one join up.
    std::string decode(const std::vector<int32_t>& ids, AddedTokens added = AddedTokens::kept) const;

    // The id of an added token by its text ("<|im_start|>"), when the config declares it.
    std::optional<int32_t> addedTokenId(std::string_view content) const;
    // The id of an ordinary vocabulary entry by its byte-alphabet spelling ("Ġthe").
    std::optional<int32_t> tokenId(std::string_view token) const;

private:
    SpeechTokenizer();

    void encodePiece(std::string_view piece, std::vector<int32_t>& ids) const;

    std::unordered_map<std::string, int32_t> vocabulary_;
    std::unordered_map<int32_t, std::string> spellings_;
    std::unordered_map<std::string, int32_t> mergeRanks_;
    std::unordered_map<std::string, int32_t> addedTokens_;
    std::unordered_map<int32_t, std::string> addedContents_;
    // Longest first, so that a token which begins with another is matched whole.
    std::vector<std::string> addedByLength_;
    platform::TextPattern pattern_;
};

} // namespace corvanel
