/*
 * Lays live lines into the existing paragraphs and searches the transcript by text and speaker
 * name. Appending returns a new paragraph list and leaves the stored one as it is. Every search
 * goes through matchingLines, which gives nothing only when cancelled and an empty list when no
 * line matches; runFind adds reading order, paragraph ids and a second, looser attempt. Searches
 * on one presentation share the token cache in lineTokens, which is filled from const methods.
 */
#include "CorvanelCore/Transcript/TranscriptMerger.h"
#include "CorvanelCore/Transcript/TranscriptPresentation.h"

#include <algorithm>

namespace corvanel {

// ---- Live paragraphs ----

std::vector<TranscriptPresentation::Paragraph>
TranscriptPresentation::paragraphsAppending(const std::vector<Utterance>& lines,
                                            const std::map<SpeakerID, SpeakerInfo>& speakers) const {
    // Cleaning may leave no line at all, in which case the present paragraphs are returned
    // unchanged.
    std::vector<Utterance> added = TranscriptMerger::cleaned(lines);
    if (added.empty())
        return paragraphs;

    double earliest = added.front().start;
    for (const Utterance& line : added)
        earliest = std::min(earliest, line.start);

    // Only the paragraph that the new lines reach back into, and those after it, are laid out again.
    std::size_t from = 0;
    // Looks from the end for the last utterance that starts no later than the new lines. With
    // paragraphs starting at 0, 30 and 60 and a new line at 45, this finds one in the second
    // paragraph, so only the first is kept. If none starts early enough, everything is laid out
    // again.
    for (std::size_t i = utterances.size(); i > 0; --i)
        if (utterances[i - 1].start <= earliest) {
            from = paragraphIndex(utterances[i - 1].id).value_or(0);
            break;
        }

    std::vector<Utterance> laidOut;
    for (std::size_t p = from; p < paragraphs.size(); ++p)
        for (const Segment& segment : paragraphs[p].segments)
            if (std::optional<std::size_t> position = readingPosition(segment.id); position && *position < utterances.size())
                laidOut.push_back(utterances[*position]);

    // Works on a copy of the document. Since emplace does not overwrite, a speaker the document
    // already knows keeps its stored entry; the summaries below follow the same rule.
    TranscriptDocument live = document;
    for (const auto& [id, info] : speakers)
        live.speakers.emplace(id.rawValue, info);
    Naming naming(std::move(live), options.defaultNames);

    std::map<std::string, SpeakerSummary> summaries = summaryByKey;
    for (SpeakerSummary& summary : speakerSummaries(added, naming))
        summaries.emplace(summary.id, std::move(summary));

    // Added lines go behind the existing ones before a stable sort, so at equal start and end
    // times the existing line stays first.
    laidOut.insert(laidOut.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    std::stable_sort(laidOut.begin(), laidOut.end(), [](const Utterance& a, const Utterance& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });

    // Grouping begins in the middle of the transcript, so it is told who spoke in the last kept
    // paragraph and when that began.
    std::optional<PreviousParagraph> previous;
    if (from > 0)
        previous = PreviousParagraph{paragraphs[from - 1].speakerKey, paragraphs[from - 1].start()};
    std::vector<Paragraph> rebuilt = groupParagraphs(laidOut, naming, summaries, options.isRoomRecording,
                                                     options.pauses, previous, 4.0);

    std::vector<Paragraph> result(paragraphs.begin(), paragraphs.begin() + static_cast<std::ptrdiff_t>(from));
    result.insert(result.end(), std::make_move_iterator(rebuilt.begin()), std::make_move_iterator(rebuilt.end()));
    return result;
}

// ---- Find ----

std::optional<std::vector<UUID>> TranscriptPresentation::matchingLines(const std::vector<SearchQuery::Term>& terms,
                                                                       bool partsApart,
                                                                       const CancellationCheck& stopsWhenCancelled) const {
    std::vector<UUID> matches;
    if (terms.empty())
        return matches;
    // A speaker's name is matched once per find, however many lines carry it.
    std::unordered_map<std::string, bool> nameMatches;
    for (std::size_t i = 0; i < utterances.size(); ++i) {
        // Checked at the first line and then at every 64th, so a cancelled search ends soon
        // without asking for each line.
        if (stopsWhenCancelled && i % 64 == 0 && stopsWhenCancelled())
            return std::nullopt;
        const Utterance& line = utterances[i];
        // Tokens are cached by position in utterances, so the entries hold only as long as that
        // list does not change.
        std::optional<std::vector<SearchText::Token>> tokens = lineTokens->lookup(i);
        if (!tokens) {
            tokens = SearchText::tokens(line.text);
            lineTokens->insert(i, *tokens);
        }
        // The text is tried first and the name only if it fails, so a line is listed once. Tokens
        // of the two are not combined in one test.
        if (SearchQuery::matchTokens(*tokens, terms, partsApart)) {
            matches.push_back(line.id);
            continue;
        }
        auto named = names.find(line.id);
        const std::string name = named == names.end() ? std::string() : named->second;
        // The placeholder is inserted first and overwritten only for a new name, so one lookup
        // serves both cases. Lines without a known name share the empty one.
        auto [known, isNew] = nameMatches.emplace(name, false);
        if (isNew)
            known->second = SearchQuery::matchTokens(SearchText::tokens(name), terms, partsApart).has_value();
        if (known->second)
            matches.push_back(line.id);
    }
    return matches;
}

// Lines with a reading position come before lines without, and two without one count as equal.
// That keeps the order consistent, as the sort in runFind requires.
bool TranscriptPresentation::readsBefore(const UUID& a, const UUID& b) const {
    std::optional<std::size_t> first = readingPosition(a);
    std::optional<std::size_t> second = readingPosition(b);
    if (!first || !second)
        return first.has_value() && !second;
    return *first < *second;
}

std::optional<TranscriptPresentation::FindResult>
TranscriptPresentation::runFind(const SearchQuery& query, const CancellationCheck& stopsWhenCancelled) const {
    FindResult result{query, {}, {}};
    std::optional<std::vector<UUID>> matches = matchingLines(query.terms, query.findsPartsApart, stopsWhenCancelled);
    if (!matches)
        return std::nullopt;
    // Only a query with two or more terms that found nothing is tried again with its parts apart.
    // The returned query records this, so the caller can see how the matches came about.
    if (matches->empty() && query.terms.size() >= 2) {
        matches = matchingLines(query.terms, true, stopsWhenCancelled);
        if (!matches)
            return std::nullopt;
        result.query.findsPartsApart = true;
    }
    std::stable_sort(matches->begin(), matches->end(),
                     [this](const UUID& a, const UUID& b) { return readsBefore(a, b); });
    // A match that belongs to no paragraph stays in the lines but adds no paragraph id.
    for (const UUID& match : *matches)
        if (std::optional<std::size_t> index = paragraphIndex(match))
            result.paragraphIDs.insert(paragraphs[*index].id);
    result.lines = std::move(*matches);
    return result;
}

TranscriptPresentation::FindResult TranscriptPresentation::findResult(const SearchQuery& query) const {
    if (std::optional<FindResult> result = runFind(query))
        return std::move(*result);
    return FindResult{query, {}, {}};
}

std::future<std::optional<TranscriptPresentation::FindResult>>
TranscriptPresentation::find(std::string text, std::shared_ptr<const TranscriptPresentation> in,
                             std::stop_token stopToken) {
    // The task owns the text and shares ownership of the presentation, so both outlive the
    // caller's copies. The presentation must not be null. Destroying the returned future waits for
    // the task, so request a stop first if the result is no longer wanted.
    return std::async(std::launch::async, [text = std::move(text), in = std::move(in), stopToken] {
        return in->runFind(SearchQuery::parse(text), [&stopToken] { return stopToken.stop_requested(); });
    });
}

// Widens the query as runFind does, but leaves the matches in the order of utterances and adds no
// paragraphs.
std::pair<SearchQuery, std::vector<UUID>> TranscriptPresentation::find(const SearchQuery& query) const {
    SearchQuery used = query;
    std::vector<UUID> matches = matchingLines(used.terms, used.findsPartsApart).value_or(std::vector<UUID>{});
    if (matches.empty() && used.terms.size() > 1) {
        used.findsPartsApart = true;
        matches = matchingLines(used.terms, true).value_or(std::vector<UUID>{});
    }
    return {std::move(used), std::move(matches)};
}

std::vector<UUID> TranscriptPresentation::utteranceIDs(std::string_view matching) const {
    return utteranceIDs(SearchQuery::parse(matching));
}

// Searches once with the query as given: several terms that find nothing are not tried again with
// their parts apart.
std::vector<UUID> TranscriptPresentation::utteranceIDs(const SearchQuery& matching) const {
    return matchingLines(matching.terms, matching.findsPartsApart).value_or(std::vector<UUID>{});
}

std::vector<UUID> TranscriptDocument::utteranceIDs(std::string_view matching) const {
    return TranscriptPresentation(*this, {}).utteranceIDs(matching);
}

} // namespace corvanel
