/*
 * Turns queued stretches of audio into caption events: lines in progress, final lines and voices.
 * For each batch, prepareLocked gathers samples, context and prefix under the mutex, decodeLocked
 * runs the model with the lock released, and writeLocked looks the track up again before it yields
 * anything. Readable final lines are kept in track.written and come back as context for later
 * final jobs. Voice identification runs on its own thread and takes the mutex only to report what
 * it found.
 */
#include "CorvanelKit/Speech/LiveCaptionPipeline.h"

#include "CorvanelCore/Foundation/ThreadGuard.h"
#include "CorvanelCore/Logging/TranscriptionLog.h"
#include "CorvanelKit/Speech/HanCharacters.h"
#include "CorvanelKit/Speech/QwenTranscriber.h"
#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <cstdio>
#include <deque>

// The decoding half of live captions: jobs to lines in progress, final lines and voices.

namespace corvanel {

namespace {

using platform::UnicodeText;

// Compared with the summed length of the final jobs still queued. Beyond it a line is decoded
// without context, which makes the model's input shorter.
constexpr std::int64_t contextDroppedBehind = 160000; // 10 s
// The longest silence allowed between a context line and whatever follows it.
constexpr std::int64_t contextGap = 80000;            // 5 s
// Limits the context audio alone; the job's own samples come on top.
constexpr std::int64_t contextLength = 288000;        // 18 s
// Measured back from the end of the newest written line, not from the current time.
constexpr std::int64_t writtenKept = 720000;          // 45 s
// A residual ratio at or above this settles that a stretch is not echo.
constexpr double echoRatio = 9.0;

bool isLetterOrNumber(char32_t scalar) { return UnicodeText::isAlphabetic(scalar) || UnicodeText::isNumeric(scalar); }

// The letters and numbers of the lower-cased text, one character each.
std::vector<std::string> letters(const std::string& text) {
    std::vector<std::string> found;
    // Only the first code point of a grapheme is tested, so a letter with combining marks stays
    // one entry. "Don't stop" gives d, o, n, t, s, t, o, p.
    for (std::string& character : UnicodeText::graphemes(UnicodeText::lowercased(text)))
        if (isLetterOrNumber(UnicodeText::firstCodePoint(character)))
            found.push_back(std::move(character));
    return found;
}

// Yielded when a final job ends without a readable line, with no text set.
TranscriptionEvent clearing() { return TranscriptionEvent{.kind = TranscriptionEvent::Kind::volatileText}; }

} // namespace

// --- Text measures.

std::vector<std::string> LiveCaptionPipeline::words(const std::string& text) {
    // Each Han character counts as a word of its own, since no spaces part them; other letters and
    // numbers are joined until something else comes. "Hello 世界" gives hello, 世, 界, and "don't"
    // gives don, t.
    std::vector<std::string> found;
    std::string current;
    auto end = [&] {
        if (!current.empty())
            found.push_back(std::move(current));
        // A moved-from string has an unspecified value, so it is cleared before the next word is
        // built in it.
        current.clear();
    };
    for (const std::string& character : UnicodeText::graphemes(UnicodeText::lowercased(text))) {
        if (containsHanCharacters(character)) {
            end();
            found.push_back(character);
        } else if (isLetterOrNumber(UnicodeText::firstCodePoint(character))) {
            current += character;
        } else {
            end();
        }
    }
    // The last word has no separator after it to end it.
    end();
    return found;
}

bool LiveCaptionPipeline::sameWords(std::span<const std::string> a, std::span<const std::string> b) {
    // The four-iterator form also compares lengths, so lists of different size are unequal rather
    // than read past the end.
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

std::int64_t LiveCaptionPipeline::letterCount(const std::string& text) {
    return static_cast<std::int64_t>(letters(text).size());
}

// Twice the longest common subsequence over the total number of letters, from 0 to 1. "abcd" and
// "abxd" share a, b, d: 2 * 3 / 8 = 0.75. Two texts without letters count as equal; one without
// letters against one with some gives 0.
double LiveCaptionPipeline::similarity(const std::string& a, const std::string& b) {
    const std::vector<std::string> x = letters(a), y = letters(b);
    if (x.empty() && y.empty())
        return 1;
    // The longest common subsequence, one row at a time.
    std::vector<std::size_t> previous(y.size() + 1, 0), row(y.size() + 1, 0);
    for (std::size_t i = 1; i <= x.size(); ++i) {
        for (std::size_t j = 1; j <= y.size(); ++j)
            row[j] = x[i - 1] == y[j - 1] ? previous[j - 1] + 1 : std::max(previous[j], row[j - 1]);
        // The finished row becomes previous, which is why the result is read from there. The old
        // values left in row do no harm: each is overwritten before it is read, and column 0 stays
        // 0 in both.
        std::swap(previous, row);
    }
    return 2.0 * static_cast<double>(previous[y.size()]) / static_cast<double>(x.size() + y.size());
}

bool LiveCaptionPipeline::looksLooped(const std::string& text, const std::string& previous, double seconds) {
    const std::vector<std::string> said = words(text);
    // Too few words for the time, such as 3 words in 4 s. Empty text counts too once the stretch
    // lasts 2 s.
    if (seconds >= 2.0 && static_cast<double>(said.size()) / seconds < 1.0)
        return true;
    // The two-word minimum lets a short answer such as "yes" be said twice in a row.
    if (said.size() >= 2 && similarity(text, previous) > 0.8)
        return true;
    const std::span<const std::string> all(said);
    for (std::size_t n = 2; n <= 6; ++n) {
        if (said.size() < 3 * n)
            continue;
        for (std::size_t i = 0; i + 3 * n <= said.size(); ++i)
            if (sameWords(all.subspan(i, n), all.subspan(i + n, n)) && sameWords(all.subspan(i, n), all.subspan(i + 2 * n, n)))
                return true;
    }
    return false;
}

// One letter, number or apostrophe is enough; text of punctuation and spaces alone is not
// readable. nextCodePoint moves the offset on, so the loop has no step of its own.
bool LiveCaptionPipeline::isReadable(const std::string& text) {
    for (std::size_t offset = 0; offset < text.size();) {
        const char32_t scalar = UnicodeText::nextCodePoint(text, offset);
        if (scalar == U'\'' || isLetterOrNumber(scalar))
            return true;
    }
    return false;
}

// --- Written lines.

std::vector<std::pair<std::pair<std::int64_t, std::int64_t>, LiveCaptionPipeline::WrittenLine>>
LiveCaptionPipeline::contextLines(const std::vector<WrittenLine>& written, std::int64_t start) {
    // Walks from the newest line to the oldest and pushes to the front, so the result is in spoken
    // order. The first line that does not fit ends the walk instead of being skipped, which leaves
    // no hole in the context.
    std::deque<std::pair<std::pair<std::int64_t, std::int64_t>, WrittenLine>> taken;
    std::int64_t limit = start;
    std::int64_t total = 0;
    for (auto line = written.rbegin(); line != written.rend(); ++line) {
        // Cuts off what overlaps the next newer line or the job itself, so no audio is given
        // twice. With start 200000, a line from 100000 to 210000 counts as 100000 samples, and the
        // next older one must end at 20000 or later.
        const std::int64_t clippedEnd = std::min(line->upper, limit);
        if (clippedEnd <= line->lower || limit - line->upper > contextGap ||
            total + (clippedEnd - line->lower) > contextLength)
            break;
        total += clippedEnd - line->lower;
        taken.push_front({{line->lower, clippedEnd}, *line});
        limit = line->lower;
        // Older lines come only through a chain of lines that were themselves written in context.
        if (!line->followsPrevious)
            break;
    }
    return {taken.begin(), taken.end()};
}

void LiveCaptionPipeline::appendWritten(Track& track, WrittenLine line) {
    // Read before the move below empties the line.
    const std::int64_t newest = line.upper;
    track.written.push_back(std::move(line));
    std::erase_if(track.written, [&](const WrittenLine& each) {
        return newest - each.upper > writtenKept || each.lower < track.base;
    });
}

// --- Cutting long speech.

std::int64_t LiveCaptionPipeline::quietestCut(const Track& track, std::int64_t from, std::int64_t to) const {
    // A tenth of a second at 16000 samples per second.
    constexpr std::int64_t frame = 1600;
    // No whole frame fits with room to spare, so the cut stays at the upper end.
    if (from >= to - frame)
        return to;
    const bool fromCleaned = track.source == AudioSource::microphone;
    std::optional<std::int64_t> best;
    double bestEnergy = 0;
    // The cut falls in the middle of the frame with the least energy, and the earliest wins a tie.
    // From 0 to 4800 the frames start at 0 and 1600, so the cut is 800 or 2400. Frames whose
    // samples are not held are skipped; if none is held, the result is the upper end.
    for (std::int64_t start = from; start < to - frame; start += frame) {
        std::optional<std::vector<float>> samples = track.samples(start, start + frame, fromCleaned);
        if (!samples)
            continue;
        double energy = 0;
        for (float sample : *samples)
            energy += static_cast<double>(sample) * sample;
        if (!best || energy < bestEnergy) {
            best = start + frame / 2;
            bestEnergy = energy;
        }
    }
    return best.value_or(to);
}

// --- Decoding.

void LiveCaptionPipeline::decode(const Job& job) { decode(std::vector<Job>{job}); }

void LiveCaptionPipeline::decode(const std::vector<Job>& jobs) {
    // The lock is handed down by reference because the methods below release it while the model
    // works.
    Lock lock(mutex_);
    decodeLocked(lock, jobs);
}

// Below the ratio a stretch is taken for echo, unless the speaker was silent around it and the
// microphone did hear something. The callers ask this for microphone jobs only.
bool LiveCaptionPipeline::isEcho(const Job& job) const {
    if (echo_->residualRatio(job.lower, job.upper) >= echoRatio)
        return false;
    return !(echo_->speakerSilentAround(job.lower, job.upper) && echo_->microphoneHeard(job.lower, job.upper));
}

std::vector<std::optional<LiveCaptionPipeline::SpeechModel::Writing>>
LiveCaptionPipeline::SpeechModel::decodeLiveTogether(std::span<const Line> lines,
                                                     const std::vector<std::string>& vocabulary, std::stop_token stop) {
    // Decodes the lines one after another. Results keep the positions of the lines, and a line
    // that was abandoned, stopped with an exception or failed stays empty.
    std::vector<std::optional<Writing>> written(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].abandoned.stop_requested())
            continue;
        // Either stop ends the line's decode.
        std::stop_source either;
        // A stop_callback runs at once if its stop was already requested, so an earlier stop is
        // not missed. Both callbacks are declared after the source they use and are therefore
        // destroyed before it.
        const std::stop_callback run(stop, [&] { either.request_stop(); });
        const std::stop_callback line(lines[i].abandoned, [&] { either.request_stop(); });
        try {
            written[i] = decodeLive(lines[i].samples, lines[i].context, lines[i].prefix, vocabulary, lines[i].isFinal,
                                    lines[i].seconds, either.get_token());
        } catch (...) {
            // A line that fails goes without; the others are still written.
        }
    }
    return written;
}

