/*
 * Builds the word list that a transcription's prompt carries and judges whether decoded text is
 * that prompt coming back. `sources` gathers names from the meeting, the transcript and the user's
 * list; `words` passes them through one Candidates, so the order of its calls is the order of the
 * result. `fitting` favours the front of whatever list it gets and measures the line that
 * `context` renders, whose opening `echoes` looks for. No state outlives a call.
 */
#include "CorvanelCore/Transcript/Vocabulary.h"

#include "CorvanelCore/Foundation/TrimmedText.h"
#include "CorvanelCore/MeetingApps/MeetingParticipants.h"
#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <unordered_set>

namespace corvanel::Vocabulary {
namespace {

using platform::UnicodeText;

// The slash is absent here though isEchoSeparator has it: a typed "A/B" stays one word.
bool isListSeparator(char32_t c) {
    return c == U'\n' || c == U'\r' || c == U',' || c == U'\uFF0C' || c == U'\u3001' || c == U';' ||
           c == U'\uFF1B';
}

bool isEchoSeparator(char32_t c) {
    return c == U',' || c == U'\uFF0C' || c == U'\u3001' || c == U';' || c == U'\uFF1B' || c == U'/';
}

bool isParenthesis(char32_t c) { return c == U'(' || c == U')' || c == U'\uFF08' || c == U'\uFF09'; }

// The words of the text joined by single spaces: inner runs of white space become one blank, the ends go.
std::string collapsedWhitespace(std::u32string_view text) {
    std::u32string joined;
    std::u32string part;
    // The blank goes in front of a word, and only when one is already there, so neither end gets
    // one; an empty part adds nothing, which is how a run of blanks shrinks to one.
    auto flush = [&] {
        if (part.empty())
            return;
        if (!joined.empty())
            joined.push_back(U' ');
        joined += part;
        part.clear();
    };
    for (char32_t c : text) {
        if (UnicodeText::isWhiteSpace(c))
            flush();
        else
            part.push_back(c);
    }
    // The last word has no white space after it to trigger the flush.
    flush();
    return UnicodeText::utf8(joined);
}

std::string collapsedWhitespace(std::string_view text) {
    return collapsedWhitespace(std::u32string_view(UnicodeText::codePoints(text)));
}

// Empty text passes. `echoes` relies on this: two listed words that touch count as a run, and a
// text with nothing left over counts as a repeat.
bool holdsOnly(std::string_view text, bool (*allowed)(char32_t)) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        if (!allowed(UnicodeText::nextCodePoint(text, offset)))
            return false;
    }
    return true;
}

bool isGap(char32_t c) { return UnicodeText::isWhiteSpace(c) || isEchoSeparator(c); }
// Wider than isGap: inside a run of words only blanks and list marks may stand, while the
// remainder of a whole text may also hold full stops and other punctuation.
bool isLeftover(char32_t c) { return isGap(c) || UnicodeText::isPunctuation(c); }

// Takes its own copy, so the caller's order is untouched; words added at the same moment keep
// their relative order.
std::vector<Word> newestFirst(std::vector<Word> words) {
    std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.added > b.added; });
    return words;
}

// The text folded one user-perceived character at a time, so that a match in the folded text maps back to
// whole characters of the original.
struct FoldedText {
    std::string folded;
    std::vector<std::size_t> foldedStarts;   // where each character begins in `folded`, then its size
    std::vector<std::size_t> originalStarts; // where the same character begins in the text, then its size

    explicit FoldedText(std::string_view text) {
        std::vector<std::size_t> bounds = UnicodeText::graphemeBoundaries(text);
        // Each pair of neighbouring bounds is one character. `i + 1 < size` also holds for an
        // empty list, where `size - 1` would wrap around.
        for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
            foldedStarts.push_back(folded.size());
            originalStarts.push_back(bounds[i]);
            // Folding can change the byte length, so both offsets are recorded per character: "Éa"
            // folds to "ea", with folded starts 0, 1, 2 and original starts 0, 2, 3.
            folded += UnicodeText::folded(text.substr(bounds[i], bounds[i + 1] - bounds[i]));
        }
        // The closing entries let a match that runs to the very end of the text map back like any
        // other.
        foldedStarts.push_back(folded.size());
        originalStarts.push_back(text.size());
    }

    // The index of the character beginning at `offset` of `folded`, if one does.
    std::optional<std::size_t> character(std::size_t offset) const {
        // The starts never decrease, which the binary search needs. A character that folds to
        // nothing shares its start with the next one, and the first of them is returned.
        auto it = std::lower_bound(foldedStarts.begin(), foldedStarts.end(), offset);
        if (it == foldedStarts.end() || *it != offset)
            return std::nullopt;
        return static_cast<std::size_t>(it - foldedStarts.begin());
    }
};

