#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "CorvanelCore/Speakers/RememberedVoice.h"
#include "CorvanelCore/Speakers/SpeakerActivity.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

// The custom vocabulary: the names, products and terms the speech model should spell the user's way.
// The user keeps a list of words; each transcription adds the names that belong to the meeting and the
// remembered voices that match them. Pure functions only: the store gathers the inputs and hands them in,
// so everything here may run on any thread at once.
//
// Two texts are the same word when their keys (RememberedVoice::key: trimmed, folded for case,
// diacritics and width) are equal. Lengths count user-perceived characters.
namespace Vocabulary {

// The most characters a word typed by the user may have.
inline constexpr std::int64_t longestWord = 40;

// One custom word of the user, an element of the "words" array of vocabulary.json.
struct Word {
    UUID id;
    std::string text;
    Date added;

    // {"id", "text", "added"}, the date in `dateForm`. All three keys are required; others are ignored.
    JsonValue json(JsonDateForm dateForm = JsonDateForm::iso8601) const;
    static Word fromJson(const JsonValue& value, const std::string& where = {},
                         JsonDateForm dateForm = JsonDateForm::iso8601);

    bool operator==(const Word&) const = default;
};

// The names gathered for one transcription.
struct Sources {
    std::vector<std::string> meetingNames; // event title, applications, then the meeting's title
    std::vector<std::string> people;       // participants seen, then the transcript's named speakers
    std::vector<std::string> invited;      // the calendar event's people
    std::vector<std::string> yours;        // the names the user goes by
    std::vector<std::string> added;        // the user's words, newest first

    bool operator==(const Sources&) const = default;
};

// A text as a word of the user: its white space collapsed to single blanks between its parts; none when
// that leaves it empty or longer than `longestWord`.
std::optional<std::string> normalized(std::string_view text);

// What the user typed, cut at line breaks, commas, semicolons and their CJK forms into words with
// single spaces; empty and over-long pieces are dropped, duplicates are not.
std::vector<std::string> entries(std::string_view typed);

// The list the settings show: newest first, one word per key.
std::vector<Word> shown(const std::vector<Word>& words);

// The speech model's prompt line: "Vocabulary: " and the words joined with ", ", ending in ".".
std::string context(const std::vector<std::string>& words);

// The words, in order, whose prompt still measures at most `budget` when each is added; a word that does
// not fit is passed over and a later, shorter one may still fit.
std::vector<std::string> fitting(const std::vector<std::string>& words, std::int64_t budget,
                                 const std::function<std::int64_t(const std::string&)>& measure);

// Whether decoded text merely repeats the prompt: it names the prompt itself, runs through three listed
// words in list order, or holds nothing but listed words and punctuation.
bool echoes(std::string_view text, const std::vector<std::string>& words);

// A participant or invited name as a word: trimmed, without a trailing note in parentheses; none for
// presentation tiles, bots, entries that do not read as names, and the user's own "You".
std::optional<std::string> cleanPersonName(std::string_view name);

Sources sources(const Meeting& meeting, const std::optional<TranscriptDocument>& transcript,
                const std::optional<SpeakerActivity>& activity, const std::vector<std::string>& yourNames,
                const std::vector<Word>& words);

// The transcription vocabulary: every source in a fixed order, each key once (its first occurrence
// wins), with the remembered voices that match the people.
std::vector<std::string> words(const Sources& sources, const std::vector<RememberedVoice>& voices);

} // namespace Vocabulary
} // namespace corvanel