// Expects the lock held and returns with it held, but may release it in between. An empty result
// means there is nothing to decode: no started track, no model, no samples, or echo.
std::optional<LiveCaptionPipeline::Pending> LiveCaptionPipeline::prepareLocked(Lock& lock, const Job& job) {
    auto found = tracks_.find(job.source);
    if (found == tracks_.end() || !found->second->startIndex || !model_)
        return std::nullopt;
    Track& track = *found->second;
    const bool fromCleaned = job.source == AudioSource::microphone;
    std::optional<std::vector<float>> samples = track.samples(job.lower, job.upper, fromCleaned);
    if (!samples)
        return std::nullopt;
    if (fromCleaned && isEcho(job)) {
        // A final job that is echo clears the line in progress; a draft that is echo leaves the
        // display as it is.
        if (job.isFinal) {
            ++stats_.echoStretches;
            yield(job.source, clearing());
        }
        return std::nullopt;
    }
    Pending pending{.job = job};
    // A prefix is asked for only once two drafts exist. The tokens are copied because the track
    // may change while the lock is released. Only drafts come through here, and the rest of the
    // method uses the track for final jobs only.
    if (!job.isFinal && track.drafts >= 2) {
        const std::vector<std::int32_t> draft = track.draft;
        lock.unlock();
        pending.prefix = model_->stablePrefix(draft, 5);
        lock.lock();
    }

    std::vector<float> contextAudio;
    if (job.isFinal) {
        // Two queued finals of 6 s each make 192000 samples, more than the 160000 allowed, so this
        // line is written without context.
        std::int64_t backlog = 0;
        for (const Job& queued : finals_)
            backlog += queued.length();
        if (backlog > contextDroppedBehind) {
            ++stats_.writtenAloneBehind;
        } else {
            const auto offered = contextLines(track.written, job.lower);
            std::deque<std::vector<float>> audio;
            std::deque<WrittenLine> lines;
            // From the line nearest the job backwards, ending at the first whose audio is no
            // longer held, so the context still reaches up to the job without a hole.
            for (auto line = offered.rbegin(); line != offered.rend(); ++line) {
                std::optional<std::vector<float>> held = track.samples(line->first.first, line->first.second, fromCleaned);
                if (!held)
                    break;
                audio.push_front(std::move(*held));
                lines.push_front(line->second);
            }
            // Audio and tokens are appended in the same order, so that the tokens match the sound
            // in front of the job.
            for (std::size_t i = 0; i < lines.size(); ++i) {
                contextAudio.insert(contextAudio.end(), audio[i].begin(), audio[i].end());
                pending.contextTokens.insert(pending.contextTokens.end(), lines[i].tokens.begin(), lines[i].tokens.end());
                pending.context.push_back(lines[i]);
            }
        }
    }

    // The length of the job alone, without context, because the later checks measure the written
    // text against it.
    pending.seconds = static_cast<double>(samples->size()) / rate;
    pending.input = std::move(contextAudio);
    // The context comes first, then the job. The job's samples are also kept by themselves, for a
    // second decode without context and for identifying the voice; they must be copied here before
    // the move below.
    pending.input.insert(pending.input.end(), samples->begin(), samples->end());
    pending.samples = std::move(*samples);
    return pending;
}

