/*
 * Turns typed search text into terms, then uses them both to write SQLite FTS5 expressions for the
 * index and to test, highlight and shorten lines in memory. parse splits the text at quote marks,
 * tokenizes each piece and builds words, phrases and runs of adjacent characters. ftsQuery and
 * matchTerm then apply the tiers to those terms, one in the index and the other on a line's
 * tokens. Both sides share nearUnits and the same size conditions, so a change to a tier on one
 * side has to be made on the other. Ranges are byte offsets into the text, while limits and cuts
 * count user-perceived characters.
 */
#include "CorvanelCore/Search/SearchQuery.h"

#include "CorvanelCore/Logging/FileLog.h"
#include "Platform/Text/UnicodeText.h"
#include "Platform/Text/WordBreaks.h"

#include <algorithm>
#include <map>
#include <unordered_set>

namespace corvanel {

namespace {

using platform::UnicodeText;
using Token = SearchText::Token;
using Range = SearchText::Range;

constexpr std::string_view ellipsis = "\u2026";

// The user-perceived characters of a text as views into it.
std::vector<std::string_view> charactersOf(std::string_view text) {
    auto bounds = UnicodeText::graphemeBoundaries(text);
    std::vector<std::string_view> characters;
    // Boundaries include both ends of the text, so n characters have n + 1 of them. The test for
    // empty keeps the unsigned subtraction from wrapping round.
    characters.reserve(bounds.empty() ? 0 : bounds.size() - 1);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        characters.push_back(text.substr(bounds[i], bounds[i + 1] - bounds[i]));
    }
    return characters;
}

// Judged by the first code point alone, so a base character with combining marks counts as its
// base does.
bool isWhitespaceCharacter(std::string_view character) {
    return !character.empty() && UnicodeText::isWhiteSpace(UnicodeText::firstCodePoint(character));
}

bool isLetterCharacter(std::string_view character) {
    return !character.empty() && UnicodeText::isAlphabetic(UnicodeText::firstCodePoint(character));
}

std::size_t characterCount(std::string_view text) {
    auto bounds = UnicodeText::graphemeBoundaries(text);
    return bounds.empty() ? 0 : bounds.size() - 1;
}

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
    std::string result;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) result.append(separator);
        result.append(texts[i]);
    }
    return result;
}

bool hasScalarIn(const std::vector<std::string>& characters, char32_t low, char32_t high) {
    for (const auto& character : characters) {
        for (char32_t scalar : UnicodeText::codePoints(character)) {
            if (scalar >= low && scalar <= high) return true;
        }
    }
    return false;
}

// The conditions under which matchTerm tries the words tier, repeated here for the index query. If
// they drift apart, the index returns lines the in-memory check rejects, or never offers lines it
// would accept.
bool qualifiesForWords(const SearchQuery::Term::Run& run) {
    return run.characters.size() >= 3 && run.groups.size() >= 2;
}

bool qualifiesForNear(const SearchQuery::Term::Run& run) {
    return run.characters.size() >= 3 && SearchQuery::nearUnits(run).size() >= 2;
}

} // namespace

// Checked before the cast, so that a number from outside cannot become a Tier value that none of
// the branches here expect.
std::optional<SearchQuery::Tier> SearchQuery::tier(int rawValue) {
    if (rawValue < 0 || rawValue > 3) return std::nullopt;
    return static_cast<Tier>(rawValue);
}

bool SearchQuery::isQuoteMark(std::string_view character) {
    return character == "\"" || character == "\u201C" || character == "\u201D" || character == "\u300C" ||
           character == "\u300D";
}

// Characters that segmentRun leaves out when they form a group of their own. The set is built
// once, on first use, and its transparent comparison allows lookups by string view.
const std::set<std::string, std::less<>>& SearchQuery::stopCharacters() {
    static const std::set<std::string, std::less<>> characters{
        "的", "地", "得", "了", "着", "过", "吗", "呢", "吧", "啊", "呀", "嘛", "哦", "嗯", "是", "在", "和",
        "与", "跟", "及", "把", "被", "就", "都", "也", "还", "又", "再", "这", "那", "个", "些",
        "の", "は", "が", "を", "に", "で", "と", "も", "へ"};
    return characters;
}

