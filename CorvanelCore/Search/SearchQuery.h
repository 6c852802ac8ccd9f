#pragma once

#include "CorvanelCore/Search/SearchText.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace corvanel {

// What the system makes of a typed search: words (the last one typed possibly a prefix), quoted phrases,
// and runs of characters of scripts written without spaces. It is matched against the full-text index
// through one FTS5 expression per tier, and against lines in memory for find, snippets and highlights.
struct SearchQuery {
    using Range = SearchText::Range;

    struct Term {
        struct Word {
            std::string text;
            bool isPrefix = false;
            bool operator==(const Word&) const = default;
        };
        struct Phrase {
            std::vector<std::string> texts;
            bool operator==(const Phrase&) const = default;
        };
        // Adjacent characters of a script written without spaces, with the dictionary words they form.
        struct Run {
            std::vector<std::string> characters;
            std::vector<std::vector<std::string>> groups;
            bool operator==(const Run&) const = default;
        };
        using Kind = std::variant<Word, Phrase, Run>;

        Kind kind;

        bool operator==(const Term&) const = default;
    };

    // Ordered by quality, best first.
    enum class Tier : int { exact = 0, words = 1, near = 2, apart = 3 };
    static constexpr std::array<Tier, 4> allTiers{Tier::exact, Tier::words, Tier::near, Tier::apart};
    static std::optional<Tier> tier(int rawValue);

    // Ranges are sorted by start and never overlap or touch.
    struct Match {
        Tier tier = Tier::exact;
        std::vector<Range> ranges;
        bool operator==(const Match&) const = default;
    };

    using TierRanges = std::pair<Tier, std::vector<Range>>;

    struct Piece {
        std::string text;
        bool isQuoted = false;
        bool operator==(const Piece&) const = default;
    };

    // A mention being typed at the end of a search text: the range from the at sign to the end, and the
    // word after the sign (empty for a lone sign).
    struct TrailingWord {
        Range range;
        std::string word;
        bool operator==(const TrailingWord&) const = default;
    };

    std::string text;
    std::vector<Term> terms;
    // Lets a text that matches only some terms match, with tier `apart`; parsing never sets it.
    bool findsPartsApart = false;

    bool operator==(const SearchQuery&) const = default;

    // The characters of a search text that are searched: more than a person types. A longer text (pasted,
    // or made by a program) is cut to this length, with a log line, so the cost of its runs stays bounded.
    static constexpr std::size_t maximumTextLength = 1000;

    // Making a query. Never fails: a text with nothing searchable gives a query without terms. `text`
    // holds what was searched: the text, cut to `maximumTextLength` characters.
    static SearchQuery parse(std::string_view text);
    static std::vector<Piece> splitPieces(std::string_view text);
    static bool isQuoteMark(std::string_view character);
    static std::vector<std::vector<std::string>> segmentRun(const std::vector<std::string>& characters);
    static const std::set<std::string, std::less<>>& stopCharacters();

    // Matching in memory.
    std::optional<Match> match(std::string_view text) const;
    static std::optional<TierRanges> matchTokens(const std::vector<SearchText::Token>& tokens,
                                                 const std::vector<Term>& terms, bool findsPartsApart);
    static std::optional<TierRanges> matchTerm(const std::vector<SearchText::Token>& tokens, const Term& term);
    static std::vector<Range> findPhrase(const std::vector<std::string>& texts,
                                         const std::vector<SearchText::Token>& tokens);
    static std::vector<std::string> nearUnits(const Term::Run& run);
    static std::optional<std::vector<Range>> nearMatch(const std::vector<std::string>& units,
                                                       const std::vector<SearchText::Token>& tokens);
    static std::vector<Range> mergeRanges(std::vector<Range> ranges);
    std::vector<Range> highlightRanges(std::string_view text) const;
    std::string snippet(std::string_view text) const;

    // FTS5 MATCH expressions, built only from quoted folded tokens, so typed text never changes their shape.
    static std::string quotedTokens(const std::vector<std::string>& texts);
    static std::string ftsTerm(Tier tier, const Term& term);
    std::optional<std::string> ftsQuery(Tier tier) const;
    std::optional<std::vector<std::string>> ftsTerms() const;
    // The expression run against the meeting's names (title and speakers). A last word still being typed
    // is a prefix there however short it is.
    static std::optional<std::string> nameQuery(std::string_view text, const std::vector<Term>& terms);

    // Functions of the search field.
    static std::string normalizedText(std::string_view text);
    static std::optional<TrailingWord> trailingWord(std::string_view text);
    static std::string withoutTrailingWord(std::string_view text);
};

} // namespace corvanel

template <> struct std::hash<corvanel::SearchQuery> {
    std::size_t operator()(const corvanel::SearchQuery& query) const noexcept;
};