void LiveCaptionPipeline::decodeLocked(Lock& lock, const std::vector<Job>& jobs) {
    // Taken before the preparation, so decodeTime includes it.
    const Instant began = clock_.now();
    std::vector<Pending> pending;
    for (const Job& job : jobs)
        if (std::optional<Pending> ready = prepareLocked(lock, job))
            pending.push_back(std::move(*ready));
    if (pending.empty())
        return;
    std::vector<SpeechModel::Line> lines;
    std::vector<AudioSource> drafting;
    for (const Pending& each : pending) {
        std::stop_token abandoned;
        if (!each.job.isFinal) {
            std::stop_source stop;
            abandoned = stop.get_token();
            // Filed under the source while the lock is still held, so the draft can be stopped
            // during the decode. Final jobs get an empty token, which never asks for a stop.
            draftsDecoding_.insert_or_assign(each.job.source, std::move(stop));
            drafting.push_back(each.job.source);
        }
        lines.push_back({.samples = each.input, .context = each.contextTokens, .prefix = each.prefix,
                         .isFinal = each.job.isFinal, .seconds = each.seconds, .abandoned = abandoned});
    }
    // Copied because the members may change once the lock is released.
    const std::vector<std::string> vocabulary = vocabulary_;
    const std::stop_token stop = decodeStop_;
    std::vector<std::optional<SpeechModel::Writing>> written;
    lock.unlock();
    try {
        written = model_->decodeLiveTogether(lines, vocabulary, stop);
    } catch (...) {
        // A decode that fails or is stopped writes nothing for these stretches, and the captions go on.
    }
    lock.lock();
    for (AudioSource source : drafting)
        draftsDecoding_.erase(source);
    // After an exception the list is empty; this fills it with empty results, so that each index
    // still matches its job.
    written.resize(pending.size());
    // The jobs shared the model's time: it is counted once, also when it went to a draft that was abandoned.
    bool decoded = false;
    for (std::size_t i = 0; i < pending.size(); ++i)
        decoded = decoded || written[i] || lines[i].abandoned.stop_requested();
    if (decoded)
        stats_.decodeTime += clock_.now() - began;
    // writeLocked may release the lock too, so each result finds its track afresh.
    for (std::size_t i = 0; i < pending.size(); ++i)
        if (written[i])
            writeLocked(lock, pending[i], std::move(*written[i]), vocabulary);
}