struct Match {
    std::size_t start; // byte offsets into the original text
    std::size_t end;
    // Index into the list of words; `echoes` compares these to tell list order.
    std::size_t word;
};

// Every occurrence of every listed word, regardless of case, diacritics and width, reduced to a row that
// does not overlap: earlier first, and the longer of two that start together.
std::vector<Match> wordMatches(std::string_view text, const std::vector<std::string>& words) {
    FoldedText folded(text);
    std::vector<Match> matches;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i].empty())
            continue;
        std::string needle = UnicodeText::folded(words[i]);
        // A word that is not empty may still fold to nothing. An empty needle is found at every
        // offset and would never move `from` forward, so the loop would not end.
        if (needle.empty())
            continue;
        std::size_t from = 0;
        while (true) {
            std::size_t found = folded.folded.find(needle, from);
            if (found == std::string::npos)
                break;
            auto first = folded.character(found);
            auto last = folded.character(found + needle.size());
            // The hit begins or ends inside the folded form of a character and has no place in the
            // original. Going on one byte later still finds a proper match that overlaps it.
            if (!first || !last) {
                from = found + 1;
                continue;
            }
            matches.push_back({folded.originalStarts[*first], folded.originalStarts[*last], i});
            from = found + needle.size();
        }
    }
    // Putting the longer match first lets the pass below keep "Anna Smith" and drop the "Anna"
    // inside it. Equal spans stay in list order, so the earlier word wins.
    std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
        return a.start != b.start ? a.start < b.start : a.end - a.start > b.end - b.start;
    });
    std::vector<Match> kept;
    // Comparing with the last kept match is enough because starts ascend. With "Anna Smith" and
    // "Smith Jones" listed, "Anna Smith Jones" keeps the first, ending at 10, and drops the
    // second, starting at 5.
    for (const Match& match : matches) {
        if (kept.empty() || match.start >= kept.back().end)
            kept.push_back(match);
    }
    return kept;
}

// Adds a text once per key, with its white space collapsed.
class Candidates {
public:
    // The first spelling of a key is the one that stays; later ones with other case or accents are
    // dropped, as is a text whose key is empty.
    void add(std::string_view text) {
        std::string joined = collapsedWhitespace(text);
        std::string key = RememberedVoice::key(joined);
        if (!key.empty() && seen_.insert(std::move(key)).second)
            result_.push_back(std::move(joined));
    }

    // A person's name, and after it every remembered voice (not the user's) that goes by the same name.
    void addPerson(std::string_view name, const std::vector<RememberedVoice>& voices) {
        std::optional<std::string> cleaned = cleanPersonName(name);
        if (!cleaned)
            return;
        // The name as the meeting gives it goes in before the remembered spellings, so it wins
        // where their keys are equal.
        add(*cleaned);
        std::string key = RememberedVoice::key(*cleaned);
        for (const RememberedVoice& voice : voices) {
            if (voice.isYou())
                continue;
            // A match on one alias is enough to bring in the voice's name and all its other
            // aliases.
            bool named = RememberedVoice::key(voice.name) == key ||
                         std::any_of(voice.aliases.begin(), voice.aliases.end(),
                                     [&](const std::string& alias) { return RememberedVoice::key(alias) == key; });
            if (!named)
                continue;
            add(voice.name);
            for (const std::string& alias : voice.aliases)
                add(alias);
        }
    }

    // Moves the list out while the seen keys remain, so this must be the last call on the object.
    std::vector<std::string> take() { return std::move(result_); }

private:
    std::unordered_set<std::string> seen_;
    std::vector<std::string> result_;
};

} // namespace

JsonValue Word::json(JsonDateForm dateForm) const {
    JsonValue value = JsonValue::object();
    value["id"] = jsonUUID(id);
    value["text"] = text;
    value["added"] = jsonDate(added, dateForm);
    return value;
}

