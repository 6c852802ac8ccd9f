/*
 * Splits a passage's text into timed lines. With aligned words, lines() first checks that they
 * spell the text, then maps words to letters and letters to characters; punctuation, quiet
 * stretches and clause length choose the cuts, short clauses are merged, and the heard frames set
 * where each line starts. wordsOfLines() hands the same words back to the lines, in order, by
 * counting word characters. timedByLength() needs no words: it shares the heard span out by word
 * count. isWordCharacter() ties these steps together, so a change to it shifts the letter counts
 * on both the text's and the words' side.
 */
#include "CorvanelKit/Passes/AlignedLines.h"

#include "CorvanelCore/Foundation/TrimmedText.h"
#include "CorvanelCore/Transcript/TranscriptText.h"
#include "CorvanelKit/Speech/AlignmentLanguage.h"
#include "Platform/Text/UnicodeText.h"
#include "Platform/Text/WordBreaks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace corvanel::AlignedLines {

namespace {

using platform::UnicodeText;

// Element f of a `heard` vector stands for the time from f × 0.1 s to (f + 1) × 0.1 s.
constexpr double heardFrameSeconds = 0.1;
// Serves both pause tests: the gap between two words' times, and the gap between a clause's end
// and the next heard start.
constexpr double pauseGap = 0.6;
constexpr double longestClause = 10.0;

// The order of the values matters: the search for a better pause position compares gaps with > to
// find the stronger punctuation.
enum Gap { plain = 0, clause = 1, sentence = 2 };

std::string joinedCharacters(const std::vector<std::string>& characters, std::size_t begin, std::size_t end) {
    std::string out;
    for (std::size_t i = begin; i < end; ++i)
        out += characters[i];
    return out;
}

std::size_t wordCharacterCount(std::string_view text) {
    std::size_t count = 0;
    for (const std::string& c : UnicodeText::graphemes(text))
        count += isWordCharacter(c);
    return count;
}

// A run of words between two cuts; `textBegin`/`textEnd` are character positions in the decoded text.
struct Clause {
    // lastWord is inclusive while textEnd is exclusive, so a clause holds lastWord − firstWord + 1
    // words.
    std::size_t firstWord = 0, lastWord = 0;
    std::size_t textBegin = 0, textEnd = 0;
    double start = 0, end = 0, heardStart = 0;
    bool pauseFollows = false, endsSentence = false;
};

// The start of the heard run that leads into a word's end, a frame of quiet tolerated: scanning down from
// the word's end, the last heard frame met before two quiet ones in a row.
double heardStartOf(const Word& word, const std::vector<bool>& heard) {
    const double s = word.start, e = word.end;
    // Without frames, or for a word of no length, there is nothing to scan and the aligner's own
    // start stands.
    if (heard.empty() || !(s < e))
        return s;
    // Both ends are held inside `heard`, since a word may end after the last frame. A word from
    // 1.02 to 1.58 s scans frames 15 down to 11.
    const auto top = std::min<std::int64_t>(std::int64_t(heard.size()) - 1, std::int64_t(e / heardFrameSeconds));
    const auto bottom = std::max<std::int64_t>(0, std::int64_t(std::ceil(s / heardFrameSeconds)));
    std::optional<std::int64_t> candidate;
    int quiet = 0;
    for (std::int64_t f = top; f >= bottom; --f) {
        if (heard[std::size_t(f)]) {
            candidate = f;
            quiet = 0;
        } else if (++quiet == 2) {
            // Sound before two quiet frames belongs to something earlier than this word, so it
            // must not pull the start forward in time.
            break;
        }
    }
    if (candidate) {
        // Leaves 0.15 s of lead before the first heard frame, but never goes before the word's own
        // start: with frames 13 to 15 heard in a word from 1.02 to 1.58 s, the start is 1.3 − 0.15
        // = 1.15 s.
        const double start = std::max(s, double(*candidate) * heardFrameSeconds - 0.15);
        if (start < e)
            return start;
    }
    return s;
}

} // namespace

const std::set<std::string, std::less<>>& sentenceEnds() {
    static const std::set<std::string, std::less<>> set{"。", "！", "？", ".", "!", "?"};
    return set;
}