// Handles one result, with the lock held on entry and on return. The track may have gone during
// the decode, in which case the result is dropped.
void LiveCaptionPipeline::writeLocked(Lock& lock, const Pending& pending, SpeechModel::Writing written,
                                      const std::vector<std::string>& vocabulary) {
    using Kind = TranscriptionEvent::Kind;
    const Job& job = pending.job;
    auto found = tracks_.find(job.source);
    if (found == tracks_.end() || !found->second->startIndex)
        return;
    Track& track = *found->second;
    const double seconds = pending.seconds;
    const std::vector<WrittenLine>& context = pending.context;
    const std::stop_token stop = decodeStop_;
    std::optional<SpeechModel::Writing> writing = std::move(written);

    bool followsPrevious = !context.empty();
    // Context can lead the model to repeat itself or to leave speech out. Only final jobs carry
    // context, and its last entry is the line nearest before this one.
    if (job.isFinal && !context.empty() && looksLooped(writing->text, context.back().text, seconds)) {
        const Instant began = clock_.now();
        std::optional<SpeechModel::Writing> alone;
        lock.unlock();
        try {
            alone = model_->decodeLive(pending.samples, {}, {}, vocabulary, true, seconds, stop);
        } catch (...) {
            // As above: without the second writing the line is not written.
        }
        lock.lock();
        if (!alone)
            return;
        stats_.decodeTime += clock_.now() - began;
        ++stats_.writtenAlone;
        // The second writing wins if the first has less than 80% of its letters, or nearly repeats
        // the line before. With 40 letters alone, a first writing of 30 loses (30 < 32) and one of
        // 33 stays unless it repeats.
        const bool takeAlone = static_cast<double>(letterCount(writing->text)) < 0.8 * static_cast<double>(letterCount(alone->text)) ||
                               (words(writing->text).size() >= 2 && similarity(writing->text, context.back().text) > 0.8);
        if (takeAlone) {
            ++stats_.keptAlone;
            writing = std::move(alone);
        }
        // A line written alone ends the chain that contextLines follows back.
        followsPrevious = !takeAlone;
    }
    if (writing->leftOutVocabulary)
        ++stats_.leftOutVocabulary;

    // Speech has moved on to another segment, so this draft would show old text. Final lines are
    // written whatever the current segment.
    if (!job.isFinal && job.segment != track.segment)
        return;
    const bool readable = isReadable(writing->text);
    const double start = static_cast<double>(job.lower - *track.startIndex) / rate;
    const double end = static_cast<double>(job.upper - *track.startIndex) / rate;
    if (readable && QwenTranscriber::looksUnreadable(writing->text, seconds)) {
        if (!job.isFinal)
            return;
        // Only final lines count towards handing over; an unreadable draft is dropped without a
        // trace.
        ++unreadable_;
        char line[160];
        std::snprintf(line, sizeof line, "live: a %s line came out unreadable \u2014 %zu characters for %.1f s",
                      std::string(rawValue(job.source)).c_str(), UnicodeText::graphemeCount(writing->text), seconds);
        TranscriptionLog::write(line);
        yield(job.source, clearing());
        // Compared for equality, so a third unreadable line does not hand over again.
        if (unreadable_ == 2)
            handOverLocked(lock, "the speech model's lines came out unreadable twice");
        return;
    }
    if (!job.isFinal) {
        // Kept even if nothing is shown, since later drafts of the segment take their prefix from
        // these tokens.
        track.draft = writing->tokens;
        ++track.drafts;
        if (readable) {
            track.shown = true;
            yield(job.source, TranscriptionEvent{.kind = Kind::volatileText, .text = writing->text, .start = start, .end = end});
            recordTiming(job, track);
        }
        return;
    }

    ++stats_.finals[job.source];
    // Done before continueAfterCut, which releases the lock. Lines without readable text never
    // become context.
    if (readable)
        appendWritten(track, WrittenLine{job.lower, job.upper, writing->tokens, writing->text, followsPrevious});
    // The speech after a cut is decoded before the final line is yielded, so the final line and
    // the draft that follows it go out together, with no decode in between.
    std::optional<std::pair<TranscriptionEvent, Job>> continuation;
    if (job.continued && updates_)
        continuation = continueAfterCut(lock, job);
    if (readable) {
        yield(job.source, TranscriptionEvent{.kind = Kind::finalText, .text = writing->text, .start = start, .end = end});
        recordTiming(job, track);
    } else {
        yield(job.source, clearing());
    }
    if (continuation) {
        yield(job.source, continuation->first);
        recordTiming(continuation->second, track);
    }
    if (!readable)
        return;
    const std::vector<float>& samples = pending.samples;
    const std::int64_t heard = static_cast<std::int64_t>(samples.size());
    if (job.source == AudioSource::system) {
        heardRemote_ = true;
        if (heard >= 24000)
            identifyVoice(samples, job.source, start, end);
    } else if (!heardRemote_ && heard >= 16000) {
        identifyVoice(samples, job.source, start, end);
    }
}

