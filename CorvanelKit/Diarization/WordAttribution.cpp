/*
 * Rebuilds a transcript so that a system line shared by several voices becomes one line per run of
 * words. For each such line, split ties the word list to the text through wordEnds, asks the
 * callback who was heard during each word, and passes both to runs, which smooths the answers into
 * ranges of consecutive words. If the words do not fit the text or nobody was heard, the line
 * stays as it was. Word w covers the bytes from ends[w - 1], or 0 for the first word, up to
 * ends[w], and the functions rely on this.
 */
#include "CorvanelKit/Diarization/WordAttribution.h"

#include "CorvanelCore/Foundation/TrimmedText.h"
#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <string>

namespace corvanel::WordAttribution {

namespace {

using platform::UnicodeText;

constexpr double shortestRun = 0.25; // seconds: a run shorter than this is a sliver

// Characters are judged by their first code point, so a letter with combining marks is one letter.
bool isWordCharacter(std::string_view character) {
    // Only the straight apostrophe counts; the curly one, U+2019, is neither alphabetic nor
    // numeric and so is treated as punctuation.
    const char32_t c = UnicodeText::firstCodePoint(character);
    return c == U'\'' || UnicodeText::isAlphabetic(c) || UnicodeText::isNumeric(c);
}

bool isWhiteSpace(std::string_view character) {
    return UnicodeText::isWhiteSpace(UnicodeText::firstCodePoint(character));
}

// The word characters of a text, each lower-cased on its own so that text and words fold alike.
std::string letters(std::string_view text, std::size_t& count) {
    std::string folded;
    for (const std::string& character : UnicodeText::graphemes(text)) {
        if (isWordCharacter(character)) {
            folded += UnicodeText::lowercased(character);
            // Adds to the caller's count without resetting it, so the caller starts it at zero.
            ++count;
        }
    }
    return folded;
}

// Whether the last character of the stretch that is not white space is not a word character; a stretch of
// only white space does not end with punctuation.
bool endsWithPunctuation(std::string_view stretch) {
    const std::vector<std::string> characters = UnicodeText::graphemes(stretch);
    for (auto it = characters.rbegin(); it != characters.rend(); ++it)
        if (!isWhiteSpace(*it))
            return !isWordCharacter(*it);
    return false;
}

// A run under construction. Neighbouring stretches have different speakers, and none is empty, so
// last - 1 is a valid word index.
struct Stretch {
    SpeakerID speaker;
    std::size_t first;
    std::size_t last; // one past
};

} // namespace

// Matches by order, not by searching: the n-th word character of the text must be the n-th of the
// words. For the text "Hi, you" and the words "Hi" and "you", positions is 0, 1, 4, 5, 6 and
// cumulative is 2, 5. The first word's last letter is at 1, the comma is taken along, and the ends
// are 3 and 7.
std::optional<std::vector<std::size_t>> wordEnds(std::string_view text, const std::vector<TimedWord>& words) {
    const std::vector<std::size_t> bounds = UnicodeText::graphemeBoundaries(text);
    const std::size_t characters = bounds.size() - 1;
    std::vector<char> word(characters);
    std::vector<char> space(characters);
    std::vector<std::size_t> positions;
    std::string textLetters;
    for (std::size_t k = 0; k < characters; ++k) {
        const std::string_view character = text.substr(bounds[k], bounds[k + 1] - bounds[k]);
        word[k] = isWordCharacter(character);
        space[k] = isWhiteSpace(character);
        if (word[k]) {
            positions.push_back(k);
            textLetters += UnicodeText::lowercased(character);
        }
    }

    std::vector<std::size_t> cumulative;
    std::string wordLetters;
    std::size_t total = 0;
    for (const TimedWord& timed : words) {
        std::size_t count = 0;
        wordLetters += letters(timed.text, count);
        // A word without letters or numbers has no last letter to look up in positions, so the
        // whole line is given up.
        if (count == 0)
            return std::nullopt;
        total += count;
        cumulative.push_back(total);
    }
    // The equal totals keep cumulative[w] - 1 within positions below. They are compared separately
    // because lower-casing can change how many code points a character takes.
    if (total != positions.size() || textLetters != wordLetters)
        return std::nullopt;

    std::vector<std::size_t> ends;
    ends.reserve(words.size());
    for (std::size_t w = 0; w < words.size(); ++w) {
        // Punctuation right after a word stays with it.
        std::size_t k = positions[cumulative[w] - 1] + 1;
        while (k < characters && !word[k] && !space[k])
            ++k;
        // k can equal characters when the word closes the text; bounds has one entry more than
        // there are characters, so the lookup still holds.
        ends.push_back(bounds[k]);
    }
    // Whatever follows the last word, white space included, goes to it, so the words together
    // cover the whole text.
    if (!ends.empty())
        ends.back() = text.size();
    return ends;
}

// Works in three passes: every word gets a speaker, changes in mid-sentence are moved or removed,
// and runs that are too short are merged into a neighbour. The order matters, since the second
// pass can itself leave short runs for the third.
std::vector<Run> runs(const std::vector<std::optional<SpeakerID>>& speakers, std::string_view text,
                      const std::vector<TimedWord>& words, const std::vector<std::size_t>& ends) {
    const std::size_t count = std::min({speakers.size(), words.size(), ends.size()});
    const auto firstHeard = std::find_if(speakers.begin(), speakers.begin() + std::ptrdiff_t(count),
                                         [](const auto& s) { return s.has_value(); });
    if (firstHeard == speakers.begin() + std::ptrdiff_t(count))
        return {};

    // A word heard as nobody belongs to whoever spoke before it; the words before the first one heard, to it.
    std::vector<SpeakerID> p(count);
    SpeakerID last = **firstHeard;
    for (std::size_t w = 0; w < count; ++w) {
        if (speakers[w])
            last = *speakers[w];
        p[w] = last;
    }

    auto wordEndsWithPunctuation = [&](std::size_t w) {
        // The slice begins where the previous word ended, so it can open with white space or an
        // opening quote; only its last visible character is judged.
        const std::size_t from = w == 0 ? 0 : ends[w - 1];
        return endsWithPunctuation(text.substr(from, ends[w] - from));
    };
    // Sums the words alone and leaves out the pauses between them, unlike duration below, which
    // measures from the first word's start to the last word's end.
    auto seconds = [&](std::size_t first, std::size_t last) {
        double sum = 0;
        for (std::size_t w = first; w < last; ++w)
            sum += words[w].end - words[w].start;
        return sum;
    };

    // A change of speaker between words that run on in one sentence is most likely the voice activity
    // lagging: move it to punctuation nearby, or else give the shorter side to the longer.
    for (std::size_t l = 1; l < count; ++l) {
        if (p[l] == p[l - 1] || wordEndsWithPunctuation(l - 1))
            continue;
        std::optional<std::size_t> boundary;
        // Looks at changes up to three words either way: l = 5 tries m = 2 to 8. It starts at 1 or
        // later because m - 1 must be a word, and the test on l keeps the unsigned subtraction
        // from wrapping.
        const std::size_t low = std::max<std::size_t>(1, l >= 3 ? l - 3 : 0);
        const std::size_t high = std::min(l + 4, count);
        for (std::size_t m = low; m < high; ++m) {
            if (m == l || !wordEndsWithPunctuation(m - 1))
                continue;
            const std::size_t distance = m < l ? l - m : m - l;
            const std::size_t best = !boundary ? 0 : (*boundary < l ? l - *boundary : *boundary - l);
            // The strict comparison gives a tie to the earlier place: with l = 5, punctuation
            // before both 4 and 6 picks 4.
            if (!boundary || distance < best)
                boundary = m;
        }
        // The words between the old and new place change sides. With l = 5 and m = 7, words 5 and
        // 6 take the speaker of word 4; with m = 3, words 3 and 4 take the speaker of word 5. The
        // value copied lies outside the filled range, so the fill cannot overwrite it.
        if (boundary) {
            const std::size_t m = *boundary;
            if (m < l)
                std::fill(p.begin() + std::ptrdiff_t(m), p.begin() + std::ptrdiff_t(l), p[l]);
            else
                std::fill(p.begin() + std::ptrdiff_t(l), p.begin() + std::ptrdiff_t(m), p[l - 1]);
            continue;
        }
        // Each side reaches as far as its speaker goes on without a break, not just to the end of
        // the sentence.
        std::size_t oldFirst = l - 1;
        while (oldFirst > 0 && p[oldFirst - 1] == p[l - 1])
            --oldFirst;
        std::size_t newLast = l + 1;
        while (newLast < count && p[newLast] == p[l])
            ++newLast;
        // A tie goes to the earlier speaker. With 0.9 seconds before the change and 0.4 after, the
        // later words go to the earlier speaker.
        if (seconds(l, newLast) <= seconds(oldFirst, l))
            std::fill(p.begin() + std::ptrdiff_t(l), p.begin() + std::ptrdiff_t(newLast), p[l - 1]);
        else
            std::fill(p.begin() + std::ptrdiff_t(oldFirst), p.begin() + std::ptrdiff_t(l), p[l]);
    }

    std::vector<Stretch> stretches;
    for (std::size_t w = 0; w < count; ++w) {
        if (stretches.empty() || stretches.back().speaker != p[w])
            stretches.push_back({p[w], w, w + 1});
        else
            stretches.back().last = w + 1;
    }

    auto duration = [&](const Stretch& s) { return words[s.last - 1].end - words[s.first].start; };
    // The target keeps its speaker and takes over the other's words. Its reference is not used
    // after the erase, which shifts the elements.
    auto merge = [&](std::size_t from, std::size_t into) {
        Stretch& target = stretches[into];
        target.first = std::min(target.first, stretches[from].first);
        target.last = std::max(target.last, stretches[from].last);
        stretches.erase(stretches.begin() + std::ptrdiff_t(from));
        std::vector<Stretch> joined;
        // Removing a stretch can bring two of the same speaker together: A, B, A with B merged
        // into the first A leaves A, A, joined here into one. Without this the list would hold
        // neighbours with equal speakers.
        for (const Stretch& s : stretches) {
            if (!joined.empty() && joined.back().speaker == s.speaker)
                joined.back().last = s.last;
            else
                joined.push_back(s);
        }
        stretches = std::move(joined);
    };
    // Each merge removes at least one stretch, so the loop ends. The search starts afresh every
    // time because a merge changes durations and neighbours.
    while (stretches.size() >= 2) {
        // The first stretch has nothing before it and goes to the next one, whoever speaks there.
        if (duration(stretches[0]) < shortestRun) {
            merge(0, 1);
            continue;
        }
        // A short run between two different speakers may well be a third voice and stays.
        std::optional<std::size_t> sliver;
        for (std::size_t j = 1; j < stretches.size() && !sliver; ++j) {
            const bool lastOne = j + 1 == stretches.size();
            // lastOne is tested first so that stretches[j + 1] is not read past the end.
            if (duration(stretches[j]) < shortestRun &&
                (lastOne || stretches[j - 1].speaker == stretches[j + 1].speaker))
                sliver = j;
        }
        if (!sliver)
            break;
        merge(*sliver, *sliver - 1);
    }

    std::vector<Run> answer;
    answer.reserve(stretches.size());
    for (const Stretch& s : stretches)
        answer.push_back({s.speaker, {s.first, s.last}});
    return answer;
}

Split split(const TranscriptDocument& document, const std::map<UUID, std::vector<TimedWord>>& words,
            const SpeakerOf& speaker) {
    // The copy keeps the rest of the document; only the lines are built anew, in their old order.
    Split result{document, {}};
    result.document.utterances.clear();
    for (const Utterance& line : document.utterances) {
        const auto found = words.find(line.id);
        auto keepWhole = [&] {
            result.document.utterances.push_back(line);
            // A line with an empty word list still gets a piece, with the range [0, 0).
            if (found != words.end())
                result.pieces.push_back({line.id, line.id, {0, found->second.size()}});
        };
        if (!line.isFinal || line.source != AudioSource::system || found == words.end() || found->second.empty()) {
            keepWhole();
            continue;
        }
        const std::vector<TimedWord>& lineWords = found->second;
        const auto ends = wordEnds(line.text, lineWords);
        if (!ends) {
            keepWhole();
            continue;
        }
        // One entry per word, empty ones included, so that indices in heard, lineWords and ends
        // agree.
        std::vector<std::optional<SpeakerID>> heard;
        heard.reserve(lineWords.size());
        for (const TimedWord& word : lineWords)
            heard.push_back(speaker(word.start, word.end));
        const std::vector<Run> lineRuns = runs(heard, line.text, lineWords, *ends);
        if (lineRuns.empty()) {
            keepWhole();
            continue;
        }
        for (std::size_t k = 0; k < lineRuns.size(); ++k) {
            const Run& run = lineRuns[k];
            const bool first = k == 0;
            const bool last = k + 1 == lineRuns.size();
            // Turns the word range into bytes. A run holds at least one word, so upperBound - 1 is
            // a valid index.
            const std::size_t from = run.words.lowerBound == 0 ? 0 : (*ends)[run.words.lowerBound - 1];
            const std::size_t to = (*ends)[run.words.upperBound - 1];
            Utterance piece;
            piece.id = first ? line.id : UUID::random();
            piece.source = AudioSource::system;
            piece.speaker = run.speaker;
            piece.text = trimmedText(std::string_view(line.text).substr(from, to - from));
            // The outer edges come from the line and the inner ones from the words, so a line with
            // a single run keeps its own times.
            piece.start = first ? line.start : lineWords[run.words.lowerBound].start;
            piece.end = last ? line.end : lineWords[run.words.upperBound - 1].end;
            // The line may end before its last run's first word starts: an end of 10.0 and a start
            // of 10.2 give an end of 10.2, not a negative length.
            piece.end = std::max(piece.start, piece.end);
            piece.isFinal = true;
            // Must come before the push below, which moves from piece.
            result.pieces.push_back({piece.id, line.id, run.words});
            result.document.utterances.push_back(std::move(piece));
        }
    }
    return result;
}

} // namespace corvanel::WordAttribution
