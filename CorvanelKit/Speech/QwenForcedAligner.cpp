/*
 * Times the words of a text against audio in a single decoder pass. align() cuts the text into
 * units, encodes the audio, builds the token sequence, reads a class at each timestamp token and
 * turns the classes into milliseconds, which monotonic() puts in order. The steps are tied by one
 * count: prompt() writes two timestamp tokens after each unit, and align() reads entries 2w and 2w
 * + 1 back as its start and end.
 */
#include "CorvanelKit/Speech/QwenForcedAligner.h"

#include "CorvanelCore/Transcript/TranscriptText.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Passes/AlignedLines.h"
#include "CorvanelKit/Speech/QwenRepositoryReader.h"
#include "CorvanelKit/Speech/QwenSpeechModel.h"
#include "Platform/Text/UnicodeText.h"
#include "Platform/Text/WordBreaks.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace corvanel {

namespace {

using Code = InferenceError::Code;
using platform::UnicodeText;

[[noreturn]] void failAlignment(Code code, const std::string& message) { throw InferenceError(code, message); }

// Used when the config has no "timestamp_segment_time"; class 25 then means 25 × 80 = 2,000 ms.
constexpr double defaultSegmentMilliseconds = 80.0;

// Scripts written without spaces between words.
bool isUnspacedScript(char32_t c) {
    // The first range covers two neighbouring Unicode blocks, Thai up to 0E7F and Lao from 0E80.
    // Han and kana need no entry because words() cuts them out one by one before it asks.
    return (c >= 0x0E00 && c <= 0x0EFF) || (c >= 0x1780 && c <= 0x17FF) || (c >= 0x1000 && c <= 0x109F) ||
           (c >= 0x0F00 && c <= 0x0FFF);
}

// The name must match exactly; "thai" gives an empty locale. Word breaking still happens then,
// since words() decides from the characters whether a run is segmented.
std::string breakLocale(std::string_view language) {
    if (language == "Thai")
        return "th";
    if (language == "Lao")
        return "lo";
    if (language == "Khmer")
        return "km";
    if (language == "Burmese")
        return "my";
    if (language == "Tibetan")
        return "bo";
    return {};
}

void addRun(std::vector<std::string>& words, std::string& run, bool unspaced, const std::string& locale) {
    // Two spaces in a row, or a space after a Han character, arrive here with nothing collected,
    // and an empty word would get timestamps of its own.
    if (run.empty())
        return;
    if (unspaced) {
        for (const auto& piece : platform::WordBreaks::segments(run, locale))
            words.push_back(run.substr(piece.begin, piece.end - piece.begin));
    } else {
        words.push_back(run);
    }
    run.clear();
}

} // namespace

QwenForcedAligner::QwenForcedAligner(std::shared_ptr<ThreadPool> pool, SpeechTokenizer tokenizer, SpecialTokens special,
                                     double segmentMilliseconds, std::shared_ptr<const QwenAudioEncoder> encoder,
                                     std::shared_ptr<const QwenTextDecoder> decoder)
    : pool_(std::move(pool)), tokenizer_(std::move(tokenizer)), special_(special),
      segmentMilliseconds_(segmentMilliseconds), frontEnd_(std::make_shared<QwenMelFrontEnd>()),
      encoder_(std::move(encoder)), decoder_(std::move(decoder)) {}

