/*
 * Turns transcript lines into totals per speaker, merged speaking spans and a coarse timeline.
 * speakerSummaries and speakingSpans work from the lines and the Naming they are given, grouping
 * by the key that Naming yields, so lines with the same key count as one speaker. timelineBands
 * and speaker instead read the object's own spans and summaryByKey, which have to be filled before
 * they are called. Times are in seconds, and several comparisons are written so that a time that
 * is not a number cannot upset the sorting.
 */
#include "CorvanelCore/Transcript/TranscriptPresentation.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace corvanel {

namespace {

// What has been gathered so far for one key. The two flags that start true are only ever cleared,
// so a single unrecognized speaker clears the flag for the whole group. As they are also true for
// a group without ids, the summary checks the ids as well.
struct Accumulator {
    std::string key;
    std::string name;
    double time = 0;
    std::set<SpeakerID> ids;
    std::optional<std::int64_t> colorIndex;
    bool includesMicrophone = false;
    bool isRecognized = true;
    bool isFromCalendar = true;
    bool isNamed = false;
    // An absent app is an entry of its own: one speaker with an app and one without make two
    // entries, and the summary then names no app.
    std::set<std::optional<std::string>> namingApps;
};

// Keeps the smallest index seen: empty, then 4, then 2 ends as 2.
void lower(std::optional<std::int64_t>& colorIndex, std::int64_t candidate) {
    colorIndex = colorIndex ? std::min(*colorIndex, candidate) : candidate;
}

} // namespace

std::vector<TranscriptPresentation::SpeakerSummary>
TranscriptPresentation::speakerSummaries(const std::vector<Utterance>& lines, const Naming& naming) {
    std::vector<Accumulator> accumulators;
    // Holds positions rather than pointers, because the vector moves its elements as it grows.
    std::unordered_map<std::string, std::size_t> byKey;
    for (const Utterance& line : lines) {
        Naming::Label label = naming.label(line);
        // The size before the push is the position the new element will get. For a known key
        // emplace changes nothing and hands back the old position, so the name from the key's
        // first line stays.
        auto [slot, isNew] = byKey.emplace(label.key, accumulators.size());
        if (isNew)
            accumulators.push_back(Accumulator{label.key, label.name});
        Accumulator& into = accumulators[slot->second];
        // A line that ends before it starts adds nothing instead of taking time away.
        into.time += std::max(line.end - line.start, 0.0);

        if (line.speaker) {
            std::optional<std::string> explicitName = naming.explicitName(*line.speaker);
            if (*line.speaker == SpeakerID::you() || explicitName == "You")
                into.includesMicrophone = true;
            into.ids.insert(*line.speaker);
            if (std::optional<SpeakerInfo> info = naming.document().speakerInfo(*line.speaker)) {
                lower(into.colorIndex, info->colorIndex);
                // An unknown answer counts as no.
                into.isRecognized = into.isRecognized && info->recognized.value_or(false);
                into.isFromCalendar = into.isFromCalendar && info->fromCalendar.value_or(false);
                into.namingApps.insert(info->meetingApp);
            } else {
                into.isRecognized = false;
                into.isFromCalendar = false;
                into.namingApps.insert(std::nullopt);
            }
            if (explicitName)
                into.isNamed = true;
        } else if (line.source == AudioSource::microphone) {
            // A microphone line without a speaker adds no id, so by itself it can never make the
            // group recognized.
            into.includesMicrophone = true;
            into.colorIndex = 0;
        }
    }

    double total = 0;
    for (const Accumulator& accumulator : accumulators)
        total += accumulator.time;

    std::vector<SpeakerSummary> summaries;
    summaries.reserve(accumulators.size());
    for (Accumulator& accumulator : accumulators) {
        SpeakerSummary summary;
        summary.id = accumulator.key;
        summary.name = accumulator.name;
        summary.speakingTime = accumulator.time;
        summary.includesMicrophone = accumulator.includesMicrophone;
        summary.isNamed = accumulator.isNamed;
        // Microphone groups take colour 0 whatever index their speakers brought. The group under
        // othersKey gets no colour, unless it includes the microphone, and so sorts behind the
        // coloured ones.
        if (accumulator.includesMicrophone)
            summary.colorIndex = 0;
        else if (accumulator.key != naming.othersKey())
            summary.colorIndex = accumulator.colorIndex;
        summary.speakerIDs.assign(accumulator.ids.begin(), accumulator.ids.end());
        // The floor avoids a division by zero when no line has any length; 30 s out of 120 s gives
        // 0.25.
        summary.share = accumulator.time / std::max(total, 0.001);
        summary.isRecognized = !accumulator.ids.empty() && accumulator.isRecognized;
        summary.isFromCalendar = !accumulator.ids.empty() && accumulator.isFromCalendar;
        if (accumulator.namingApps.size() == 1)
            summary.namingApp = *accumulator.namingApps.begin();
        summaries.push_back(std::move(summary));
    }
    // Coloured groups come first, by index, then by id. Ids are unique here, so no two summaries
    // tie.
    std::stable_sort(summaries.begin(), summaries.end(), [](const SpeakerSummary& a, const SpeakerSummary& b) {
        if (a.colorIndex.has_value() != b.colorIndex.has_value())
            return a.colorIndex.has_value();
        if (a.colorIndex && *a.colorIndex != *b.colorIndex)
            return *a.colorIndex < *b.colorIndex;
        return a.id < b.id;
    });
    return summaries;
}