std::optional<std::pair<TranscriptionEvent, LiveCaptionPipeline::Job>>
LiveCaptionPipeline::continueAfterCut(Lock& lock, const Job& job) {
    Track& track = *tracks_.at(job.source);
    const std::int64_t cut = job.upper, end = track.processed;
    // Goes on only if the speech still runs from exactly this cut, in the very next segment, with
    // at least 8000 samples (0.5 s) after it.
    if (!track.speechStart || *track.speechStart != cut || track.segment != job.segment + 1 || end - cut < 8000 ||
        !track.startIndex)
        return std::nullopt;
    const Job next{job.source, cut, end, false, job.segment + 1, false, false, true};
    const bool fromCleaned = job.source == AudioSource::microphone;
    if (fromCleaned && isEcho(next))
        return std::nullopt;
    const std::optional<std::vector<float>> samples = track.samples(cut, end, fromCleaned);
    if (!samples)
        return std::nullopt;
    const Instant began = clock_.now();
    const std::vector<std::string> vocabulary = vocabulary_;
    const std::stop_token stop = decodeStop_;
    std::optional<SpeechModel::Writing> writing;
    lock.unlock();
    try {
        writing = model_->decodeLive(*samples, {}, {}, vocabulary, false, static_cast<double>(samples->size()) / rate, stop);
    } catch (...) {
        // A draft that fails is only a draft: the final decode of the segment comes all the same.
    }
    lock.lock();
    stats_.decodeTime += clock_.now() - began;
    // Checked again because the segment may have ended while the lock was released.
    if (!writing || track.segment != job.segment + 1 || !isReadable(writing->text) || !track.startIndex)
        return std::nullopt;
    track.draft = writing->tokens;
    // Counts as the segment's first draft, so the next one is still decoded without a prefix.
    track.drafts = 1;
    // A waiting update that ends no later than this draft would add nothing. One that reaches
    // further stays.
    if (track.update && track.update->upper <= end)
        track.update.reset();
    track.lastUpdate = std::max(track.lastUpdate, end);
    track.shown = true;
    const double startIndex = static_cast<double>(*track.startIndex);
    TranscriptionEvent event{.kind = TranscriptionEvent::Kind::volatileText, .text = writing->text,
                             .start = (static_cast<double>(cut) - startIndex) / rate,
                             .end = (static_cast<double>(end) - startIndex) / rate};
    return std::make_pair(std::move(event), next);
}

