/*
 * Turns one track of 16 kHz samples into utterances with times, and into word times where
 * alignment finds them. The track is cut into passages, by voice-activity scores or else by
 * loudness; the passages are decoded to text in batches, in one or more sweeps over the track.
 * Alignment begins only after the last sweep, and times its texts one by one. Those times count
 * from the start of a passage and are shifted to track time before the lines are sorted. The run
 * holds a turn, gives way between steps and looks for cancellation after each time it does.
 */
#include "CorvanelKit/Speech/QwenTranscriber.h"

#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Model/SpeakerID.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "CorvanelCore/Transcript/Vocabulary.h"
#include "CorvanelKit/Passes/AlignedLines.h"
#include "CorvanelKit/Passes/CallPassFrames.h"
#include "CorvanelKit/Speech/SpeechModels.h"
#include "CorvanelKit/VoiceActivity/VoiceActivityNetwork.h"
#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>
#include <utility>

namespace corvanel {

namespace {

// Samples per second. Nothing here resamples, so callers must deliver tracks at this rate.
constexpr double rate = 16000;
// In seconds; both ways of cutting a track get the same limit.
constexpr double longestPassage = 30;
// Decoding fills the first 70 % of a track's progress, alignment the rest up to 99 %.
constexpr double decodingShare = 0.7;
// The last aligned passage therefore reports 0.7 + 0.29 = 0.99; this code does not report 1
// itself.
constexpr double alignmentShare = 0.99 - 0.7;

// One decoded passage kept for alignment.
struct Heard {
    // Taken from the whole sample index and not from the passage's own time, because aligned times
    // count from the first sample of the piece. A passage at 1.00003 s begins at sample 16000, so
    // its start is 1.0.
    double start = 0;                             // first sample / 16000
    std::pair<std::size_t, std::size_t> range;    // [first, end) in the track
    std::string text;                             // trimmed
};

// The track's samples of a passage, as whole sample indices [first, end).
std::pair<std::size_t, std::size_t> sampleRange(const CallPass::Passage& passage, std::size_t count) {
    // Drops the fraction of a sample. Negative times, and NaN through the failed comparison,
    // become 0, since converting them to an unsigned index would be undefined.
    const auto index = [](double seconds) {
        const double scaled = seconds * rate;
        return scaled > 0 ? std::size_t(scaled) : std::size_t(0);
    };
    const std::size_t first = std::min(count, index(passage.first));
    // Raising the end to the first index before capping it keeps first <= end <= count, which
    // subspan relies on. A passage from 2 s back to 1 s becomes the empty range {32000, 32000} in
    // a longer track.
    const std::size_t end = std::min(std::max(index(passage.second), first), count);
    return {first, end};
}

// A text worth aligning holds at least one letter, number or apostrophe; punctuation alone is noise.
bool holdsWord(std::string_view text) {
    for (const std::string& character : platform::UnicodeText::graphemes(text))
        if (AlignedLines::isWordCharacter(character))
            return true;
    return false;
}

// Blanks and tabs, but not line breaks.
bool isBlank(char32_t c) {
    // Line breaks are sorted out first because the general white-space test would accept them as
    // well.
    switch (c) {
    case U'\n': case U'\v': case U'\f': case U'\r': case U'\u0085': case U'\u2028': case U'\u2029':
        return false;
    default:
        return platform::UnicodeText::isWhiteSpace(c);
    }
}

// Works on code points so that no multi-byte character is cut. Text made of blanks alone ends with
// both indices equal and gives an empty string.
std::string trimmedOfBlanks(std::string_view text) {
    const std::u32string points = platform::UnicodeText::codePoints(text);
    std::size_t from = 0, to = points.size();
    while (from < to && isBlank(points[from]))
        ++from;
    while (to > from && isBlank(points[to - 1]))
        --to;
    return platform::UnicodeText::utf8(std::u32string_view(points).substr(from, to - from));
}

// The last sentence of a passage's text, which is what the progress shows of it.
std::string preview(std::string_view text) {
    // Holds the latest finished sentence without its end mark. With '.' and '!' as marks, "Yes.
    // Come in!" leaves " Come in" here, and the blanks are trimmed on return. Text without a
    // sentence, such as marks alone, comes back unchanged.
    std::optional<std::string> last;
    std::string piece;
    for (const std::string& character : platform::UnicodeText::graphemes(text)) {
        if (AlignedLines::sentenceEnds().contains(character)) {
            // A run of marks such as "..." yields empty pieces, which must not replace the
            // sentence before them.
            if (!piece.empty())
                last = std::exchange(piece, {});
            continue;
        }
        piece += character;
    }
    // Words after the last mark count as the latest sentence, finished or not.
    if (!piece.empty())
        last = std::move(piece);
    return last ? trimmedOfBlanks(*last) : std::string(text);
}


} // namespace

void QwenTranscriber::yieldTurn() {
    suspended([] { std::this_thread::yield(); });
}

// An empty result means that there was nothing to transcribe; cancellation and failed decoding or
// alignment leave as exceptions. Progress may be an empty function.
QwenTranscriber::Transcription QwenTranscriber::transcribe(std::span<const float> samples, AudioSource source,
                                                           const std::vector<std::string>& vocabulary,
                                                           const Progress& progress, std::stop_token stop) {
    // Declared before the counter's guard so that it is destroyed after it: the count is lowered
    // while the turn is still held.
    Turn turn(*this);
    const std::string tag = "qwen[" + std::string(rawValue(source)) + "]: ";
    if (!SpeechModels::hasTranscribableAudio(samples)) {
        log(tag + "track is too short or silent — skipping");
        return {};
    }

    // Raised for the whole run, so that the release after live captions leaves the models to this pass.
    ++transcribing_;
    // Lowers the count on every way out, exceptions included.
    struct Lowered {
        int& count;
        ~Lowered() { --count; }
    } lowered{transcribing_};
    // Whole seconds by integer division: 47,999 samples are logged as 2s.
    log(tag + "transcribing " + std::to_string(samples.size() / 16000) + "s");

    // Levels of the whole track, in track time. They help to choose the passages and, at the end,
    // to trim the utterances.
    const CallPass::ActivityMap track = CallPass::frameLevels(samples, rate);
    std::shared_ptr<const VoiceActivityNetwork> voice;
    try {
        voice = loader_->loadVoiceActivity();
    } catch (const std::exception& error) {
        log(tag + "the voice-activity model did not load, so the whole track is transcribed — " + error.what());
    }
    std::vector<CallPass::Passage> passages;
    if (voice) {
        // Only what holds speech is decoded and aligned; the model's scores take a while on a long track,
        // so the holder gives way between pieces of it.
        const std::vector<float> scores = voice->trackProbabilities(samples, [&] {
            // Cancellation is checked after giving way, so that a stop requested in the meantime
            // is seen before the next piece is scored.
            yieldTurn();
            checkCancellation(stop);
        });
        passages = CallPass::speechPassages(
            CallPass::speechFrames(scores, VoiceActivityNetwork::chunkSamples, rate, track), track, longestPassage);
        double speech = 0;
        for (const CallPass::Passage& passage : passages)
            speech += passage.second - passage.first;
        log(tag + "speech in " + std::to_string(passages.size()) + " passages, " + secondsText(speech) + " of " +
            secondsText(track.duration));
        // With no speech found the run ends here, before the speech model is asked for.
        if (passages.empty())
            return {};
    } else {
        // Without the voice-activity model, loudness alone decides where the passages lie.
        passages = CallPass::cutPassages(track.heard, track.levels, longestPassage, track.duration);
    }
    // Kept above zero because it is a divisor below.
    const double progressDuration = std::max(double(samples.size()) / rate, 0.001);

    double fraction = 0;
    // Within a sweep the fraction never falls: a lower value repeats the highest one so far, but
    // still passes its text on.
    const auto report = [&](double value, std::optional<std::string> latestText) {
        fraction = std::max(fraction, value);
        if (progress)
            progress(TranscriptionProgress{fraction, std::move(latestText)});
    };

    std::vector<Heard> kept;
    int decoded = 0, loops = 0, rewritten = 0;
    std::chrono::nanoseconds decodeTime{0};
    // Each sweep asks for the models again and builds the vocabulary tokens with the speech model
    // it got, so tokens from an earlier sweep are not carried over to another model.
    for (int sweep = 1;; ++sweep) {
        const Models models = loadModels(true, false, stop);
        const VocabularyContext context = vocabularyContext(vocabulary, *models.speech);
        if (sweep == 1 && !context.words.empty())
            log(tag + "vocabulary of " + std::to_string(context.words.size()) + " words, " +
                std::to_string(context.tokens.size()) + " tokens");
        // Texts and counts start over, so that alignment and the summary see the last sweep alone.
        kept.clear();
        decoded = loops = rewritten = 0;
        decodeTime = {};
        fraction = 0; // a second sweep reports from the beginning again

        // Passages are decoded in groups of up to passageBatch audible ones, the silent ones between them
        // passed over; each passage's progress is reported in order once its group is done.
        for (std::size_t next = 0; next < passages.size();) {
            yieldTurn();
            checkCancellation(stop);
            struct Member {
                std::span<const float> piece;
                std::pair<std::size_t, std::size_t> range;
                double reached = 0;
                std::optional<std::size_t> decoded; // its place in the batch, when it is decoded
            };
            std::vector<Member> group;
            std::vector<std::span<const float>> pieces;
            std::vector<double> lengths;
            // Counts the pieces to decode and not the group, so a group can hold more passages
            // than a batch. This loop is also what advances next for the outer one.
            for (; next < passages.size() && pieces.size() < passageBatch; ++next) {
                const CallPass::Passage& passage = passages[next];
                Member member;
                member.range = sampleRange(passage, samples.size());
                member.piece = samples.subspan(member.range.first, member.range.second - member.range.first);
                // Progress once this passage is done, measured at its end: one ending at 30 s of a
                // 120 s track gives 0.7 * 0.25 = 0.175.
                member.reached = decodingShare * std::min(passage.second / progressDuration, 1.0);
                // Pieces of up to 1600 samples, a tenth of a second, are not decoded. They still
                // join the group, so their progress is reported in its place.
                if (member.piece.size() > 1600 && SpeechModels::hasTranscribableAudio(member.piece)) {
                    // Read before the push, when the size is still the index this piece will get.
                    member.decoded = pieces.size();
                    pieces.push_back(member.piece);
                    lengths.push_back(double(member.piece.size()) / rate);
                }
                group.push_back(member);
            }
            std::vector<PassageText> texts;
            try {
                // A group of silent passages decodes nothing; none of its members then points into
                // texts.
                if (!pieces.empty()) {
                    decoded += int(pieces.size());
                    const auto noted = clock_.now();
                    texts = decodePassages(pieces, context.tokens, lengths, stop);
                    // A text that merely echoes the vocabulary is replaced by a decode of the same
                    // piece without vocabulary tokens. The extra time counts as decoding, but the
                    // passage is not counted twice.
                    for (std::size_t i = 0; i < texts.size(); ++i)
                        if (!context.words.empty() && Vocabulary::echoes(texts[i].text, context.words)) {
                            ++rewritten;
                            texts[i] = decodePassage(pieces[i], {}, lengths[i], stop);
                        }
                    decodeTime += clock_.now() - noted;
                }
            } catch (...) {
                // The progress reached before the group, as a decode that fails reports it.
                report(group.front().reached, std::nullopt);
                throw;
            }
            for (Member& member : group) {
                std::optional<std::string> latestText;
                if (member.decoded) {
                    PassageText& text = texts[*member.decoded];
                    if (text.decodedAgain)
                        ++loops;
                    if (holdsWord(text.text)) {
                        // The preview has to be taken before the next statement moves the text
                        // away.
                        latestText = preview(text.text);
                        kept.push_back(Heard{double(member.range.first) / rate, member.range, std::move(text.text)});
                    }
                }
                report(member.reached, std::move(latestText));
            }
        }
        // Another sweep decodes the whole track again from its first passage.
        if (!sweepLoadsAgain(source, sweep, decoded, loops))
            break;
    }

    Transcription result;
    std::chrono::nanoseconds alignmentTime{0};
    int timedByLength = 0, keptUnheard = 0;
    for (std::size_t index = 0; index < kept.size(); ++index) {
        yieldTurn();
        checkCancellation(stop);
        const Heard& heard = kept[index];
        const auto piece = samples.subspan(heard.range.first, heard.range.second - heard.range.first);
        const double length = double(piece.size()) / rate;

        const auto noted = clock_.now();
        // Measured on the piece alone, so its times count from the start of the passage, unlike
        // those of the track's map.
        const CallPass::ActivityMap activity = CallPass::frameLevels(piece, rate);
        const auto align = [&](const ForcedAlignmentModel& aligner, const Checkpoint&) {
            return alignPassage(heard.text, piece, activity, aligner);
        };
        // The aligner is read through a function, so runStep gets the pointer as it stands when it
        // asks and not as it was before loading.
        const std::vector<AlignedLines::Word> words = runStep<ForcedAlignmentModel>(
            [&] { loadModels(false, true, stop); }, [this] { return aligner_; }, align, stop);
        // The clock started before runStep, so time spent loading the aligner in there counts as
        // alignment.
        alignmentTime += clock_.now() - noted;

        std::vector<AlignedLines::Line> lines;
        std::vector<std::vector<AlignedLines::Word>> lineWords;
        if (auto aligned = AlignedLines::lines(heard.text, words, activity.heard, length); aligned && !aligned->empty()) {
            lines = std::move(*aligned);
            lineWords = AlignedLines::wordsOfLines(lines, words);
        } else {
            // The aligned words do not spell what was decoded: the text is kept and shared out by length.
            ++timedByLength;
            // lineWords stays empty on this path, so these utterances get no word times.
            lines = AlignedLines::timedByLength(heard.text, activity.heard, activity.duration, length);
        }

        const double start = heard.start;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const AlignedLines::Line& line = lines[i];
            if (line.text.empty())
                continue;
            // The end is never before the start, even if the line's own times are reversed. Only
            // microphone lines get a speaker here.
            Utterance utterance{.id = UUID::random(),
                                .source = source,
                                .speaker = source == AudioSource::microphone ? std::optional(SpeakerID::you())
                                                                             : std::nullopt,
                                .text = line.text,
                                .start = start + line.start,
                                .end = start + std::max(line.start, line.end),
                                .isFinal = true};
            // Trimmed to where the whole track is heard, within the passage and the track.
            if (const auto trimmed = AlignedLines::clampTimes(track.heard, utterance.start, utterance.end, start,
                                                              start + length, track.duration)) {
                utterance.start = trimmed->first;
                utterance.end = trimmed->second;
            } else {
                // The text outweighs the missing activity: the line stays, with its untrimmed
                // times.
                ++keptUnheard;
            }
            // The index test also covers lines timed by length. An utterance without words gets no
            // entry in the map at all.
            if (i < lineWords.size() && !lineWords[i].empty()) {
                std::vector<TimedWord>& timed = result.words[utterance.id];
                // Words are shifted to track time but not trimmed along with their utterance.
                for (const AlignedLines::Word& word : lineWords[i])
                    timed.push_back(TimedWord{word.text, start + word.start, start + word.end});
            }
            result.utterances.push_back(std::move(utterance));
        }
        // The second of four texts reports 0.7 + 0.29 * 0.5 = 0.845. With no texts the loop does
        // not run, so the division never meets a zero.
        report(decodingShare + alignmentShare * double(index + 1) / double(kept.size()), std::nullopt);
    }

    // By start, then end; lines of one track keep their order on a tie.
    result.utterances = TranscriptDocument(std::move(result.utterances), {}, std::nullopt).sortedUtterances();

    std::string summary = tag + std::to_string(result.utterances.size()) + " lines from " +
                          std::to_string(passages.size()) + " passages — speech " + secondsText(decodeTime) +
                          ", alignment " + secondsText(alignmentTime);
    // Leaves out what did not happen, so an uneventful run logs a short line.
    const auto add = [&](int count, const char* what) {
        if (count >= 1)
            summary += "; " + std::to_string(count) + what;
    };
    add(loops, " passages decoded again for looping");
    add(rewritten, " passages written again without the vocabulary they repeated");
    add(timedByLength, " passages timed by length");
    add(keptUnheard, " lines kept where the activity map heard nothing");
    log(summary);
    return result;
}

} // namespace corvanel