Word Word::fromJson(const JsonValue& value, const std::string& where, JsonDateForm dateForm) {
    JsonObject object(value, where, dateForm);
    return Word{object.uuid("id"), object.string("text"), object.date("added")};
}

std::optional<std::string> normalized(std::string_view text) {
    std::string word = collapsedWhitespace(text);
    // Length is checked after collapsing, so surplus blanks do not count against it; exactly
    // `longestWord` characters still pass.
    if (word.empty() || static_cast<std::int64_t>(UnicodeText::graphemeCount(word)) > longestWord)
        return std::nullopt;
    return word;
}

std::vector<std::string> entries(std::string_view typed) {
    std::vector<std::string> result;
    std::u32string piece;
    auto flush = [&] {
        if (auto word = normalized(UnicodeText::utf8(piece)))
            result.push_back(std::move(*word));
        // Clears after a rejected piece too, or an over-long one would run on into the next. "Ann,
        // ;Bo" gives "Ann" and "Bo": the blank between the marks normalizes to none.
        piece.clear();
    };
    for (char32_t c : UnicodeText::codePoints(typed)) {
        if (isListSeparator(c))
            flush();
        else
            piece.push_back(c);
    }
    flush();
    return result;
}

std::vector<Word> shown(const std::vector<Word>& words) {
    std::vector<Word> result;
    std::unordered_set<std::string> seen;
    // Going from the newest down means the latest spelling of a key is the one shown. The words
    // moved from belong to the sorted copy, not to the caller.
    for (Word& word : newestFirst(words)) {
        if (seen.insert(RememberedVoice::key(word.text)).second)
            result.push_back(std::move(word));
    }
    return result;
}

std::string context(const std::vector<std::string>& words) {
    // `echoes` searches for this opening in lower case, so the two must change together.
    std::string prompt = "Vocabulary: ";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0)
            prompt += ", ";
        prompt += words[i];
    }
    return prompt + ".";
}

std::vector<std::string> fitting(const std::vector<std::string>& words, std::int64_t budget,
                                 const std::function<std::int64_t(const std::string&)>& measure) {
    std::vector<std::string> accepted;
    for (const std::string& word : words) {
        accepted.push_back(word);
        // The whole prompt is measured each time, so separators and the full stop count. With a
        // budget of 21 characters, "Anna" makes 17, "Bernadette" would make 29 and is taken out
        // again, and "Al" then makes exactly 21.
        if (measure(context(accepted)) > budget)
            accepted.pop_back();
    }
    return accepted;
}

bool echoes(std::string_view text, const std::vector<std::string>& words) {
    // Only case is folded for this search, and it is skipped without words.
    if (!words.empty() && UnicodeText::folded(text, {.caseInsensitive = true,
                                                     .diacriticInsensitive = false,
                                                     .widthInsensitive = false})
                                  .find("vocabulary:") != std::string::npos)
        return true;

    std::vector<Match> matches = wordMatches(text, words);
    // One listed word alone proves nothing: it may be a name that was really spoken.
    if (matches.size() < 2)
        return false;

    int pairsInOrder = 0;
    for (std::size_t i = 0; i + 1 < matches.size(); ++i) {
        const Match& m = matches[i];
        const Match& n = matches[i + 1];
        // Later in the list is enough; the words need not be neighbours there. Kept matches do not
        // overlap, so the length of the gap cannot go below zero.
        bool inOrder = n.word > m.word && holdsOnly(text.substr(m.end, n.start - m.end), isGap);
        // Two pairs in a row are three words. With Anna, Ben and Carla listed, "Anna, Ben, Carla"
        // counts 1, 2 and is a repeat; "Anna and Ben, Carla" counts 0, 1 and is not.
        pairsInOrder = inOrder ? pairsInOrder + 1 : 0;
        if (pairsInOrder == 2)
            return true;
    }

    // What remains once the matches are cut out, whatever their order: "Ben. Anna!" leaves ". !"
    // and so counts as a repeat.
    std::string rest;
    std::size_t from = 0;
    for (const Match& match : matches) {
        rest.append(text.substr(from, match.start - from));
        from = match.end;
    }
    rest.append(text.substr(from));
    return holdsOnly(rest, isLeftover);
}