void LiveCaptionPipeline::recordTiming(const Job& job, Track& track) {
    // The first yield of a segment measures the delay of its first words. Segments that follow a
    // cut are marked as timed but not measured, since the speaker did not begin there.
    if (job.segment != track.timedSegment) {
        track.timedSegment = job.segment;
        if (!job.followsCut)
            if (std::optional<Instant> at = track.capturedAt(job.lower))
                stats_.firstWords.push_back(secondsSince(*at));
    }
    if (!job.isFinal) {
        if (std::optional<Instant> at = track.capturedAt(job.upper))
            stats_.updateLag.push_back(secondsSince(*at));
    } else if (!job.continued) {
        if (std::optional<Instant> at = track.capturedAt(job.upper))
            stats_.finalLag.push_back(secondsSince(*at));
    }
}

// --- Voices.

void LiveCaptionPipeline::identifyVoice(std::vector<float> samples, AudioSource source, double start, double end) {
    if (!voices_)
        return;
    // The queue and its thread are made at the first request. The thread holds its own share of
    // the queue, and takes the requests one at a time in the order they were sent.
    if (!identifications_) {
        identifications_ = std::make_shared<Channel<std::function<void()>>>();
        identifier_ =
            std::jthread(ThreadGuard::guarded("speech", [queue = identifications_](std::stop_token stop) {
                while (std::optional<std::function<void()>> ask = queue->receive(stop))
                    (*ask)();
            }));
    }
    // Identification runs without the mutex, so captions go on meanwhile; the lock is taken only
    // to yield the answer.
    identifications_->send([this, samples = std::move(samples), source, start, end]() mutable {
        std::optional<Voices::Told> told = voices_->identify(std::move(samples), source, start, end);
        if (!told)
            return;
        Lock lock(mutex_);
        yieldVoices(*told, source, start, end);
    });
}