QwenForcedAligner QwenForcedAligner::load(const std::filesystem::path& folder, std::shared_ptr<ThreadPool> pool) {
    double segment = defaultSegmentMilliseconds;
    // Handed to the reader's load, it writes segment through the reference, so the value is read
    // only after that call returns. The output head has one row per class, so a config that
    // declares another count does not fit these weights.
    const auto checkNetworks = [&segment](const QwenRepositoryReader& reader, const QwenTextDecoder& decoder) {
        const std::int64_t classes = decoder.outputHead().rows();
        if (const auto declared = reader.number("classify_num"); declared && std::int64_t(*declared) != classes)
            failAlignment(Code::wrongTensor, "tensor \"" + reader.names().outputHead() + ".weight\": got " +
                                        std::to_string(classes) + " classes, expected " +
                                        std::to_string(std::int64_t(*declared)));
        segment = reader.number("timestamp_segment_time").value_or(defaultSegmentMilliseconds);
        // NaN fails the comparison and is refused along with zero and negative values; isfinite
        // adds infinity. Every time is class × segment, so a bad step would spoil them all.
        if (!(segment > 0) || !std::isfinite(segment))
            failAlignment(Code::damagedFile, "config.json: \"timestamp_segment_time\" is not a positive number");
    };
    QwenRepositoryReader::Model model = QwenRepositoryReader::load(folder, true, std::move(pool), checkNetworks);

    std::optional<std::int32_t> timestamp = model.tokenizer.addedTokenId("<timestamp>");
    // An id in the config takes precedence over the one found in the tokenizer.
    if (const auto declared = model.reader.number("timestamp_token_id"))
        timestamp = std::int32_t(*declared);
    const SpecialTokens special{.audioStart = model.addedToken("<|audio_start|>"),
                                .audioEnd = model.addedToken("<|audio_end|>"),
                                .audioPad = model.addedToken("<|audio_pad|>"),
                                .timestamp = model.addedToken("<timestamp>", timestamp)};
    return QwenForcedAligner(std::move(model.pool), std::move(model.tokenizer), special, segment,
                             std::move(model.encoder), std::move(model.decoder));
}

std::vector<std::string> QwenForcedAligner::words(std::string_view text, std::string_view language) {
    const std::string locale = breakLocale(language);
    std::vector<std::string> words;
    std::string run;
    bool unspaced = false;
    // Walks graphemes, so a letter and its combining marks are kept or dropped together. One
    // character of an unspaced script marks the whole run, so Latin letters joined to Thai ones go
    // through the word breaker too.
    for (const std::string& character : UnicodeText::graphemes(text)) {
        const char32_t first = UnicodeText::firstCodePoint(character);
        if (UnicodeText::isWhiteSpace(first)) {
            addRun(words, run, unspaced, locale);
            unspaced = false;
            continue;
        }
        // Punctuation inside a piece goes, and the letters on both sides of it stay one word.
        if (!AlignedLines::isWordCharacter(character))
            continue;
        // Closing the run first keeps the order of the text: "ab中c" gives "ab", "中", "c".
        if (TranscriptText::containsCJK(character)) {
            addRun(words, run, unspaced, locale);
            unspaced = false;
            words.push_back(character);
            continue;
        }
        run += character;
        unspaced = unspaced || isUnspacedScript(first);
    }
    addRun(words, run, unspaced, locale);
    return words;
}

// For 3 audio tokens and the words a and b, each one piece long, the ids are start, pad, pad, pad,
// end, a, T, T, b, T, T, with T the timestamp. audioTokens must equal the rows of the encoded
// audio that classes() gets with this prompt.
std::vector<std::int32_t> QwenForcedAligner::prompt(std::int64_t audioTokens, const std::vector<std::string>& words) const {
    std::vector<std::int32_t> ids{special_.audioStart};
    ids.insert(ids.end(), std::size_t(audioTokens), special_.audioPad);
    ids.push_back(special_.audioEnd);
    // Each word is encoded on its own, as the text between two added tokens is, so a word can never turn
    // into a marker.
    for (const std::string& word : words) {
        const auto pieces = tokenizer_.encode(word);
        ids.insert(ids.end(), pieces.begin(), pieces.end());
        ids.push_back(special_.timestamp);
        ids.push_back(special_.timestamp);
    }
    return ids;
}

Tensor QwenForcedAligner::encodeAudio(std::span<const float> samples) const {
    return encoder_->encode(*pool_, frontEnd_->logMel(QwenSpeechModel::prepared(samples), *pool_));
}

std::vector<std::int32_t> QwenForcedAligner::classes(const std::vector<std::int32_t>& prompt, const Tensor& audio) const {
    const Tensor hidden = decoder_->embed(prompt, special_.audioPad, audio);
    std::vector<std::int64_t> stamps;
    for (std::size_t i = 0; i < prompt.size(); ++i)
        if (prompt[i] == special_.timestamp)
            stamps.push_back(std::int64_t(i));
    if (stamps.empty())
        return {};

    // The decoder needs the full sequence, but the head is applied just to the rows of the
    // timestamp tokens, gathered into one small matrix, which saves scoring every pad and text
    // token.
    const Tensor states = decoder_->hiddenStates(*pool_, hidden);
    const std::int64_t width = decoder_->dimensions().width;
    Tensor picked({std::int64_t(stamps.size()), width});
    for (std::size_t s = 0; s < stamps.size(); ++s)
        std::copy_n(states.data() + stamps[s] * width, width, picked.data() + std::int64_t(s) * width);
    const Tensor logits = decoder_->outputHead().apply(*pool_, picked);
    const std::int64_t count = logits.dim(1);
    std::vector<std::int32_t> out;
    for (std::size_t s = 0; s < stamps.size(); ++s) {
        // max_element returns the first of equal maxima, so a tie goes to the lower class, the
        // earlier time.
        const float* row = logits.data() + std::int64_t(s) * count;
        out.push_back(std::int32_t(std::max_element(row, row + count) - row));
    }
    return out;
}

