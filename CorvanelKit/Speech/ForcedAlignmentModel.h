#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

// What the speech model holder asks of a loaded forced aligner: the time at which each word of a known text
// is said in a stretch of audio. QwenForcedAligner answers it in the product; tests script one. Loaded once
// and then read-only.
class ForcedAlignmentModel {
public:
    // One aligned word: its letters, numbers and apostrophes as written, and seconds from the audio's start.
    struct Item {
        std::string text;
        float start = 0;
        float end = 0;
        bool operator==(const Item&) const = default;
    };

    virtual ~ForcedAlignmentModel() = default;

    // The words of `text` with their times; none for a text without a word. `language` is the English name
    // of the text's language ("Thai").
    virtual std::vector<Item> align(std::span<const float> samples, std::string_view text,
                                    std::string_view language) const = 0;
};

} // namespace corvanel
