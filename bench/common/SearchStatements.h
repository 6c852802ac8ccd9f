#pragma once

#include "CorvanelCore/Search/SearchQuery.h"
#include "CorvanelCore/Search/SearchScope.h"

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

} // namespace bench
