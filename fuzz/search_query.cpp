// A typed search over a real index: the text is parsed, run through the store's search of a small library
// and matched against lines in memory for snippets and highlights. No text fails the search or changes
// what its SQL does (a failed statement would throw), and highlights lie inside their line.

#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Search/SearchQuery.h"
#include "fuzz/FuzzLibrary.h"

using namespace corvanel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(fuzz::text(data, size));
    MeetingStore& store = fuzz::fuzzLibrary();
    store.search(text, {});
    store.search(text, {SearchScope::room()});

    const SearchQuery query = SearchQuery::parse(text);
    for (const std::string line : {"The budget\nis tight\r\nthis quarter.", "预算已经批准了。会议记录在这里。",
                                   "Budget approvals come next week, \"quoted\" and O'Brien's."}) {
        query.match(line);
        query.snippet(line);
        for (const auto& range : query.highlightRanges(line))
            fuzz::require(range.start < range.end && range.end <= line.size(), "a highlight outside its line");
    }
    for (auto tier : SearchQuery::allTiers)
        query.ftsQuery(tier);
    SearchQuery::trailingWord(text);
    SearchQuery::withoutTrailingWord(text);
    return 0;
}
