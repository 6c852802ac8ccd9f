#pragma once

#include "CorvanelCore/Search/SearchQuery.h"
#include "CorvanelCore/Search/SearchScope.h"
#include "GeneratedSpeech.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace bench {

// The statements one search issues against the full-text tables, in the file form of the bare SQLite
// reference (bench/search/reference.c): "<query name>\t<L|T|N|S>\t<parameter>" per line, T for the line
// statements of single terms that find words spoken apart.
inline void writeSearchStatements(std::ostream& out, const std::string& name, const std::string& text,
                                  const std::vector<corvanel::SearchScope>& scopes) {
    using namespace corvanel;
    SearchQuery parsed = SearchQuery::parse(text);
    // A tier whose expression an earlier tier already ran is not run again by the search.
    std::vector<std::string> tiers;
    for (SearchQuery::Tier tier : {SearchQuery::Tier::exact, SearchQuery::Tier::words, SearchQuery::Tier::near})
        if (auto expression = parsed.ftsQuery(tier))
            if (std::find(tiers.begin(), tiers.end(), *expression) == tiers.end()) {
                out << name << "\tL\t" << *expression << "\n";
                tiers.push_back(*expression);
            }
    if (auto expressions = parsed.ftsTerms())
        for (const std::string& expression : *expressions) out << name << "\tT\t" << expression << "\n";
    if (auto expression = SearchQuery::nameQuery(parsed.text, parsed.terms)) out << name << "\tN\t" << *expression << "\n";
    for (const SearchScope& scope : scopes)
        if (scope.kind() == SearchScope::Kind::person)
            out << name << "\tS\t" << SearchQuery::normalizedText(scope.name()) << "\n";
}

// The searches the search benchmarks time, over a library of generated speech: a rare and a common word,
// the start of a word, two words spoken apart, a quoted phrase, a word within one person's lines, and
// three Chinese characters.
struct SearchBenchQuery {
    std::string name;
    std::string text;
    std::vector<corvanel::SearchScope> scopes;
};

inline std::vector<SearchBenchQuery> searchBenchQueries(const GeneratedSpeech& speech) {
    using corvanel::SearchScope;
    return {
        {"rare", speech.word(15000), {}},
        {"common", speech.word(2), {}},
        {"prefix", speech.word(100).substr(0, 3), {}},
        {"apart", speech.word(300) + " " + speech.word(400), {}},
        {"phrase", "\"" + speech.word(5) + " " + speech.word(9) + "\"", {}},
        {"person", speech.word(50), {SearchScope::person(speech.people()[17])}},
        {"chinese", "\u4E00\u4E01\u4E03", {}},
    };
}

} // namespace bench