// Each quote mark flips between quoted and unquoted, whichever mark it is, so a pair need not
// correspond. A quote never closed runs to the end: a "b c gives an unquoted piece with a and a
// quoted piece with b c. Empty pieces are not kept.
std::vector<SearchQuery::Piece> SearchQuery::splitPieces(std::string_view text) {
    std::vector<Piece> pieces;
    std::string buffer;
    bool quoted = false;
    for (std::string_view character : charactersOf(text)) {
        if (isQuoteMark(character)) {
            if (!buffer.empty()) pieces.push_back(Piece{std::move(buffer), quoted});
            // A moved-from string has an unspecified value, so it is cleared before more
            // characters are appended.
            buffer.clear();
            quoted = !quoted;
        } else {
            buffer.append(character);
        }
    }
    if (!buffer.empty()) pieces.push_back(Piece{std::move(buffer), quoted});
    return pieces;
}

// Splits a run of characters into words by the platform's word breaks. Characters that no word
// covers become groups of their own, so before stop characters are dropped the groups cover the
// whole run in order. The result always has at least one group.
std::vector<std::vector<std::string>> SearchQuery::segmentRun(const std::vector<std::string>& characters) {
    if (characters.size() < 2) return {characters};

    // The language is set rather than guessed: a short run of Han reads the same in several languages.
    std::string locale = "zh_Hans";
    // Kana is looked for first, so a run mixing Han and kana is segmented as Japanese; Han alone
    // falls to the Chinese default.
    if (hasScalarIn(characters, 0x3040, 0x30FF)) {
        locale = "ja";
    } else if (hasScalarIn(characters, 0x0E00, 0x0E7F)) {
        locale = "th";
    }

    std::string joinedText;
    std::vector<std::size_t> starts;
    for (const auto& character : characters) {
        starts.push_back(joinedText.size());
        joinedText.append(character);
    }

    std::vector<std::vector<std::string>> groups;
    auto group = [&characters](std::size_t from, std::size_t to) {
        return std::vector<std::string>(characters.begin() + static_cast<std::ptrdiff_t>(from),
                                        characters.begin() + static_cast<std::ptrdiff_t>(to));
    };
    std::size_t next = 0; // the first character not yet in a group
    for (const auto& word : platform::WordBreaks::segments(joinedText, locale)) {
        if (!word.isWord) continue;
        // Word breaks come as byte offsets and are turned into character indexes here. With three
        // characters starting at bytes 0, 3 and 6, a word from 3 to 9 gives first 1 and end 3, and
        // the character at 0 becomes a gap group before it.
        auto firstIt = std::lower_bound(starts.begin(), starts.end(), word.begin);
        auto endIt = std::lower_bound(starts.begin(), starts.end(), word.end);
        std::size_t first = static_cast<std::size_t>(firstIt - starts.begin());
        std::size_t end = static_cast<std::size_t>(endIt - starts.begin()); // one past the last that starts before
        // Skips a word that covers no character start, or that overlaps a group already made, so
        // no character lands in two groups.
        if (first >= end || first < next) continue;
        if (first > next) groups.push_back(group(next, first));
        groups.push_back(group(first, end));
        next = end;
    }
    if (next < characters.size()) groups.push_back(group(next, characters.size()));
    if (groups.size() < 2) return {characters};

    std::vector<std::vector<std::string>> kept;
    const auto& stops = stopCharacters();
    for (auto& g : groups) {
        // Only a group of one character can be dropped; the same character inside a longer word
        // stays, since it is part of that word.
        if (g.size() == 1 && stops.contains(g.front())) continue;
        kept.push_back(g);
    }
    // A run made up of stop characters alone keeps its groups, as it would otherwise have nothing
    // left to search for.
    return kept.empty() ? groups : kept;
}

