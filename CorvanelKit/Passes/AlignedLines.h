#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Turns one decoded passage into transcript lines of readable size: the words the forced aligner timed are
// checked against the text, cut into clauses at punctuation, confirmed pauses and a 10 s limit (never inside
// a Chinese word), short clauses joined, and each line started where speech is heard. All times are seconds
// from the start of the passage; heard flags are one per 0.1 s frame. Every function is pure.
namespace corvanel::AlignedLines {

// One aligned word, as the aligner returned it.
struct Word {
    std::string text;
    double start = 0;
    double end = 0;
    bool operator==(const Word&) const = default;
};

// One line; its text is trimmed of white space and line breaks.
struct Line {
    std::string text;
    double start = 0;
    double end = 0;
    bool operator==(const Line&) const = default;
};

// "。", "！", "？", ".", "!", "?"
const std::set<std::string, std::less<>>& sentenceEnds();
// The sentence ends and "，", "；", ",", ";" and the line break.
const std::set<std::string, std::less<>>& clauseEnds();

// A letter, a number or the apostrophe "'", judged by the character's first code point.
bool isWordCharacter(std::string_view character);
// Each CJK character (Han or kana) is one word; each run of other word characters is one more.
int wordCount(std::string_view text);

// The lines of a passage, or none when the aligned words do not spell the text (capitals and punctuation
// aside).
std::optional<std::vector<Line>> lines(std::string_view text, const std::vector<Word>& words,
                                       const std::vector<bool>& heard, double length);

// The aligned words of each line, handed out in order by the line's word characters.
std::vector<std::vector<Word>> wordsOfLines(const std::vector<Line>& lines, const std::vector<Word>& words);

// [start, end] trimmed to the heard frames within [max(start, lower, 0), min(end, upper, limit)], reaching
// 0.15 s beyond the first and last heard frame but never outside that range; none when nothing is heard
// there, the range is empty or a bound is not finite.
std::optional<std::pair<double, double>> clampTimes(const std::vector<bool>& heard, double start, double end,
                                                    double lower, double upper, double limit);

// Lines for a passage whose aligned words did not spell its text: the text cut into clauses at clause ends,
// clauses under 3 words joined, and the heard part of the passage shared out by word count.
std::vector<Line> timedByLength(std::string_view text, const std::vector<bool>& heard, double duration,
                                double length);

} // namespace corvanel::AlignedLines