void LiveCaptionPipeline::yieldVoices(const Voices::Told& told, AudioSource source, double start, double end) {
    using Kind = TranscriptionEvent::Kind;
    auto output = outputs_.find(source);
    // The answer comes later than the line it belongs to, so the captions or this source's output
    // may have ended by now.
    if (ended_ || output == outputs_.end() || !output->second)
        return;
    if (told.voice)
        yield(source, TranscriptionEvent{.kind = Kind::voice, .start = start, .end = end, .voice = *told.voice});
    if (told.isSomeoneElse)
        yield(source, TranscriptionEvent{.kind = Kind::someoneElse, .start = start, .end = end});
    std::vector<Voices::Line> settled = told.settled;
    // Earlier lines whose voice is now settled go out in the order they were spoken.
    std::stable_sort(settled.begin(), settled.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    for (const Voices::Line& line : settled)
        yield(source, TranscriptionEvent{.kind = Kind::voice, .start = line.start, .end = line.end, .voice = line.voice});
    std::vector<std::pair<std::int64_t, std::string>> names(told.names.begin(), told.names.end());
    // Sorted by voice number, so the order of the events does not depend on how the names are
    // stored.
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [number, name] : names)
        yield(source, TranscriptionEvent{.kind = Kind::voiceNamed, .text = name, .voice = number});
}

} // namespace corvanel