// Text without any token gives a query with no terms, which match answers with no result. The
// limit is applied before anything is tokenized, so the terms and the stored text describe the
// same shortened input.
SearchQuery SearchQuery::parse(std::string_view text) {
    SearchQuery query;
    auto characters = charactersOf(text);
    if (characters.size() > maximumTextLength) {
        FileLog::write("search: a search text of " + std::to_string(characters.size()) +
                       " characters is cut to its first " + std::to_string(maximumTextLength));
        characters.resize(maximumTextLength);
        // The characters are views into text, so the pointer difference is the byte length up to
        // the end of the last one kept. The cut therefore never splits a character.
        text = text.substr(0, static_cast<std::size_t>(characters.back().data() + characters.back().size() -
                                                       text.data()));
    }
    query.text = std::string(text);

    bool openAtEnd = !characters.empty() && !isWhitespaceCharacter(characters.back()) &&
                     !isQuoteMark(characters.back());

    auto pieces = splitPieces(text);
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        const Piece& piece = pieces[p];
        auto tokens = SearchText::tokens(piece.text);
        if (tokens.empty()) continue;

        if (piece.isQuoted) {
            Term::Phrase phrase;
            // Words and single characters alike go into one phrase, in order, and the last word of
            // a quoted piece never becomes a prefix.
            for (auto& token : tokens) phrase.texts.push_back(token.text);
            query.terms.push_back(Term{std::move(phrase)});
            continue;
        }

        bool lastPiece = p + 1 == pieces.size();
        for (std::size_t i = 0; i < tokens.size();) {
            const Token& token = tokens[i];
            if (token.kind == Token::Kind::word) {
                // Only the word still being typed matches as a prefix, and only from three
                // characters on: pla also finds plan, while pl, or pla followed by a space, must
                // match a whole word.
                bool isPrefix = lastPiece && i + 1 == tokens.size() && openAtEnd && characterCount(token.text) > 2;
                query.terms.push_back(Term{Term::Word{token.text, isPrefix}});
                ++i;
                continue;
            }
            Term::Run run;
            run.characters.push_back(token.text);
            std::size_t j = i + 1;
            // A run grows only while each character token starts exactly where the previous one
            // ended. A space, a sign or a word between them ends it, and the next character opens
            // a new term.
            while (j < tokens.size() && tokens[j].kind == Token::Kind::character &&
                   tokens[j].range.start == tokens[j - 1].range.end) {
                run.characters.push_back(tokens[j].text);
                ++j;
            }
            run.groups = segmentRun(run.characters);
            query.terms.push_back(Term{std::move(run)});
            i = j;
        }
    }
    return query;
}

// Finds every place where the texts stand next to each other, and returns one byte range for each,
// from the start of its first token to the end of its last.
std::vector<Range> SearchQuery::findPhrase(const std::vector<std::string>& texts, const std::vector<Token>& tokens) {
    std::vector<Range> found;
    std::size_t n = texts.size();
    if (n == 0 || tokens.size() < n) return found;
    for (std::size_t i = 0; i + n <= tokens.size();) {
        bool matches = true;
        for (std::size_t k = 0; k < n && matches; ++k) {
            const Token& token = tokens[i + k];
            // Being neighbours in the list is not enough: positions must also rise by one, so a
            // jump in the token positions breaks a phrase.
            matches = token.text == texts[k] &&
                      token.position == tokens[i].position + static_cast<std::int64_t>(k);
        }
        if (matches) {
            found.push_back(Range{tokens[i].range.start, tokens[i + n - 1].range.end});
            // Continues after the whole match, so matches don't overlap: the phrase a a in the
            // line a a a is found once.
            i += n;
        } else {
            ++i;
        }
    }
    return found;
}

// The distinct characters of a run, in order of first appearance. They come from the groups, which
// lack the stop characters, unless fewer than two groups are left; then every character of the run
// counts.
std::vector<std::string> SearchQuery::nearUnits(const Term::Run& run) {
    std::vector<std::string> units;
    std::unordered_set<std::string_view> seen;
    auto add = [&units, &seen](const std::string& character) {
        if (seen.insert(character).second) units.push_back(character);
    };
    if (run.groups.size() >= 2) {
        for (const auto& group : run.groups) {
            for (const auto& character : group) add(character);
        }
    } else {
        for (const auto& character : run.characters) add(character);
    }
    return units;
}