// Holds the members of sentenceEnds() too, so cutting by this set alone also cuts at sentences; a
// newline ends a clause but not a sentence.
const std::set<std::string, std::less<>>& clauseEnds() {
    static const std::set<std::string, std::less<>> set{"。", "！", "？", "，", "；", ".", "!", "?", ",", ";", "\n"};
    return set;
}

bool isWordCharacter(std::string_view character) {
    if (character.empty())
        return false;
    // Only the first code point of a grapheme decides, so a letter with combining marks counts
    // once. The apostrophe is included to keep "don't" one word of five characters.
    const char32_t c = UnicodeText::firstCodePoint(character);
    return c == U'\'' || UnicodeText::isAlphabetic(c) || UnicodeText::isNumeric(c);
}

int wordCount(std::string_view text) {
    int count = 0;
    bool inRun = false;
    for (const std::string& c : UnicodeText::graphemes(text)) {
        // Each CJK character is a word by itself and also closes a run of letters, so "你好 world"
        // gives 3. This test must come before isWordCharacter, which would take a Han character as
        // a letter of a run.
        if (TranscriptText::containsCJK(c)) {
            ++count;
            inRun = false;
        } else if (isWordCharacter(c)) {
            if (!inRun)
                ++count;
            inRun = true;
        } else {
            inRun = false;
        }
    }
    return count;
}

// Narrows a time range to the part where something is heard, with up to 0.15 s of margin on each
// side; null when the range is empty or holds no heard frame.
std::optional<std::pair<double, double>> clampTimes(const std::vector<bool>& heard, double start, double end,
                                                    double lower, double upper, double limit) {
    // Must precede the conversions to frame numbers below, because converting NaN or infinity to
    // an integer is undefined.
    if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(lower) || !std::isfinite(upper))
        return std::nullopt;
    const double lo = std::max({start, lower, 0.0});
    const double hi = std::min({end, upper, limit});
    if (!(lo < hi) || heard.empty())
        return std::nullopt;
    const auto first = std::max<std::int64_t>(0, std::int64_t(std::floor(lo / heardFrameSeconds)));
    // `stop` is exclusive and rounded up, so a frame the range only partly covers still counts. A
    // range starting after the last frame leaves the loop empty and gives null.
    const auto stop = std::min<std::int64_t>(std::int64_t(heard.size()), std::int64_t(std::ceil(hi / heardFrameSeconds)));
    std::optional<std::int64_t> firstHeard, lastHeard;
    for (std::int64_t f = first; f < stop; ++f)
        if (heard[std::size_t(f)]) {
            if (!firstHeard)
                firstHeard = f;
            lastHeard = f;
        }
    if (!firstHeard)
        return std::nullopt;
    // The margin may not leave the range asked for: with 1.02 to 1.98 s and frames 12 to 17 heard,
    // the result is 1.05 to 1.95 s.
    const double from = std::max(lo, double(*firstHeard) * heardFrameSeconds - 0.15);
    const double to = std::min(double(*lastHeard + 1) * heardFrameSeconds + 0.15, hi);
    if (!(from < to))
        return std::nullopt;
    return std::pair{from, to};
}

