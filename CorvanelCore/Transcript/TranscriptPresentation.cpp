/*
 * Groups a transcript's lines into paragraphs for reading and answers lookups by time, line id and
 * paragraph. The constructor works in a fixed order: it readies the lines, names and sums up the
 * speakers, groups the paragraphs and then fills the maps from them. groupParagraphs takes all it
 * needs as arguments, so it can also carry on from an earlier paragraph. The lookups only read
 * what was stored: utteranceID needs line starts in ascending order, and linesUnderName follows
 * the turn flags that grouping set.
 */
#include "CorvanelCore/Transcript/TranscriptPresentation.h"

#include "CorvanelCore/Foundation/TrimmedText.h"
#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {

using platform::UnicodeText;

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// One paragraph being gathered. It points into the list passed to groupParagraphs, which must stay
// in place until the segments are made; `keys` runs parallel to `lines`.
struct Group {
    std::vector<const Utterance*> lines;
    std::vector<std::string> keys;
    std::size_t characters = 0;
    double latestEnd = 0;
};

} // namespace

// ---- Paragraph ----

double TranscriptPresentation::Paragraph::start() const { return segments.empty() ? 0 : segments.front().start; }

double TranscriptPresentation::Paragraph::end() const {
    if (segments.empty())
        return 0;
    // Lines may overlap, so the last segment need not end last: ends of 12 and 10 give 12.
    double latest = segments.front().end;
    for (const Segment& segment : segments)
        latest = std::max(latest, segment.end);
    return latest;
}

std::string TranscriptPresentation::Paragraph::text() const {
    std::string text;
    for (const Segment& segment : segments)
        text += segment.text;
    return text;
}

// ---- Token cache ----

std::optional<std::vector<SearchText::Token>> TranscriptPresentation::LineTokens::lookup(std::size_t line) const {
    // The tokens are copied out under the lock, so a later insert that replaces the entry cannot
    // touch what a caller holds.
    std::lock_guard lock(cut_);
    auto found = tokens_.find(line);
    if (found == tokens_.end())
        return std::nullopt;
    return found->second;
}

void TranscriptPresentation::LineTokens::insert(std::size_t line, std::vector<SearchText::Token> tokens) {
    std::lock_guard lock(cut_);
    tokens_.insert_or_assign(line, std::move(tokens));
}

// ---- Building ----

TranscriptPresentation::TranscriptPresentation(const TranscriptDocument& document, const Options& options)
    : id(UUID::random()), document(document), options(options), lineTokens(std::make_shared<LineTokens>()) {
    utterances = readableUtterances(document);
    // Script conversion comes before grouping, which counts characters and builds segments from
    // these texts.
    if (options.chineseScript)
        for (Utterance& line : utterances)
            line.text = TranscriptText::converting(line.text, *options.chineseScript);

    utteranceStarts.reserve(utterances.size());
    for (const Utterance& line : utterances) {
        utteranceStarts.push_back(line.start);
        duration = std::max(duration, line.end);
    }

    Naming naming(document, options.defaultNames);
    yourKey = naming.youKey();

    std::vector<SpeakerSummary> all = speakerSummaries(utterances, naming);
    for (const SpeakerSummary& summary : all) {
        summaryByKey.insert_or_assign(summary.id, summary);
        // In a room recording the others are left out of the speaker list only; their summary
        // stays in summaryByKey, where grouping looks up names and colours.
        if (!(options.isRoomRecording && summary.id == naming.othersKey()))
            speakers.push_back(summary);
    }

    paragraphs = groupParagraphs(utterances, naming, summaryByKey, options.isRoomRecording, options.pauses,
                                 std::nullopt, 4.0);
    for (std::size_t index = 0; index < paragraphs.size(); ++index)
        for (const Segment& segment : paragraphs[index].segments) {
            paragraphIndexByUtterance.insert_or_assign(segment.id, index);
            // Positions count 0, 1, 2 and on across paragraphs. An id seen twice keeps its first
            // position, since emplace does not overwrite.
            readingOrder.emplace(segment.id, readingOrder.size());
        }

    for (const Utterance& line : utterances)
        names.emplace(line.id, naming.label(line).name);

    spans = speakingSpans(utterances, naming);
}

std::future<TranscriptPresentation> TranscriptPresentation::build(TranscriptDocument document, Options options) {
    // The task owns its moved-in arguments, so the caller's may go away meanwhile. Destroying the
    // future waits for the build, and an exception thrown in it comes out of get().
    return std::async(std::launch::async, [document = std::move(document), options = std::move(options)] {
        return TranscriptPresentation(document, options);
    });
}