std::vector<TranscriptPresentation::Span> TranscriptPresentation::speakingSpans(const std::vector<Utterance>& lines,
                                                                                  const Naming& naming) {
    std::vector<const Utterance*> byStart;
    byStart.reserve(lines.size());
    for (const Utterance& line : lines)
        byStart.push_back(&line);
    // Starts that are not numbers go last. A plain < would not give the consistent order that
    // stable_sort requires.
    std::stable_sort(byStart.begin(), byStart.end(), [](const Utterance* a, const Utterance* b) {
        return !std::isnan(a->start) && (std::isnan(b->start) || a->start < b->start);
    });

    std::vector<Span> spans;
    std::unordered_map<std::string, std::size_t> open;
    for (const Utterance* line : byStart) {
        std::string key = naming.key(*line);
        double end = std::max(line->end, line->start);
        auto current = open.find(key);
        // The gap is measured to the same key's latest span, so another speaker in between does
        // not split it. After a span of 0 to 2 s, a line at 2.5 s extends it and one at 3 s opens
        // a new one.
        if (current != open.end() && line->start - spans[current->second].end <= 0.75) {
            // A line may lie wholly inside the span, which must not shrink.
            spans[current->second].end = std::max(spans[current->second].end, end);
            continue;
        }
        // Must come before the push, while the size is still the new span's position and the key
        // has not been moved away.
        open.insert_or_assign(key, spans.size());
        spans.push_back(Span{std::move(key), line->start, end});
    }
    // The spans were opened in start order already; this settles equal starts by key.
    std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
        if (a.start != b.start)
            return !std::isnan(a.start) && (std::isnan(b.start) || a.start < b.start);
        return a.speakerKey < b.speakerKey;
    });
    return spans;
}

// Null for an unknown key. The pointer leads into summaryByKey and lasts only as long as that
// entry.
const TranscriptPresentation::SpeakerSummary* TranscriptPresentation::speaker(const std::string& forKey) const {
    auto found = summaryByKey.find(forKey);
    return found == summaryByKey.end() ? nullptr : &found->second;
}

std::vector<TranscriptPresentation::Span> TranscriptPresentation::timelineBands(std::int64_t buckets,
                                                                                  double duration) const {
    // Written as a negated test so that a duration that is not a number is refused too.
    if (buckets < 1 || !(duration > 0) || !std::isfinite(duration))
        return {};
    double width = duration / static_cast<double>(buckets);
    std::vector<std::map<std::string, double>> seconds(static_cast<std::size_t>(buckets));
    double lastBucket = static_cast<double>(buckets - 1);
    for (const Span& span : spans) {
        if (!std::isfinite(span.start) || !std::isfinite(span.end) || !(span.start < span.end))
            continue;
        // Clamped while still floating point, so a far-off span never overflows the conversion.
        double first = std::clamp(std::floor(span.start / width), 0.0, lastBucket);
        // A span that ends exactly on a border also visits the next bucket, where the overlap is 0
        // and is dropped. With buckets of 10 s, 5 to 20 visits buckets 0 to 2 and adds 5, 10 and
        // nothing.
        double last = std::clamp(std::floor(span.end / width), 0.0, lastBucket);
        for (auto k = static_cast<std::int64_t>(first); k <= static_cast<std::int64_t>(last); ++k) {
            double from = static_cast<double>(k) * width;
            double overlap = std::min(span.end, from + width) - std::max(span.start, from);
            if (overlap > 0)
                seconds[static_cast<std::size_t>(k)][span.speakerKey] += overlap;
        }
    }

    std::vector<std::optional<std::string>> owner(seconds.size());
    for (std::size_t k = 0; k < seconds.size(); ++k) {
        double total = 0;
        const std::pair<const std::string, double>* most = nullptr;
        // Keys come in ascending order, so on equal time the first key stays.
        for (const auto& entry : seconds[k]) {
            total += entry.second;
            if (!most || entry.second > most->second)
                most = &entry;
        }
        // The quarter is asked of all speech in the bucket, not of the winner alone: in 10 s, 1.5
        // s and 1.2 s together reach 2.5 s, and the first speaker gets the bucket.
        if (most && total >= 0.25 * width)
            owner[k] = most->first;
    }
    // Closes a gap of one bucket between two of the same speaker; a gap of two stays open. Writing
    // the bound as k + 1 avoids wrapping below zero.
    for (std::size_t k = 1; k + 1 < owner.size(); ++k)
        if (!owner[k] && owner[k - 1] && owner[k - 1] == owner[k + 1])
            owner[k] = owner[k - 1];

    std::vector<Span> bands;
    for (std::size_t k = 0; k < owner.size(); ++k) {
        if (!owner[k])
            continue;
        double from = static_cast<double>(k) * width;
        // Both borders are computed by different sums, so they are compared with a tolerance of a
        // thousandth of a bucket.
        if (!bands.empty() && bands.back().speakerKey == *owner[k] && std::abs(bands.back().end - from) < 0.001 * width)
            bands.back().end = from + width;
        else
            bands.push_back(Span{*owner[k], from, from + width});
    }
    return bands;
}

} // namespace corvanel
