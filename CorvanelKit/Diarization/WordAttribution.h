#pragma once

#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/SpeakerID.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "CorvanelCore/Transcript/TimedWord.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace corvanel::WordAttribution {

// Cuts the lines of a room transcript where the speaker changes between words. The voice heard during each
// word decides; changes are moved to punctuation where one is near, removed where none is, and never leave
// a sliver under a quarter of a second. Word characters are letters, numbers and "'". Pure functions.

// Positions in a line's word list, from `lowerBound` up to but not including `upperBound`.
struct Range {
    std::size_t lowerBound = 0;
    std::size_t upperBound = 0;

    bool operator==(const Range&) const = default;
};

// Which words of which input line a line of the new document holds.
struct Piece {
    UUID utterance; // the line in the new document
    UUID line;      // the line of the input document it comes from
    Range words;

    bool operator==(const Piece&) const = default;
};

// Consecutive words given to one speaker.
struct Run {
    SpeakerID speaker;
    Range words;

    bool operator==(const Run&) const = default;
};

struct Split {
    TranscriptDocument document;
    std::vector<Piece> pieces;
};

// The voice speaking from and to a time (seconds), or none.
using SpeakerOf = std::function<std::optional<SpeakerID>(double start, double end)>;

// Splits every final system line whose words lay onto its text; the first piece of a line keeps its id and
// start. Every line that has a word list gets a piece, split or not.
Split split(const TranscriptDocument& document, const std::map<UUID, std::vector<TimedWord>>& words,
            const SpeakerOf& speaker);

// Where each word ends in the text, as byte offsets (the last one is the text's end); none when the words'
// letters and numbers are not the text's, in number and, ignoring case, in value, or a word has none.
std::optional<std::vector<std::size_t>> wordEnds(std::string_view text, const std::vector<TimedWord>& words);

// The runs of speakers over the words, given the voice heard for each word (none for a word heard as
// nobody) and the ends that wordEnds found. No runs when no word has a speaker.
std::vector<Run> runs(const std::vector<std::optional<SpeakerID>>& speakers, std::string_view text,
                      const std::vector<TimedWord>& words, const std::vector<std::size_t>& ends);

} // namespace corvanel::WordAttribution