std::size_t TranscriptPresentation::paragraphCharacterLimit(std::string_view text) {
    return TranscriptText::containsCJK(text) ? 180 : 400;
}

std::string TranscriptPresentation::stripTrailingCommas(std::string_view text) {
    for (;;) {
        if (endsWith(text, "\xEF\xBC\x8C") || endsWith(text, "\xE3\x80\x81")) // ， and 、
            text.remove_suffix(3);
        else if (endsWith(text, ","))
            text.remove_suffix(1);
        else
            return std::string(text);
    }
}

std::vector<TranscriptPresentation::Segment>
TranscriptPresentation::makeSegments(const std::vector<const Utterance*>& lines) {
    std::vector<Segment> segments;
    segments.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Utterance& line = *lines[i];
        std::string text = trimmedText(line.text);
        if (i + 1 < lines.size()) {
            // The separator is stored with the earlier line, so joining the segment texts gives
            // the paragraph's text with nothing to add.
            text += TranscriptText::separator(text, lines[i + 1]->text);
        } else {
            text = stripTrailingCommas(text);
            text += TranscriptText::ending(text);
        }
        segments.push_back(Segment{line.id, std::move(text), line.start, line.end});
    }
    return segments;
}

bool TranscriptPresentation::isBriefLine(const std::vector<Segment>& segments) {
    if (segments.size() != 1)
        return false;
    std::string text = trimmedText(segments.front().text);
    if (endsWith(text, "?") || endsWith(text, "\xEF\xBC\x9F")) // ？
        return false;
    std::string comparable = TranscriptText::comparableText(text);
    if (comparable.empty())
        return false;
    // CJK text is not divided into words by blanks, so it is measured in match tokens: four are
    // brief, five are not. Other text must pass both limits below; three words of 20 characters
    // together fail.
    if (TranscriptText::containsCJK(comparable))
        return TranscriptText::matchTokens(text).size() < 5;
    return TranscriptText::comparableWords(text).size() <= 3 && UnicodeText::graphemeCount(comparable) < 17;
}

std::vector<TranscriptPresentation::Paragraph> TranscriptPresentation::groupParagraphs(
    const std::vector<Utterance>& lines, const Naming& naming,
    const std::map<std::string, SpeakerSummary>& summaryByKey, bool isRoomRecording,
    const std::vector<Meeting::Pause>& pauses, const std::optional<PreviousParagraph>& previous, double largestGap) {
    std::vector<Naming::Label> labels;
    labels.reserve(lines.size());
    bool roomHasVoices = false;
    for (const Utterance& line : lines) {
        labels.push_back(naming.label(line));
        if (isRoomRecording && labels.back().key != naming.othersKey())
            roomHasVoices = true;
    }

    // A pause splits paragraphs where its mark falls, half a second in, past the gap it keeps.
    std::vector<std::pair<double, Meeting::Pause>> marks;
    for (const Meeting::Pause& pause : pauses)
        marks.emplace_back(pause.at + 0.5, pause);
    std::stable_sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // True for a mark later than `after` and no later than `upTo`; the binary search needs the
    // sort above. A pause at 10 s has its mark at 10.5, so it separates lines starting at 8 and
    // 10.5 but not at 8 and 10.3.
    auto markBetween = [&marks](double after, double upTo) {
        auto first = std::upper_bound(marks.begin(), marks.end(), after,
                                      [](double value, const auto& mark) { return value < mark.first; });
        return first != marks.end() && first->first <= upTo;
    };

    std::vector<Group> groups;
    std::vector<std::size_t> firstLabel; // the label index of each group's first line
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Utterance& line = lines[i];
        std::size_t characters = UnicodeText::graphemeCount(line.text);
        if (!groups.empty()) {
            Group& group = groups.back();
            const Utterance& last = *group.lines.back();
            // The limit is tested before the line is added and is chosen by the new line's script:
            // a Latin paragraph of 390 characters still accepts a line of 60, and the line after
            // that opens a new paragraph. Overlapping lines give a negative gap and pass the gap
            // test.
            if (labels[i].key == group.keys.back() && line.start - group.latestEnd <= largestGap &&
                group.characters < paragraphCharacterLimit(line.text) && !markBetween(last.start, line.start)) {
                group.lines.push_back(&line);
                group.keys.push_back(labels[i].key);
                group.characters += characters;
                group.latestEnd = std::max(group.latestEnd, line.end);
                continue;
            }
        }
        groups.push_back(Group{{&line}, {labels[i].key}, characters, line.end});
        firstLabel.push_back(i);
    }

    std::vector<Paragraph> paragraphs;
    paragraphs.reserve(groups.size());
    std::optional<double> previousStart = previous ? std::optional<double>(previous->start) : std::nullopt;
    std::optional<std::string> previousKey = previous ? std::optional<std::string>(previous->speakerKey) : std::nullopt;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const Utterance& first = *groups[g].lines.front();
        const Naming::Label& label = labels[firstLabel[g]];
        Paragraph paragraph;
        paragraph.id = first.id;
        paragraph.speakerKey = label.key;
        paragraph.source = first.source;
        paragraph.segments = makeSegments(groups[g].lines);
        auto summary = summaryByKey.find(label.key);
        if (summary != summaryByKey.end()) {
            paragraph.name = summary->second.name;
            paragraph.colorIndex = summary->second.colorIndex;
        } else {
            paragraph.name = label.name;
        }

        // Takes the marks after the previous paragraph's start and up to this one's, so none
        // counts twice while starts ascend. With no previous paragraph, every earlier mark counts.
        // Pauses at 10 and 11 between starts of 5 and 12 become one at 10 with both durations.
        for (const auto& [mark, pause] : marks) {
            if (mark > first.start || (previousStart && !(mark > *previousStart)))
                continue;
            if (!paragraph.pauseBefore)
                paragraph.pauseBefore = Meeting::Pause{pause.at, 0};
            paragraph.pauseBefore->duration += pause.duration;
        }
        // A turn cut by a long gap or by the character limit continues; a pause begins a new one
        // even for the same speaker.
        paragraph.continuesSpeaker = previousKey && *previousKey == label.key && !paragraph.pauseBefore;
        // Lines of nobody among a room's identified voices show no name. Where no voice was told apart
        // at all, the side's name stands over every paragraph, as it did while recording.
        paragraph.isUnattributed = roomHasVoices && label.key == naming.othersKey();
        paragraph.isBrief = isBriefLine(paragraph.segments) || paragraph.isUnattributed;

        previousStart = first.start;
        previousKey = label.key;
        paragraphs.push_back(std::move(paragraph));
    }
    return paragraphs;
}