// Finds the smallest stretch of the line that holds every unit, in any order, with a sliding
// window over the tokens that are units. Units must be distinct, as nearUnits returns them: a
// repeated one would never be marked as seen, and the match would fail.
std::optional<std::vector<Range>> SearchQuery::nearMatch(const std::vector<std::string>& units,
                                                         const std::vector<Token>& tokens) {
    if (units.empty()) return std::nullopt;
    std::map<std::string_view, std::size_t> unitIndex;
    for (std::size_t u = 0; u < units.size(); ++u) unitIndex.emplace(units[u], u);

    struct Kept {
        std::size_t unit;
        const Token* token;
    };
    std::vector<Kept> kept;
    std::vector<bool> seen(units.size(), false);
    for (const Token& token : tokens) {
        if (auto found = unitIndex.find(token.text); found != unitIndex.end()) {
            kept.push_back(Kept{found->second, &token});
            seen[found->second] = true;
        }
    }
    if (std::find(seen.begin(), seen.end(), false) != seen.end()) return std::nullopt;

    // The same allowance ftsTerm writes into its NEAR expression, counted as the tokens between
    // the first and last unit. Three units allow 5, so positions 10 and 16 are near enough and 10
    // and 17 are not.
    const std::int64_t allowedGap = static_cast<std::int64_t>(units.size()) + 2;
    std::vector<std::size_t> counts(units.size(), 0);
    std::size_t present = 0;
    std::optional<std::pair<std::size_t, std::size_t>> best; // first and last kept index
    std::size_t left = 0;
    for (std::size_t right = 0; right < kept.size(); ++right) {
        if (counts[kept[right].unit]++ == 0) ++present;
        // While all units are present, the window is tested and then shortened from the left, so
        // each right end is tried with its tightest start. The strict size comparison keeps the
        // earliest of equally small windows.
        while (present == units.size()) {
            std::int64_t gap = kept[right].token->position - kept[left].token->position - 1;
            std::size_t size = right - left + 1;
            if (gap <= allowedGap && (!best || size < best->second - best->first + 1)) best = {left, right};
            if (--counts[kept[left].unit] == 0) --present;
            ++left;
        }
    }
    if (!best) return std::nullopt;
    std::vector<Range> ranges;
    for (std::size_t k = best->first; k <= best->second; ++k) ranges.push_back(kept[k].token->range);
    return ranges;
}

// A run is tried from strict to loose: all its characters in sequence, then each group somewhere
// in the line, then its units close together. The first that succeeds decides the tier.
std::optional<SearchQuery::TierRanges> SearchQuery::matchTerm(const std::vector<Token>& tokens, const Term& term) {
    if (auto word = std::get_if<Term::Word>(&term.kind)) {
        std::vector<Range> ranges;
        for (const Token& token : tokens) {
            // A word term looks at word tokens only; phrases and runs compare the text of tokens
            // of either kind.
            if (token.kind != Token::Kind::word) continue;
            bool matches = word->isPrefix ? token.text.starts_with(word->text) : token.text == word->text;
            if (matches) ranges.push_back(token.range);
        }
        if (ranges.empty()) return std::nullopt;
        return TierRanges{Tier::exact, std::move(ranges)};
    }
    if (auto phrase = std::get_if<Term::Phrase>(&term.kind)) {
        auto ranges = findPhrase(phrase->texts, tokens);
        if (ranges.empty()) return std::nullopt;
        return TierRanges{Tier::exact, std::move(ranges)};
    }
    const auto& run = std::get<Term::Run>(term.kind);
    if (auto ranges = findPhrase(run.characters, tokens); !ranges.empty()) {
        return TierRanges{Tier::exact, std::move(ranges)};
    }
    // A run of one or two characters counts only when found in sequence.
    if (run.characters.size() < 3) return std::nullopt;
    if (run.groups.size() >= 2) {
        std::vector<Range> ranges;
        bool everyGroup = true;
        for (const auto& group : run.groups) {
            auto found = findPhrase(group, tokens);
            if (found.empty()) {
                everyGroup = false;
                break;
            }
            ranges.insert(ranges.end(), found.begin(), found.end());
        }
        // The groups may stand in any order and any distance apart. If one is missing, the ranges
        // collected for the others are dropped and the near test starts afresh.
        if (everyGroup) return TierRanges{Tier::words, std::move(ranges)};
    }
    auto units = nearUnits(run);
    if (units.size() >= 2) {
        if (auto ranges = nearMatch(units, tokens)) return TierRanges{Tier::near, std::move(*ranges)};
    }
    return std::nullopt;
}

// Combines the terms of a query over one line. Normally one missing term rejects the line; with
// findsPartsApart it is enough that one term matches, and the tier is then apart. For budget plan,
// a line with only budget is rejected in the first case and is apart in the second.
std::optional<SearchQuery::TierRanges> SearchQuery::matchTokens(const std::vector<Token>& tokens,
                                                                const std::vector<Term>& terms,
                                                                bool findsPartsApart) {
    if (terms.empty() || tokens.empty()) return std::nullopt;
    Tier running = Tier::exact;
    bool missing = false;
    std::vector<Range> ranges;
    for (const Term& term : terms) {
        auto found = matchTerm(tokens, term);
        if (!found) {
            if (!findsPartsApart) return std::nullopt;
            missing = true;
            continue;
        }
        // The greatest tier among the terms stands for the line, so this depends on the order of
        // the Tier values.
        running = std::max(running, found->first);
        ranges.insert(ranges.end(), found->second.begin(), found->second.end());
    }
    if (ranges.empty()) return std::nullopt;
    return TierRanges{missing ? Tier::apart : running, mergeRanges(std::move(ranges))};
}

