#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::MeetingParticipants {

// The tests that decide whether an entry of a meeting application's participant list names a person.
// Readers also pick up screen-sharing tiles, note-taking bots and stray lines of chat or captions; each
// test judges an entry and never changes it. All are pure and thread-safe; the word tables are built once.

// The punctuation at which a name is cut into words, besides white space. The point, the semicolon and the
// at sign are not among them, so a web domain or "tl;dv" stays one word.
inline constexpr std::array<char32_t, 22> separators{
    U'\'',     U'\u2019', U'\u2018', U'"', U'(',      U')', U'\uFF08', U'\uFF09', U'[', U']', U'\u3010',
    U'\u3011', U',',      U'\uFF0C', U':', U'\uFF1A', U'-', U'\u2013', U'\u2014', U'_', U'|', U'/',
};

// True when the entry is none of a presentation tile, a bot and a sentence, tried in that order.
bool isPersonName(std::string_view entry);
// Ends with a bracketed presentation label, as "Alice (Presentation)" or "Bob（你的演示）".
bool isPresentation(std::string_view entry);
// Holds a note-taker's word ("otter.ai", "tl;dv") or phrase ("note taker", "meeting notes").
bool isBot(std::string_view entry);
// Reads like a line of text rather than a name: ellipses, final punctuation, CJK commas, many lower-case
// words, or more than ten CJK letters.
bool looksLikeSentence(std::string_view entry);

// The text cut at white space and separators, empty pieces dropped; neither trimmed nor lower-cased.
std::vector<std::string> words(std::string_view text);
// Only the ideographs, kana and Hangul syllables of the text.
std::string cjkLetters(std::string_view text);

} // namespace corvanel::MeetingParticipants