std::optional<std::vector<Line>> lines(std::string_view text, const std::vector<Word>& words,
                                       const std::vector<bool>& heard, double length) {
    // 1. The words must spell the text's word characters; word i then covers the text's word characters
    // ends[i − 1] … ends[i] − 1.
    const std::vector<std::string> characters = UnicodeText::graphemes(text);
    // Indices into `characters`, in rising order. Below, a "letter" is an index into this vector,
    // not into the text.
    std::vector<std::size_t> positions; // of the text's word characters
    std::string textLetters;
    for (std::size_t i = 0; i < characters.size(); ++i)
        if (isWordCharacter(characters[i])) {
            positions.push_back(i);
            textLetters += characters[i];
        }
    if (words.empty())
        return std::nullopt;
    std::vector<std::size_t> ends;
    std::string wordLetters;
    std::size_t total = 0;
    for (const Word& word : words) {
        std::size_t count = 0;
        for (const std::string& c : UnicodeText::graphemes(word.text))
            if (isWordCharacter(c)) {
                ++count;
                wordLetters += c;
            }
        // A word without word characters would cover no letters, and lastLetter() would then fall
        // before firstLetter().
        if (count == 0)
            return std::nullopt;
        total += count;
        // A running total: for "It's" and "ok" it becomes 4, then 6, so the second word covers
        // letters 4 and 5.
        ends.push_back(total);
    }
    // The counts are compared as well as the spelling, since every later index into `positions`
    // rests on them. Case may differ between text and words.
    if (total != positions.size() || UnicodeText::lowercased(textLetters) != UnicodeText::lowercased(wordLetters))
        return std::nullopt;
    const std::size_t n = words.size();
    auto firstLetter = [&](std::size_t i) { return i == 0 ? 0 : ends[i - 1]; }; // index into positions
    auto lastLetter = [&](std::size_t i) { return ends[i] - 1; };
    std::vector<std::size_t> wordOfLetter(positions.size());
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = firstLetter(i); k <= lastLetter(i); ++k)
            wordOfLetter[k] = i;

    // 2. Chinese written without spaces: the characters of one tokenizer word share the group of its first.
    std::vector<std::size_t> group(positions.size());
    // group[k] is the first letter of the token that letter k belongs to; until a token claims it,
    // each letter is a group of its own.
    std::iota(group.begin(), group.end(), 0);
    if (alignmentLanguage(text) == "English" && TranscriptText::containsHan(text)) {
        std::size_t k = 0;
        while (k < positions.size()) {
            if (!TranscriptText::containsCJK(characters[positions[k]])) {
                ++k;
                continue;
            }
            std::size_t end = k + 1;
            // Only characters that stand side by side in the text form a run, so punctuation or a
            // space between them ends it and no token reaches across.
            while (end < positions.size() && positions[end] == positions[end - 1] + 1 &&
                   TranscriptText::containsCJK(characters[positions[end]]))
                ++end;
            // The run's characters, with the byte offset where each begins.
            std::string run;
            std::vector<std::size_t> offsets;
            for (std::size_t j = k; j < end; ++j) {
                offsets.push_back(run.size());
                run += characters[positions[j]];
            }
            for (const auto& token : platform::WordBreaks::segments(run)) {
                // Turns the token's byte range into character indices. With offsets 0, 3 and 6, a
                // token of bytes 3 to 9 gives begin 1 and stop 3, so letter k + 2 joins the group
                // of k + 1.
                const auto begin = std::size_t(std::lower_bound(offsets.begin(), offsets.end(), token.begin) - offsets.begin());
                const auto stop = std::size_t(std::lower_bound(offsets.begin(), offsets.end(), token.end) - offsets.begin());
                for (std::size_t j = begin + 1; j < stop && stop - begin > 1; ++j)
                    group[k + j] = k + begin;
            }
            k = end;
        }
    }
    // True when the boundary after word i would split a token. Needs a word i + 1, so callers rule
    // out the last word first.
    auto insideToken = [&](std::size_t i) { return group[lastLetter(i)] == group[firstLetter(i + 1)]; };

    // 3. The strongest punctuation between each word and the next.
    std::vector<Gap> gaps(n, plain);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        Gap gap = plain;
        // Looks only at characters between two words, so the point within a word such as "3.5"
        // cuts nothing. A sentence end outranks a clause end wherever it stands among them.
        for (std::size_t c = positions[lastLetter(i)] + 1; c < positions[firstLetter(i + 1)]; ++c) {
            if (sentenceEnds().contains(characters[c]))
                gap = sentence;
            else if (gap == plain && clauseEnds().contains(characters[c]))
                gap = clause;
        }
        gaps[i] = gap;
    }

    // 4. Pauses: a gap of 0.6 s between two words that a quiet stretch of at least 0.5 s confirms.
    std::set<std::size_t> pauses;
    struct Stretch {
        double start, end;
    };
    std::vector<Stretch> stretches;
    // Five frames; shorter quiet stretches do not confirm a pause.
    const std::int64_t shortestQuiet = std::max<std::int64_t>(1, std::llround(0.5 / heardFrameSeconds));
    const auto frames = std::int64_t(heard.size());
    for (std::int64_t f = 0; f < frames;) {
        if (heard[std::size_t(f)]) {
            ++f;
            continue;
        }
        std::int64_t end = f;
        while (end < frames && !heard[std::size_t(end)])
            ++end;
        if (end - f >= shortestQuiet)
            stretches.push_back({double(f) * heardFrameSeconds, double(end) * heardFrameSeconds});
        f = end;
    }
    // With no long quiet stretch, or no frames at all, `pauses` stays empty and only punctuation
    // and length cut the clauses.
    if (!stretches.empty()) {
        std::vector<double> centres(n);
        std::vector<bool> heardCentre(n, false);
        for (std::size_t i = 0; i < n; ++i) {
            const auto from = std::max<std::int64_t>(0, std::int64_t(std::floor(words[i].start / heardFrameSeconds)));
            // At least one frame is looked at even for a word of no length, as long as it starts
            // before the frames run out.
            const auto to = std::min(frames, std::max(std::int64_t(std::ceil(words[i].end / heardFrameSeconds)), from + 1));
            double sum = 0;
            int count = 0;
            for (std::int64_t f = from; f < to; ++f)
                if (heard[std::size_t(f)]) {
                    sum += double(f);
                    ++count;
                }
            heardCentre[i] = count > 0;
            // The middle of the word's heard frames rather than of its time range: if only frames
            // 12 and 13 are heard, the centre is (12.5 + 0.5) × 0.1 = 1.3 s. An unheard word falls
            // back to the middle of its range.
            centres[i] = count > 0 ? (sum / count + 0.5) * heardFrameSeconds : (words[i].start + words[i].end) / 2;
        }
        for (std::size_t m = 0; m + 1 < n; ++m) {
            if (words[m + 1].start - words[m].end < pauseGap)
                continue;
            // A stretch belongs to this gap when its middle lies between the two words' centres,
            // so the words' edges may overlap the quiet a little.
            const auto found = std::find_if(stretches.begin(), stretches.end(), [&](const Stretch& s) {
                const double mid = (s.start + s.end) / 2;
                return centres[m] <= mid && mid <= centres[m + 1];
            });
            if (found == stretches.end())
                continue;
            const double midpoint = (found->start + found->end) / 2;
            // The pause falls after word `at`. It starts at the gap itself and may move twice: to
            // nearby punctuation, then out of a token.
            auto at = std::int64_t(m);
            // Punctuation right at the gap already confirms the place, so the search is for
            // unpunctuated gaps only.
            if (gaps[m] == plain) {
                // Words the aligner put into the quiet itself were misplaced; punctuation among them tells
                // where the speaker really stopped.
                auto qualifies = [&](std::int64_t i) {
                    return !heardCentre[std::size_t(i)] && found->start <= centres[std::size_t(i)] &&
                           centres[std::size_t(i)] < found->end;
                };
                // [low, high]: the qualifying words down from m and up from m + 1 (empty when low > high).
                std::int64_t low = std::int64_t(m) + 1, high = std::int64_t(m);
                for (std::int64_t i = std::int64_t(m); i >= 0 && qualifies(i); --i)
                    low = i;
                for (std::int64_t i = std::int64_t(m) + 1; i < std::int64_t(n) && qualifies(i); ++i)
                    high = i;
                if (low <= high) {
                    // The boundaries on both sides of every misplaced word are candidates: words 4
                    // and 5 give boundaries 3, 4 and 5. The upper limit n − 2 is the last boundary
                    // that has a word after it.
                    const std::int64_t from = std::max<std::int64_t>(0, low - 1);
                    const std::int64_t to = std::min<std::int64_t>(std::int64_t(n) - 2, high);
                    std::int64_t best = -1;
                    for (std::int64_t g = from; g <= to; ++g)
                        if (best < 0 || gaps[std::size_t(g)] > gaps[std::size_t(best)])
                            best = g;
                    if (best >= 0 && gaps[std::size_t(best)] != plain)
                        at = best;
                }
            }
            if (at >= 0 && at + 1 < std::int64_t(n)) {
                const std::size_t next = firstLetter(std::size_t(at) + 1);
                // The next word begins inside a token, so a pause here would split it; it has to
                // move to one of the token's edges.
                if (group[next] < next) {
                    const std::size_t groupFirst = group[next];
                    std::size_t groupLast = next;
                    while (groupLast + 1 < group.size() && group[groupLast + 1] == groupFirst)
                        ++groupLast;
                    const std::size_t firstWord = wordOfLetter[groupFirst], lastWord = wordOfLetter[groupLast];
                    std::size_t before = 0;
                    for (std::size_t w = firstWord; w <= lastWord; ++w)
                        before += centres[w] < midpoint;
                    const std::size_t count = lastWord - firstWord + 1;
                    // The pause goes to the side with more of the token's words, and before the
                    // token on a tie. With three words, one before the middle of the quiet gives
                    // the front edge, two give the back edge.
                    at = 2 * before <= count ? std::int64_t(firstWord) - 1 : std::int64_t(lastWord);
                }
            }
            // Checked again after the move, because a token at the start or end of the text gives
            // −1 or n − 1, where no two words meet.
            if (at >= 0 && at + 1 < std::int64_t(n))
                pauses.insert(std::size_t(at));
        }
    }

    // 5. Clauses.
    auto endsSentence = [&](std::size_t begin, std::size_t end) {
        // Blank characters at the end are skipped, so "Stop. " still ends a sentence; the last
        // visible character alone decides.
        for (std::size_t c = end; c > begin; --c) {
            const std::string& character = characters[c - 1];
            if (!trimmedText(character).empty())
                return sentenceEnds().contains(character);
        }
        return false;
    };
    std::vector<Clause> clauses;
    for (std::size_t g = 0; g < n;) {
        std::size_t i = g;
        bool pause = false;
        // Extends the clause word by word. The pause test comes first, so that the pause is
        // recorded even where punctuation would cut too.
        for (;; ++i) {
            if (i + 1 == n || pauses.contains(i)) {
                pause = pauses.contains(i);
                break;
            }
            if (gaps[i] != plain)
                break;
            // Stands before the length test, so a long clause runs on to the end of its token
            // instead of being cut within it.
            if (insideToken(i))
                continue;
            // The word that reaches the limit stays in the clause: starting at 0 s, with words
            // ending at 9.4 and 10.3 s, the cut comes after the second.
            if (words[i].end - words[g].start >= longestClause)
                break;
        }
        Clause c;
        c.firstWord = g;
        c.lastWord = i;
        // The clauses' text ranges cover the whole text without gap or overlap: anything before
        // the first word goes to the first clause, and anything between two clauses to the earlier
        // one.
        c.textBegin = g == 0 ? 0 : positions[firstLetter(g)];
        c.textEnd = i + 1 == n ? characters.size() : positions[firstLetter(i + 1)];
        c.start = words[g].start;
        c.end = words[i].end;
        c.heardStart = heardStartOf(words[g], heard);
        c.pauseFollows = pause;
        c.endsSentence = endsSentence(c.textBegin, c.textEnd);
        clauses.push_back(c);
        g = i + 1;
    }

    // 6. A late heard start after a clause is a pause too.
    for (std::size_t k = 0; k + 1 < clauses.size(); ++k)
        if (clauses[k + 1].heardStart - clauses[k].end >= pauseGap)
            clauses[k].pauseFollows = true;

    // 7. Short clauses join the clause before them, or else the one after.
    auto isShort = [](const Clause& c) { return c.lastWord - c.firstWord + 1 <= 2 && c.end - c.start <= 1.0; };
    std::vector<Clause> result;
    // A short clause waiting to be put in front of the next one.
    std::optional<Clause> held;
    for (std::size_t k = 0; k < clauses.size(); ++k) {
        Clause c = clauses[k];
        if (held) {
            // Takes over only the front of the held clause; the end and the flags stay those of
            // the current one. The merged clause is tested for shortness again and may be held
            // once more.
            c.firstWord = held->firstWord;
            c.textBegin = held->textBegin;
            c.start = held->start;
            c.heardStart = held->heardStart;
            held.reset();
        }
        if (isShort(c)) {
            // A short clause never joins backwards over a pause or a sentence end.
            if (!result.empty() && !result.back().pauseFollows && !result.back().endsSentence) {
                Clause& previous = result.back();
                previous.lastWord = c.lastWord;
                previous.textEnd = c.textEnd;
                previous.end = c.end;
                previous.pauseFollows = c.pauseFollows;
                previous.endsSentence = c.endsSentence;
                continue;
            }
            // The last clause is never held, as no later one would pick it up and its words would
            // be lost.
            if (k + 1 < clauses.size() && !c.pauseFollows && !c.endsSentence) {
                held = c;
                continue;
            }
        }
        result.push_back(c);
    }

    // 8. Lines start where speech is heard and leave each word up to 0.12 s when the next line allows.
    std::vector<Line> out;
    for (std::size_t k = 0; k < result.size(); ++k) {
        const Clause& c = result[k];
        const double t = c.heardStart, u = c.end;
        // The last line has no next start to respect and may run up to the end of the passage.
        const double v = k + 1 < result.size() ? result[k + 1].heardStart : length;
        const double count = double(c.lastWord - c.firstWord + 1);
        // Five words heard from 2.0 s, the last ending at 2.3 s, may stay until 2.6 s, or until
        // 2.5 s if the next line starts then. The next start limits only this extension, not the
        // last word's own end, and the outer max keeps the end from falling before the start.
        const double end = std::max(t, std::min(length, std::max({u, t + 0.08, std::min(v, t + 0.12 * count)})));
        out.push_back({trimmedText(joinedCharacters(characters, c.textBegin, c.textEnd)), t, end});
    }
    return out;
}