std::optional<SearchQuery::Match> SearchQuery::match(std::string_view line) const {
    if (terms.empty()) return std::nullopt;
    auto found = matchTokens(SearchText::tokens(line), terms, findsPartsApart);
    if (!found) return std::nullopt;
    return Match{found->first, std::move(found->second)};
}

std::vector<Range> SearchQuery::mergeRanges(std::vector<Range> ranges) {
    std::stable_sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
    std::vector<Range> merged;
    for (const Range& range : ranges) {
        // Ranges that merely touch are joined too: 0 to 3 and 3 to 6 become 0 to 6. Taking the
        // larger end matters when one range lies inside another, as 2 to 4 does in 0 to 9.
        if (!merged.empty() && range.start <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, range.end);
        } else {
            merged.push_back(range);
        }
    }
    return merged;
}

// Marks whatever terms the line has and passes over the missing ones, even where match would
// reject the line.
std::vector<Range> SearchQuery::highlightRanges(std::string_view line) const {
    auto tokens = SearchText::tokens(line);
    std::vector<Range> ranges;
    for (const Term& term : terms) {
        if (auto found = matchTerm(tokens, term)) {
            ranges.insert(ranges.end(), found->second.begin(), found->second.end());
        }
    }
    return mergeRanges(std::move(ranges));
}

// Shortens a line to the surroundings of its first match. Matching runs on the collapsed text,
// because offsets found in the original line would point to other places once whitespace is
// removed.
std::string SearchQuery::snippet(std::string_view line) const {
    std::string collapsed;
    {
        std::string part;
        for (std::string_view character : charactersOf(line)) {
            if (isWhitespaceCharacter(character)) {
                if (!part.empty()) {
                    if (!collapsed.empty()) collapsed.push_back(' ');
                    collapsed.append(part);
                    part.clear();
                }
            } else {
                part.append(character);
            }
        }
        if (!part.empty()) {
            if (!collapsed.empty()) collapsed.push_back(' ');
            collapsed.append(part);
        }
    }

    std::vector<Range> ranges;
    if (!terms.empty()) {
        if (auto found = matchTokens(SearchText::tokens(collapsed), terms, findsPartsApart)) {
            ranges = std::move(found->second);
        }
    }
    // A line that fails as a whole can still hold some of the terms, and the snippet then centres
    // on the first of those.
    if (ranges.empty()) ranges = highlightRanges(collapsed);

    auto bounds = UnicodeText::graphemeBoundaries(collapsed);
    if (bounds.empty()) bounds.push_back(0);
    std::size_t count = bounds.size() - 1;
    auto text = std::string_view(collapsed);
    auto characterAt = [&](std::size_t index) { return text.substr(bounds[index], bounds[index + 1] - bounds[index]); };

    constexpr std::size_t plainLength = 120;
    if (ranges.empty()) {
        if (count <= plainLength) return collapsed;
        return std::string(text.substr(0, bounds[plainLength])).append(ellipsis);
    }

    constexpr std::size_t before = 32;
    constexpr std::size_t after = 90;
    const Range& first = ranges.front();
    // Turns the byte offsets of the match into character indexes, so that both cuts fall between
    // characters.
    std::size_t matchStart = static_cast<std::size_t>(std::lower_bound(bounds.begin(), bounds.end(), first.start) - bounds.begin());
    std::size_t matchEnd = static_cast<std::size_t>(std::lower_bound(bounds.begin(), bounds.end(), first.end) - bounds.begin());

    // A match starting at character 50 gives a start of 18; one within the first 32 characters
    // keeps the beginning of the line.
    std::size_t start = matchStart > before ? matchStart - before : 0;
    if (start > 0 && isLetterCharacter(characterAt(start - 1)) && !SearchText::isCharacterToken(characterAt(start))) {
        // Begin at a word start rather than in the middle of a word of a spaced script.
        for (std::size_t i = start; i < matchStart; ++i) {
            if (isWhitespaceCharacter(characterAt(i))) {
                // The start only moves forward and at most up to the match. Without a space on the
                // way, the cut stays inside the word.
                start = i + 1;
                break;
            }
        }
    }
    std::size_t end = std::min(count, matchEnd + after);

    std::string result;
    if (start > 0) result.append(ellipsis);
    result.append(text.substr(bounds[start], bounds[end] - bounds[start]));
    if (end < count) result.append(ellipsis);
    return result;
}