// ---- Lookups ----

std::optional<UUID> TranscriptPresentation::utteranceID(double at) const {
    // Comparisons with NaN are false, so the search would run to the end and give the last line.
    if (std::isnan(at))
        return std::nullopt;
    // Finds the first start after `at` and steps back one: with starts 0, 5 and 9, a time of 6
    // gives the line at 5. That line is also the answer in the silence after it.
    auto after = std::upper_bound(utteranceStarts.begin(), utteranceStarts.end(), at);
    if (after == utteranceStarts.begin())
        return std::nullopt;
    return utterances[static_cast<std::size_t>(after - utteranceStarts.begin()) - 1].id;
}

std::optional<UUID> TranscriptPresentation::line(double at, const std::optional<UUID>& keeping) const {
    if (keeping && readingOrder.count(*keeping))
        return keeping;
    // The added 0.05 s lets a time just short of a start reach that line: 4.97 is looked up as
    // 5.02 and finds the line at 5.
    if (std::optional<UUID> found = utteranceID(at + 0.05))
        return found;
    if (paragraphs.empty() || paragraphs.front().segments.empty())
        return std::nullopt;
    return paragraphs.front().segments.front().id;
}

std::optional<std::size_t> TranscriptPresentation::paragraphIndex(const UUID& containing) const {
    auto found = paragraphIndexByUtterance.find(containing);
    return found == paragraphIndexByUtterance.end() ? std::nullopt : std::optional<std::size_t>(found->second);
}

std::optional<std::size_t> TranscriptPresentation::readingPosition(const UUID& of) const {
    auto found = readingOrder.find(of);
    return found == readingOrder.end() ? std::nullopt : std::optional<std::size_t>(found->second);
}

std::vector<UUID> TranscriptPresentation::linesUnderName(std::size_t first, std::size_t last) const {
    if (first > last || last >= paragraphs.size())
        return {};
    std::size_t from = first;
    // Widening follows the flags both ways: with false, true, true, false, asking for paragraph 1
    // alone gives 0 to 2. Index 0 ends the walk whatever its flag, and `to` is exclusive.
    while (from > 0 && paragraphs[from].continuesSpeaker)
        --from;
    std::size_t to = last + 1;
    while (to < paragraphs.size() && paragraphs[to].continuesSpeaker)
        ++to;
    std::vector<UUID> ids;
    for (std::size_t index = from; index < to; ++index)
        for (const Segment& segment : paragraphs[index].segments)
            ids.push_back(segment.id);
    return ids;
}

} // namespace corvanel