std::vector<std::int64_t> QwenForcedAligner::monotonic(const std::vector<double>& values) {
    const std::size_t n = values.size();
    std::vector<std::int64_t> out;
    if (n == 0)
        return out;
    // The longest non-decreasing subsequence; of equally long ones the first found.
    std::vector<std::size_t> length(n, 1);
    std::vector<std::ptrdiff_t> parent(n, -1);
    // length[i] is the longest chain ending at i, parent[i] the index before it in that chain. For
    // 80, 400, 160, 240 the lengths are 1, 2, 2, 3, and the walk back from 240 keeps 80, 160, 240.
    // The work grows with the square of n, which is twice the number of words in align().
    for (std::size_t i = 1; i < n; ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (values[j] <= values[i] && length[j] + 1 > length[i]) {
                length[i] = length[j] + 1;
                parent[i] = std::ptrdiff_t(j);
            }
    std::vector<bool> kept(n, false);
    for (auto i = std::ptrdiff_t(std::max_element(length.begin(), length.end()) - length.begin()); i >= 0;
         i = parent[std::size_t(i)])
        kept[std::size_t(i)] = true;

    std::vector<double> fixed = values;
    for (std::size_t i = 0; i < n;) {
        if (kept[i]) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < n && !kept[j])
            ++j;
        std::optional<double> left, right;
        if (i > 0)
            left = fixed[i - 1]; // kept: the run starts right after it
        if (j < n)
            right = fixed[j];
        for (std::size_t k = i; k < j; ++k) {
            if (!left && !right)
                continue;
            // Between 80 and 160 a single dropped 400 is one step from both and takes 80. Three
            // dropped values between 100 and 500 become 200, 300 and 400, as the span is cut into
            // j - i + 1 = 4 equal parts.
            if (!left)
                fixed[k] = *right;
            else if (!right)
                fixed[k] = *left;
            else if (j - i <= 2)
                fixed[k] = (k - (i - 1)) <= (j - k) ? *left : *right;
            else
                fixed[k] = *left + (*right - *left) / double(j - i + 1) * double(k - i + 1);
        }
        i = j;
    }
    out.reserve(n);
    for (double value : fixed)
        out.push_back(std::int64_t(value));
    // A last sweep lifts a value that rounding in the interpolation may have left below the one
    // before it.
    for (std::size_t i = 1; i < n; ++i)
        out[i] = std::max(out[i], out[i - 1]);
    return out;
}

std::vector<QwenForcedAligner::Item> QwenForcedAligner::align(std::span<const float> samples, std::string_view text,
                                                             std::string_view language) const {
    const std::vector<std::string> units = words(text, language);
    // Leaves before the costly part: without a word the audio is not looked at.
    if (units.empty())
        return {};
    const Tensor audio = encodeAudio(samples);
    const std::vector<std::int32_t> chosen = classes(prompt(audio.dim(0), units), audio);
    std::vector<double> milliseconds;
    milliseconds.reserve(chosen.size());
    for (std::int32_t c : chosen)
        milliseconds.push_back(double(c) * segmentMilliseconds_);
    const std::vector<std::int64_t> times = monotonic(milliseconds);
    std::vector<Item> items;
    items.reserve(units.size());
    // Classes 12 and 15 at 80 ms give 960 and 1,200 ms, so that word runs from 0.96 to 1.2 s.
    for (std::size_t w = 0; w < units.size() && 2 * w + 1 < times.size(); ++w)
        items.push_back({units[w], float(double(times[2 * w]) / 1000.0), float(double(times[2 * w + 1]) / 1000.0)});
    return items;
}

} // namespace corvanel