std::optional<std::string> cleanPersonName(std::string_view name) {
    std::string trimmed = trimmedText(name);
    if (!MeetingParticipants::isPersonName(trimmed))
        return std::nullopt;

    // A trailing note in parentheses ("Dana Smith (Acme)") with the blanks before it; a name that is
    // nothing but such a note stays whole.
    std::u32string points = UnicodeText::codePoints(trimmed);
    if (!points.empty() && (points.back() == U')' || points.back() == U'\uFF09')) {
        std::size_t open = points.size() - 1;
        bool found = false;
        // Walks back from the closing mark to its opening one. Another closing mark on the way
        // ends the search, so a note with parentheses nested at its end leaves the name whole.
        while (open > 0) {
            --open;
            char32_t c = points[open];
            if (c == U'(' || c == U'\uFF08') {
                found = true;
                break;
            }
            if (isParenthesis(c))
                break;
        }
        if (found) {
            std::size_t start = open;
            while (start > 0 && UnicodeText::isWhiteSpace(points[start - 1]))
                --start;
            if (start > 0)
                trimmed = UnicodeText::utf8(std::u32string_view(points).substr(0, start));
        }
    }
    // Tested after the note is gone, so a note behind the user's own placeholder name does not
    // hide it.
    if (trimmed.empty() || RememberedVoice::key(trimmed) == RememberedVoice::key(RememberedVoice::yourName))
        return std::nullopt;
    return trimmed;
}

Sources sources(const Meeting& meeting, const std::optional<TranscriptDocument>& transcript,
                const std::optional<SpeakerActivity>& activity, const std::vector<std::string>& yourNames,
                const std::vector<Word>& words) {
    Sources result;
    if (meeting.event)
        result.meetingNames.push_back(meeting.event->title);
    if (meeting.origin && meeting.origin->name)
        result.meetingNames.push_back(*meeting.origin->name);
    if (meeting.laterOrigins) {
        for (const Meeting::Origin& origin : *meeting.laterOrigins) {
            if (origin.name)
                result.meetingNames.push_back(*origin.name);
        }
    }
    // A title equal to the automatic one is left out.
    if (meeting.automaticTitle != meeting.title)
        result.meetingNames.push_back(meeting.title);

    // This assignment replaces the list, so it has to come before the transcript's speakers are
    // appended.
    if (activity)
        result.people = activity->speakingTimes();
    if (transcript) {
        // `speakers` is keyed by the identifier's text, so it is already in ascending order.
        for (const auto& [raw, info] : transcript->speakers) {
            SpeakerID id{raw};
            // Other kinds of identifier contribute no name.
            if (raw != "you" && !raw.starts_with("spk-") && !raw.starts_with("live-"))
                continue;
            // A speaker still under the default name has not been named by anyone, so there is
            // nothing to spell.
            if (info.name != id.defaultName())
                result.people.push_back(info.name);
        }
    }
    if (meeting.event)
        result.invited = meeting.event->invited;
    result.yours = yourNames;
    for (const Word& word : newestFirst(words))
        result.added.push_back(word.text);
    return result;
}

std::vector<std::string> words(const Sources& sources, const std::vector<RememberedVoice>& voices) {
    Candidates candidates;
    for (const std::string& name : sources.meetingNames) {
        // Long titles are skipped whole, not cut; this limit applies to meeting names alone.
        if (UnicodeText::graphemeCount(name) <= 80)
            candidates.add(name);
    }
    for (const std::string& person : sources.people)
        candidates.addPerson(person, voices);
    auto you = std::find_if(voices.begin(), voices.end(), [](const RememberedVoice& v) { return v.isYou(); });
    if (you != voices.end()) {
        // A voice still called by the placeholder adds no name, but its aliases are used all the
        // same.
        if (RememberedVoice::key(you->name) != RememberedVoice::key(RememberedVoice::yourName))
            candidates.add(you->name);
        for (const std::string& alias : you->aliases)
            candidates.add(alias);
    }
    for (const std::string& name : sources.yours)
        candidates.add(name);
    for (const std::string& word : sources.added)
        candidates.add(word);
    // Invited people come last: when `fitting` is given this list, they get only the budget that
    // the sources above leave.
    for (const std::string& person : sources.invited)
        candidates.addPerson(person, voices);
    return candidates.take();
}

} // namespace corvanel::Vocabulary