// Expects the words in the order of the lines. A line "It's ok." has 6 word characters and takes
// "It's" (4), then "ok" (2); a line without any gets an empty list.
std::vector<std::vector<Word>> wordsOfLines(const std::vector<Line>& lines, const std::vector<Word>& words) {
    std::vector<std::vector<Word>> out;
    std::size_t next = 0;
    for (const Line& line : lines) {
        auto& taken = out.emplace_back();
        auto left = std::int64_t(wordCharacterCount(line.text));
        while (left >= 1 && next < words.size()) {
            left -= std::int64_t(wordCharacterCount(words[next].text));
            // `next` runs on across the lines, so no word is given out twice.
            taken.push_back(words[next++]);
        }
    }
    return out;
}

std::vector<Line> timedByLength(std::string_view text, const std::vector<bool>& heard, double duration,
                                double length) {
    struct Piece {
        std::string text;
        int count = 0;
    };
    // 1. Clause pieces; punctuation alone goes with the clause before it.
    std::vector<Piece> clauses;
    std::string current;
    auto close = [&] {
        // In "Wait..." the first point closes a piece of one word, and the other two, having no
        // words, are added to its text. Such text before the first clause has nothing to join and
        // is dropped.
        const int count = wordCount(current);
        if (count >= 1)
            clauses.push_back({current, count});
        else if (!clauses.empty())
            clauses.back().text += current;
        current.clear();
    };
    for (const std::string& c : UnicodeText::graphemes(text)) {
        current += c;
        if (clauseEnds().contains(c))
            close();
    }
    // Takes the text after the last clause end; when nothing is left, this adds nothing.
    close();

    // 2. Clauses of fewer than 3 words join the one before.
    std::vector<Piece> joinedClauses;
    for (const Piece& clause : clauses) {
        // A short piece also draws in the one after it: word counts 2, 4 and 2 become a single
        // piece of 8, while 4 and 5 stay apart.
        if (!joinedClauses.empty() && (clause.count < 3 || joinedClauses.back().count < 3)) {
            joinedClauses.back().text += clause.text;
            joinedClauses.back().count += clause.count;
        } else {
            joinedClauses.push_back(clause);
        }
    }
    // A text without words ends here, which also keeps the division by `shares` below from meeting
    // zero.
    if (joinedClauses.empty())
        return {};

    // 4. The heard part of the passage is shared out by words.
    double spanStart = 0, span = std::max(length, 0.0);
    if (const auto heardPart = clampTimes(heard, 0, length, 0, length, duration)) {
        spanStart = heardPart->first;
        span = heardPart->second - heardPart->first;
    }
    double shares = 0;
    for (const Piece& clause : joinedClauses)
        shares += std::max(1, clause.count);
    std::vector<Line> out;
    double start = spanStart;
    for (const Piece& clause : joinedClauses) {
        // A span of 6 s from 1.0 s with pieces of 3 and 6 words gives lines from 1.0 to 3.0 s and
        // from 3.0 to 7.0 s, each starting where the one before ends.
        const double lasting = span * std::max(1, clause.count) / shares;
        out.push_back({trimmedText(clause.text), start, start + lasting});
        start += lasting;
    }
    return out;
}

} // namespace corvanel::AlignedLines