// Writes texts as one FTS5 string, in which a quote character is escaped by doubling it. Operators
// such as AND or NEAR inside the user's text are thereby read as words, not syntax.
std::string SearchQuery::quotedTokens(const std::vector<std::string>& texts) {
    std::string result = "\"";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) result.push_back(' ');
        for (char c : texts[i]) {
            if (c == '"') result.push_back('"');
            result.push_back(c);
        }
    }
    result.push_back('"');
    return result;
}

std::string SearchQuery::ftsTerm(Tier tier, const Term& term) {
    if (auto word = std::get_if<Term::Word>(&term.kind)) {
        std::string expression = quotedTokens({word->text});
        // The star has to stand outside the quotes, since inside them it would be part of the
        // string and not a prefix mark.
        if (word->isPrefix) expression.push_back('*');
        return expression;
    }
    if (auto phrase = std::get_if<Term::Phrase>(&term.kind)) return quotedTokens(phrase->texts);

    const auto& run = std::get<Term::Run>(term.kind);
    if (tier == Tier::words && run.groups.size() >= 2) {
        std::vector<std::string> parts;
        for (const auto& group : run.groups) parts.push_back(quotedTokens(group));
        // Groups A B and C become ("A B" AND "C"): each group stays a phrase, and the parentheses
        // hold them together as one term.
        return "(" + joined(parts, " AND ") + ")";
    }
    if (tier == Tier::near) {
        auto units = nearUnits(run);
        if (units.size() >= 2) {
            std::vector<std::string> parts;
            for (const auto& unit : units) parts.push_back(quotedTokens({unit}));
            // Units A, B and C become NEAR("A" "B" "C", 5).
            return "NEAR(" + joined(parts, " ") + ", " + std::to_string(units.size() + 2) + ")";
        }
    }
    return quotedTokens(run.characters);
}

// Writes the index query for one tier. For a looser tier there must be a run that can be loosened,
// as the query would otherwise equal the exact one; terms that can't be loosened keep their exact
// form.
std::optional<std::string> SearchQuery::ftsQuery(Tier tier) const {
    if (terms.empty() || tier == Tier::apart) return std::nullopt;
    auto qualifies = [tier](const Term& term) {
        auto run = std::get_if<Term::Run>(&term.kind);
        if (!run) return false;
        return tier == Tier::words ? qualifiesForWords(*run) : qualifiesForNear(*run);
    };
    if (tier != Tier::exact && std::none_of(terms.begin(), terms.end(), qualifies)) return std::nullopt;

    std::vector<std::string> parts;
    for (const Term& term : terms) {
        parts.push_back(ftsTerm(tier != Tier::exact && qualifies(term) ? tier : Tier::exact, term));
    }
    return joined(parts, " AND ");
}

std::optional<std::vector<std::string>> SearchQuery::ftsTerms() const {
    // With a single term, the list would only repeat the exact query.
    if (terms.size() < 2) return std::nullopt;
    std::vector<std::string> expressions;
    for (const Term& term : terms) expressions.push_back(ftsTerm(Tier::exact, term));
    return expressions;
}

// Expects the terms parsed from this same text, whose last character tells whether the last word
// is still being typed. For jo the word gets a star, while jo followed by a space is searched as a
// whole word.
std::optional<std::string> SearchQuery::nameQuery(std::string_view text, const std::vector<Term>& terms) {
    if (terms.empty()) return std::nullopt;
    auto characters = charactersOf(text);
    bool stillTyping = !characters.empty() && !isWhitespaceCharacter(characters.back()) &&
                       !isQuoteMark(characters.back());
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < terms.size(); ++i) {
        const Term& term = terms[i];
        if (auto word = std::get_if<Term::Word>(&term.kind)) {
            // Names are short and typed from their start: a last word of one or two characters is
            // already a useful prefix there, which the name table's 1- and 2-character prefixes serve.
            bool prefix = i + 1 == terms.size() && stillTyping ? true : word->isPrefix;
            parts.push_back(quotedTokens({word->text}) + (prefix ? "*" : ""));
        } else if (auto phrase = std::get_if<Term::Phrase>(&term.kind)) {
            parts.push_back(quotedTokens(phrase->texts));
        } else {
            // Runs are searched in names as their full character sequence, with no looser tiers.
            parts.push_back(quotedTokens(std::get<Term::Run>(term.kind).characters));
        }
    }
    return joined(parts, " AND ");
}

// Texts that yield the same tokens come out equal, whatever spacing or signs stood between them; a
// text without tokens gives an empty string.
std::string SearchQuery::normalizedText(std::string_view text) {
    std::vector<std::string> texts;
    for (auto& token : SearchText::tokens(text)) texts.push_back(std::move(token.text));
    return joined(texts, " ");
}

// Finds a mention being typed at the end of the text. For ask @Jo the range is bytes 4 to 7, sign
// included, and the word is Jo; a lone sign gives an empty word.
std::optional<SearchQuery::TrailingWord> SearchQuery::trailingWord(std::string_view text) {
    auto bounds = UnicodeText::graphemeBoundaries(text);
    if (bounds.size() < 2) return std::nullopt;
    std::size_t count = bounds.size() - 1;
    auto characterAt = [&](std::size_t index) { return text.substr(bounds[index], bounds[index + 1] - bounds[index]); };

    std::optional<std::size_t> sign;
    for (std::size_t i = count; i-- > 0;) {
        auto character = characterAt(i);
        if (character == "@" || character == "\uFF20") {
            sign = i;
            break;
        }
    }
    if (!sign) return std::nullopt;
    for (std::size_t i = *sign + 1; i < count; ++i) {
        // Whitespace after the last sign means the mention has ended, and earlier signs are not
        // tried.
        if (isWhitespaceCharacter(characterAt(i))) return std::nullopt;
    }
    // An at sign inside a word (an address) is not a mention.
    if (*sign > 0 && !isWhitespaceCharacter(characterAt(*sign - 1))) return std::nullopt;
    return TrailingWord{Range{bounds[*sign], text.size()}, std::string(text.substr(bounds[*sign + 1]))};
}

std::string SearchQuery::withoutTrailingWord(std::string_view text) {
    std::string_view rest = text;
    if (auto mention = trailingWord(text)) rest = text.substr(0, mention->range.start);
    auto characters = charactersOf(rest);
    std::size_t first = 0;
    std::size_t last = characters.size();
    while (first < last && isWhitespaceCharacter(characters[first])) ++first;
    while (last > first && isWhitespaceCharacter(characters[last - 1])) --last;
    // Nothing but whitespace was left; the lines below would otherwise index a character that does
    // not exist.
    if (first == last) return {};
    std::size_t from = static_cast<std::size_t>(characters[first].data() - rest.data());
    std::size_t to = static_cast<std::size_t>(characters[last - 1].data() + characters[last - 1].size() - rest.data());
    return std::string(rest.substr(from, to - from));
}

} // namespace corvanel

namespace {

void combine(std::size_t& seed, std::size_t value) {
    // The shifted seed makes the result depend on order, so the same values mixed in another order
    // generally give another hash.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace

std::size_t std::hash<corvanel::SearchQuery>::operator()(const corvanel::SearchQuery& query) const noexcept {
    using corvanel::SearchQuery;
    std::hash<std::string> text;
    std::size_t seed = text(query.text);
    for (const auto& term : query.terms) {
        // Mixing in the kind keeps a word and a phrase with the same text from hashing alike as a
        // matter of course.
        combine(seed, term.kind.index());
        std::visit(
            [&](const auto& kind) {
                using Kind = std::decay_t<decltype(kind)>;
                if constexpr (std::is_same_v<Kind, SearchQuery::Term::Word>) {
                    combine(seed, text(kind.text));
                    combine(seed, kind.isPrefix);
                } else if constexpr (std::is_same_v<Kind, SearchQuery::Term::Phrase>) {
                    for (const auto& t : kind.texts) combine(seed, text(t));
                } else {
                    for (const auto& t : kind.characters) combine(seed, text(t));
                    for (const auto& group : kind.groups) {
                        // The size marks where each group ends, so the groups AB, C and A, BC feed
                        // different sequences although their characters are the same.
                        combine(seed, group.size());
                        for (const auto& t : group) combine(seed, text(t));
                    }
                }
            },
            term.kind);
    }
    combine(seed, query.findsPartsApart);
    return seed;
}
