/*
 * Turns speech samples into text: they are levelled and padded, made into mel features, encoded
 * into audio rows, set into a chat prompt and continued greedily, token by token, by the text
 * decoder. decodeTogether() holds the full loop and decode() is its one-passage case, while
 * decodeBatch() runs a simpler loop that neither takes nor leaves kept work. Decodes with
 * `keepsWork` share one small list behind a mutex: a decode moves an entry out, reuses the
 * convolutions, encoder outputs and cache positions that match its own input, and stores its own
 * work at the end.
 */
#include "CorvanelKit/Speech/QwenSpeechModel.h"

#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Speech/QwenRepositoryReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>

namespace corvanel {

namespace {

using Code = InferenceError::Code;

[[noreturn]] void failSpeechModel(Code code, const std::string& message) { throw InferenceError(code, message); }

} // namespace

struct QwenSpeechModel::KeptWork {
    Tensor mel;       // [mel bins, frames]
    Tensor convolved; // the encoder's convolutions of `mel`, chunk by chunk
    Tensor audio;     // the encoder's outputs of `mel`
    Tensor hidden; // the prompt's input rows, [prompt length, width]
    // The cache also holds the generated tokens that were fed back, so it can be longer than
    // `hidden` has rows. The next decode cuts it down to the shared prompt rows before running on.
    QwenTextDecoder::Cache cache;
};

// Decodes take a kept decode's work out while they use it, so two at once never share one.
struct QwenSpeechModel::Kept {
    // Guards `decodes` and `last`. It is held while entries are compared, taken out or put back,
    // and not while the model runs.
    std::mutex mutex;
    std::vector<std::unique_ptr<KeptWork>> decodes; // the most recently used last
    Reused last;
};

// `kept_` is reached through a pointer, which lets the const decode methods change the kept work.
// A copy of this object would share the same list and mutex.
QwenSpeechModel::QwenSpeechModel(std::shared_ptr<ThreadPool> pool, SpeechTokenizer tokenizer, SpecialTokens special,
                                 std::shared_ptr<const QwenAudioEncoder> encoder,
                                 std::shared_ptr<const QwenTextDecoder> decoder)
    : pool_(std::move(pool)), tokenizer_(std::move(tokenizer)), special_(special),
      frontEnd_(std::make_shared<QwenMelFrontEnd>()), encoder_(std::move(encoder)), decoder_(std::move(decoder)),
      kept_(std::make_shared<Kept>()) {}

QwenSpeechModel QwenSpeechModel::load(const std::filesystem::path& folder, std::shared_ptr<ThreadPool> pool) {
    QwenRepositoryReader::Model model = QwenRepositoryReader::load(folder, false, std::move(pool));
    // The ids are looked up while `model` is still whole, because the return below moves its parts
    // out.
    const SpecialTokens special{.imStart = model.addedToken("<|im_start|>"),
                                .imEnd = model.addedToken("<|im_end|>"),
                                .endOfText = model.addedToken("<|endoftext|>"),
                                .audioStart = model.addedToken("<|audio_start|>"),
                                .audioEnd = model.addedToken("<|audio_end|>"),
                                .audioPad = model.addedToken("<|audio_pad|>"),
                                .asrText = model.addedToken("<asr_text>")};
    return QwenSpeechModel(std::move(model.pool), std::move(model.tokenizer), special, std::move(model.encoder),
                           std::move(model.decoder));
}

// A peak of 2 halves every sample, while audio that peaks at or below 1 keeps its level. Empty
// input skips the division and comes out as 8000 zeros.
std::vector<float> QwenSpeechModel::prepared(std::span<const float> samples) {
    std::vector<float> out(samples.begin(), samples.end());
    float peak = 0;
    for (float s : out) {
        // The check comes before the peak is taken: std::max would pass over a NaN here, and an
        // infinite peak would turn the finite samples into zeros.
        if (!std::isfinite(s))
            failSpeechModel(Code::invalidArgument, "the audio holds a sample that is not a finite number");
        peak = std::max(peak, std::abs(s));
    }
    if (peak > 1.0f)
        for (float& s : out)
            s /= peak;
    for (float& s : out)
        s = std::clamp(s, -1.0f, 1.0f);
    // The silence goes after the speech, so the samples keep their positions in time.
    if (out.size() < shortestSamples)
        out.resize(shortestSamples, 0.0f);
    return out;
}

Tensor QwenSpeechModel::features(std::span<const float> samples) const {
    return frontEnd_->logMel(prepared(samples), *pool_);
}

Tensor QwenSpeechModel::encodeAudio(const Tensor& features) const { return encoder_->encode(*pool_, features); }

// `audioTokens` must be the number of rows the encoder gave for the clip, since embed() puts one
// row in the place of each placeholder. With three outputs and the language "English" the order
// is: system turn with the context, user turn with three audio pads, assistant opening, "language
// English<asr_text>", forced prefix.
std::vector<std::int32_t> QwenSpeechModel::prompt(std::int64_t audioTokens,
                                                  const std::vector<std::int32_t>& forcedPrefix,
                                                  const DecodingOptions& options) const {
    std::vector<std::int32_t> ids = tokenizer_.encode("<|im_start|>system\n");
    ids.insert(ids.end(), options.contextTokens.begin(), options.contextTokens.end());
    const auto user = tokenizer_.encode("<|im_end|>\n<|im_start|>user\n<|audio_start|>");
    ids.insert(ids.end(), user.begin(), user.end());
    ids.insert(ids.end(), std::size_t(audioTokens), special_.audioPad);
    const auto assistant = tokenizer_.encode("<|audio_end|><|im_end|>\n<|im_start|>assistant\n");
    ids.insert(ids.end(), assistant.begin(), assistant.end());
    // The decode loops encode this same string into `output` for the n-gram ban, so a change to
    // its wording has to be made there too.
    if (options.language) {
        const auto language = tokenizer_.encode("language " + *options.language + "<asr_text>");
        ids.insert(ids.end(), language.begin(), language.end());
    }
    ids.insert(ids.end(), forcedPrefix.begin(), forcedPrefix.end());
    return ids;
}

// decodeBatch() fills a new cache through this. decodeTogether() takes the same two steps itself,
// because it needs the input rows to compare them with kept ones.
Tensor QwenSpeechModel::prefill(const std::vector<std::int32_t>& prompt, const Tensor& audio,
                                QwenTextDecoder::Cache& cache) const {
    const Tensor hidden = decoder_->embed(prompt, special_.audioPad, audio);
    return decoder_->forward(*pool_, hidden, cache);
}

namespace {

// The likeliest token that does not complete an n-gram already in `output`.
std::int32_t choose(const Tensor& logits, const std::vector<std::int32_t>& output, int n) {
    // With n = 3 and the output 5 6 7 5 6, the last two tokens match the first two, which 7
    // followed, so 7 is banned. With n = 1 the compared stretch is empty and every token already
    // in the output is banned.
    std::set<std::int32_t> banned;
    // An output of fewer than n - 1 tokens has no full tail to compare, and without this test the
    // unsigned subtraction below would wrap around.
    if (n > 0 && output.size() + 1 >= std::size_t(n)) {
        const std::size_t tail = output.size() - std::size_t(n - 1);
        for (std::size_t i = 0; i + std::size_t(n) <= output.size(); ++i)
            if (std::equal(output.begin() + std::ptrdiff_t(i), output.begin() + std::ptrdiff_t(i + std::size_t(n - 1)),
                           output.begin() + std::ptrdiff_t(tail)))
                banned.insert(output[i + std::size_t(n - 1)]);
    }
    std::int32_t best = -1;
    for (std::size_t t = 0; t < logits.size(); ++t) {
        if (banned.count(std::int32_t(t)))
            continue;
        // The comparison is strict, so among equal logits the lowest id wins.
        if (best < 0 || logits[t] > logits[std::size_t(best)])
            best = std::int32_t(t);
    }
    // Id 0 is the answer when every token is banned.
    return best < 0 ? 0 : best;
}

} // namespace

namespace {

// How many leading chunks of `chunk` frames `a` and `b` both hold whole and alike: the encoder's convolutions of
// those chunks are then the same.
std::int64_t sameChunks(const Tensor& a, const Tensor& b, std::int64_t chunk) {
    if (a.rank() != 2 || b.rank() != 2 || a.dim(0) != b.dim(0))
        return 0;
    const std::int64_t bins = a.dim(0), aFrames = a.dim(1), bFrames = b.dim(1);
    std::int64_t same = 0;
    for (;; ++same) {
        // With chunks of 100 frames, clips of 350 and 420 frames share at most 3 chunks, as the
        // fourth ends past the shorter clip. A cut-off last chunk is not counted, since the longer
        // clip goes on where the other stops.
        const std::int64_t from = same * chunk, next = from + chunk;
        if (next > aFrames || next > bFrames)
            break;
        bool alike = true;
        // A bin's frames lie next to each other, so a chunk is one stretch per bin, found with
        // each tensor's own frame count. Comparing bytes rather than values means that only
        // identical input counts as alike.
        for (std::int64_t bin = 0; bin < bins && alike; ++bin)
            alike = std::memcmp(a.data() + bin * aFrames + from, b.data() + bin * bFrames + from,
                                std::size_t(chunk) * sizeof(float)) == 0;
        if (!alike)
            break;
    }
    return same;
}

// The frames of the whole encoder windows of `windowChunks` chunks among `chunks` alike ones of a clip of
// `frames`, when the clip goes on for at least one more chunk after them: the encoder's outputs of those windows
// are then the same. The rest is encoded alone, and a piece under a chunk would go unpadded where the whole is
// padded.
std::int64_t sameWindowFrames(std::int64_t chunks, std::int64_t frames, std::int64_t windowChunks, std::int64_t chunk) {
    // Say a window is 8 chunks of 100 frames and 17 chunks are alike. A clip of 1750 frames gives
    // 1600 and leaves 150 to encode. A clip of 1650 would leave only 50, so one window is given
    // back and the result is 800.
    const std::int64_t window = windowChunks * chunk;
    std::int64_t same = chunks / windowChunks * window;
    // A clip that ends exactly on a window gives one back too, so the encoder has at least a full
    // chunk left to run on.
    while (same > 0 && frames - same < chunk)
        same -= window;
    return same;
}

// Chunks [from, end) of convolutions [chunks, …].
Tensor chunksFrom(const Tensor& convolved, std::int64_t from, std::int64_t end) {
    Tensor::Shape shape = convolved.shape();
    // Dividing by the first dimension gives the values of one chunk whatever the other dimensions
    // are, so `convolved` must hold at least one chunk.
    const std::size_t perChunk = convolved.size() / std::size_t(shape[0]);
    shape[0] = end - from;
    Tensor part(shape);
    std::copy_n(convolved.data() + std::size_t(from) * perChunk, part.size(), part.data());
    return part;
}

// How many leading rows of `a` and `b` [rows, width] are alike.
std::int64_t sameRows(const Tensor& a, const Tensor& b) {
    if (a.rank() != 2 || b.rank() != 2 || a.dim(1) != b.dim(1))
        return 0;
    const std::int64_t width = a.dim(1), rows = std::min(a.dim(0), b.dim(0));
    std::int64_t same = 0;
    // Counting stops at the first row that differs. Equal rows further on are of no use, because a
    // cached position depends on the rows before it.
    while (same < rows && std::memcmp(a.data() + same * width, b.data() + same * width,
                                      std::size_t(width) * sizeof(float)) == 0)
        ++same;
    return same;
}

// Columns [from, end) of `mel`.
Tensor framesFrom(const Tensor& mel, std::int64_t from) {
    // The copy runs to the last frame. Each bin is copied by itself, as its stretch shrinks from
    // `frames` to `frames - from` values.
    const std::int64_t bins = mel.dim(0), frames = mel.dim(1);
    Tensor rest({bins, frames - from});
    for (std::int64_t bin = 0; bin < bins; ++bin)
        std::copy_n(mel.data() + bin * frames + from, frames - from, rest.data() + bin * (frames - from));
    return rest;
}

// Rows [from, end) of `x` [rows, width].
Tensor rowsFrom(const Tensor& x, std::int64_t from) {
    // Rows lie one after another, so a single copy takes everything up to the last one.
    const std::int64_t width = x.dim(1);
    Tensor rest({x.dim(0) - from, width});
    std::copy_n(x.data() + from * width, rest.size(), rest.data());
    return rest;
}

} // namespace

// Tells of the decode that stored its work last, which with several threads need not be the
// caller's own.
QwenSpeechModel::Reused QwenSpeechModel::lastReused() const {
    std::lock_guard lock(kept_->mutex);
    return kept_->last;
}

std::vector<std::int32_t> QwenSpeechModel::decode(std::span<const float> samples,
                                                  const std::vector<std::int32_t>& forcedPrefix,
                                                  const DecodingOptions& options, const StepFunction& step) const {
    const Passage passage{.samples = samples, .forcedPrefix = forcedPrefix, .options = options, .step = step};
    // decodeTogether() hands back what `step` threw instead of throwing it, so it is rethrown
    // here. By then the kept work is stored, and the tokens generated so far are dropped.
    std::vector<Decoded> decoded = decodeTogether(std::span(&passage, 1));
    if (decoded.front().stopped)
        std::rethrow_exception(decoded.front().stopped);
    return std::move(decoded.front().tokens);
}

// Every passage is prepared in turn, then all are stepped together, and work is stored only once
// all have ended. Passages of one call therefore never take up each other's work, and an exception
// from the model itself leaves nothing of this call stored.
std::vector<QwenSpeechModel::Decoded> QwenSpeechModel::decodeTogether(std::span<const Passage> passages) const {
    const QwenAudioEncoder::Dimensions& dimensions = encoder_->dimensions();
    const std::int64_t window = dimensions.chunkFrames * dimensions.windowChunks;
    // `cap` limits the generated tokens alone, while `output` can start out with forced ones.
    // `passage` points into the caller's span, which has to stay valid for the whole call.
    struct Run {
        const Passage* passage = nullptr;
        Tensor mel, convolved, audio, hidden;
        QwenTextDecoder::Cache cache;
        Tensor logits;
        // What the assistant has said so far, which the n-gram ban looks at: the forced part of its turn, then
        // every generated token.
        std::vector<std::int32_t> output;
        Decoded decoded;
        std::int64_t cap = 0;
        bool done = false;
        Reused reused;
    };

    const auto begin = [&](const Passage& passage) {
        const DecodingOptions& options = passage.options;
        Run run;
        run.passage = &passage;
        run.mel = features(passage.samples);

        // The kept decode whose features begin as these do for the most chunks.
        std::unique_ptr<KeptWork> kept;
        std::int64_t keptChunks = 0;
        if (options.keepsWork) {
            std::lock_guard lock(kept_->mutex);
            // One that shares no chunk is left for the decodes it may serve.
            std::size_t best = kept_->decodes.size();
            for (std::size_t i = 0; i < kept_->decodes.size(); ++i) {
                const std::int64_t chunks = sameChunks(run.mel, kept_->decodes[i]->mel, dimensions.chunkFrames);
                // Ties go to the later entry, the more recently used one. Asking for more than
                // zero means that `kept`, when set, shares at least one whole chunk.
                if (chunks > 0 && chunks >= keptChunks) {
                    best = i;
                    keptChunks = chunks;
                }
            }
            if (best < kept_->decodes.size()) {
                // Moving the entry out makes this run the sole owner of a cache it is about to
                // change.
                kept = std::move(kept_->decodes[best]);
                kept_->decodes.erase(kept_->decodes.begin() + std::ptrdiff_t(best));
            }
        }

        // The alike windows' outputs are taken up whole; the rest of the clip goes through the encoder with the
        // alike chunks' convolutions taken up.
        const std::int64_t frames = run.mel.dim(1);
        // With windows of 8 chunks of 100 frames, 17 alike chunks and a clip of 1750 frames, 1600
        // frames are taken up as finished outputs. The local `windowChunks` is then 16, the chunks
        // of all those windows, and `known` carries the 17th for the remaining 150 frames.
        const std::int64_t keptFrames =
            kept ? sameWindowFrames(keptChunks, frames, dimensions.windowChunks, dimensions.chunkFrames) : 0;
        const std::int64_t keptTokens = encoder_->tokenCount(keptFrames);
        const std::int64_t windowChunks = keptFrames / dimensions.chunkFrames;
        const Tensor restMel = keptFrames > 0 ? framesFrom(run.mel, keptFrames) : run.mel;
        Tensor restConvolved;
        if (kept) {
            const Tensor known = chunksFrom(kept->convolved, windowChunks, keptChunks);
            restConvolved = encoder_->convolve(*pool_, restMel, &known);
        } else {
            restConvolved = encoder_->convolve(*pool_, restMel);
        }
        const Tensor rest = encoder_->encodeConvolved(*pool_, restConvolved, restMel.dim(1));
        if (keptFrames > 0) {
            const std::int64_t width = rest.dim(1);
            // Kept outputs come first and fresh ones after, in clip order, so the joined rows fill
            // the audio placeholders as one full encoding would.
            run.audio = Tensor({keptTokens + rest.dim(0), width});
            std::copy_n(kept->audio.data(), keptTokens * width, run.audio.data());
            std::copy_n(rest.data(), rest.size(), run.audio.data() + keptTokens * width);
            // The whole clip's convolutions, for the decodes to come.
            const Tensor before = chunksFrom(kept->convolved, 0, windowChunks);
            Tensor::Shape shape = restConvolved.shape();
            shape[0] += windowChunks;
            run.convolved = Tensor(shape);
            std::copy_n(before.data(), before.size(), run.convolved.data());
            std::copy_n(restConvolved.data(), restConvolved.size(), run.convolved.data() + before.size());
        } else {
            run.audio = rest;
            run.convolved = std::move(restConvolved);
        }

        const std::vector<std::int32_t> ids = prompt(run.audio.dim(0), passage.forcedPrefix, options);
        // A clip with 100 encoder outputs may generate up to 216 tokens.
        run.cap = tokenCap(run.audio.dim(0));
        run.hidden = decoder_->embed(ids, special_.audioPad, run.audio);
        // The kept cache runs on from the last row both prompts share; one row at least is run for its logits.
        std::int64_t shared = 0;
        // For a prompt of 200 rows that matches the kept one entirely, 199 are shared and the last
        // is run again. Rows ahead of the audio count too, so positions can be saved even where no
        // encoder window was.
        if (kept)
            shared = std::min({sameRows(run.hidden, kept->hidden), run.hidden.dim(0) - 1, kept->cache.length()});
        if (kept && shared > 0) {
            run.cache = std::move(kept->cache);
            // This drops the rest of the old prompt and the tokens generated after it, which would
            // otherwise stand between the shared rows and the new ones.
            run.cache.keepFirst(shared);
        } else {
            shared = 0;
            // The size asked for covers the prompt and at most 64 generated tokens, though the cap
            // can be higher: a cap of 216 adds 64, a cap of 40 adds 40.
            run.cache = decoder_->makeCache(std::int64_t(ids.size()) + std::min<std::int64_t>(run.cap, 64));
        }
        run.logits = decoder_->forward(*pool_, shared == 0 ? run.hidden : rowsFrom(run.hidden, shared), run.cache);
        run.reused = Reused{.audioTokens = kept ? keptTokens : 0, .positions = shared, .chunks = keptChunks};

        // The header and prefix stand in the order prompt() appends them, so the ban treats forced
        // tokens like generated ones.
        if (options.language)
            run.output = tokenizer_.encode("language " + *options.language + "<asr_text>");
        run.output.insert(run.output.end(), passage.forcedPrefix.begin(), passage.forcedPrefix.end());
        return run;
    };

    std::vector<Run> runs;
    runs.reserve(passages.size());
    for (const Passage& passage : passages)
        runs.push_back(begin(passage));

    for (;;) {
        // Entry b of `stepped` and of `tokens` belong to the same run, and row b of the logits
        // goes back to it.
        std::vector<Run*> stepped;
        std::vector<std::int32_t> tokens;
        for (Run& run : runs) {
            if (run.done)
                continue;
            if (run.passage->step) {
                try {
                    // This runs before the choice, so it is also called ahead of an end token. A
                    // throw ends this run alone, and its earlier tokens stay in `decoded`.
                    run.passage->step();
                } catch (...) {
                    run.decoded.stopped = std::current_exception();
                    run.done = true;
                    continue;
                }
            }
            const std::int32_t token = choose(run.logits, run.output, run.passage->options.noRepeatNgramSize);
            // An end token is neither returned nor fed back to the decoder.
            if (token == special_.imEnd || token == special_.endOfText) {
                run.done = true;
                continue;
            }
            run.decoded.tokens.push_back(token);
            run.output.push_back(token);
            // The token that reaches the cap is returned but not run through the decoder, as no
            // further logits are needed.
            if (std::int64_t(run.decoded.tokens.size()) == run.cap) {
                run.done = true;
                continue;
            }
            stepped.push_back(&run);
            tokens.push_back(token);
        }
        if (stepped.empty())
            break;
        // A lone run goes through forward(), which needs no list of caches and no splitting of the
        // logits.
        if (stepped.size() == 1) {
            stepped.front()->logits = decoder_->forward(*pool_, decoder_->embed(tokens), stepped.front()->cache);
            continue;
        }
        std::vector<QwenTextDecoder::Cache*> caches;
        for (Run* run : stepped)
            caches.push_back(&run->cache);
        const Tensor logits = decoder_->step(*pool_, decoder_->embed(tokens), caches);
        const std::int64_t vocabulary = logits.dim(1);
        for (std::size_t b = 0; b < stepped.size(); ++b) {
            // Each run gets its own copy of its row, because choose() reads it in the next round,
            // when `logits` is gone.
            const float* row = logits.data() + std::int64_t(b) * vocabulary;
            stepped[b]->logits = Tensor({vocabulary}, std::vector<float>(row, row + vocabulary));
        }
    }

    std::vector<Decoded> decoded;
    decoded.reserve(runs.size());
    for (Run& run : runs) {
        // A run that its step function ended holds a whole cache of what it ran, as good to the next decode as
        // one that came to its end.
        if (run.passage->options.keepsWork) {
            auto work = std::make_unique<KeptWork>(KeptWork{std::move(run.mel), std::move(run.convolved),
                                                            std::move(run.audio), std::move(run.hidden),
                                                            std::move(run.cache)});
            std::lock_guard lock(kept_->mutex);
            kept_->last = run.reused;
            // Appending makes this the most recently used entry, and a fourth pushes out the front
            // one. An entry that was taken up is not put back; this run's work replaces it.
            kept_->decodes.push_back(std::move(work));
            if (kept_->decodes.size() > keptDecodes)
                kept_->decodes.erase(kept_->decodes.begin());
        }
        decoded.push_back(std::move(run.decoded));
    }
    return decoded;
}

// Every clip is encoded in full, and `options.keepsWork` has no effect here. What `step` throws
// goes straight to the caller and ends the whole batch without a result.
std::vector<std::vector<std::int32_t>> QwenSpeechModel::decodeBatch(std::span<const std::span<const float>> passages,
                                                                    const DecodingOptions& options,
                                                                    const StepFunction& step) const {
    // decode()'s loop, run by run: the same prefill, the same choice from the same logits, the same stops.
    struct Run {
        QwenTextDecoder::Cache cache;
        Tensor logits;
        std::vector<std::int32_t> output, generated;
        std::int64_t cap = 0;
        bool done = false;
    };
    std::vector<Run> runs;
    runs.reserve(passages.size());
    for (const std::span<const float> samples : passages) {
        const Tensor audio = encodeAudio(features(samples));
        const std::vector<std::int32_t> ids = prompt(audio.dim(0), {}, options);
        Run run;
        run.cap = tokenCap(audio.dim(0));
        run.cache = decoder_->makeCache(std::int64_t(ids.size()) + std::min<std::int64_t>(run.cap, 64));
        run.logits = prefill(ids, audio, run.cache);
        if (options.language)
            run.output = tokenizer_.encode("language " + *options.language + "<asr_text>");
        runs.push_back(std::move(run));
    }
    for (;;) {
        std::vector<Run*> going;
        // A run that reached its cap is left out by its count, without `done` being set.
        for (Run& run : runs)
            if (!run.done && std::int64_t(run.generated.size()) < run.cap)
                going.push_back(&run);
        if (going.empty())
            break;
        // Called once per round for the whole batch, and no more once no run is going.
        if (step)
            step();
        std::vector<std::int32_t> tokens;
        std::vector<Run*> stepped;
        std::vector<QwenTextDecoder::Cache*> caches;
        for (Run* run : going) {
            const std::int32_t token = choose(run->logits, run->output, options.noRepeatNgramSize);
            if (token == special_.imEnd || token == special_.endOfText) {
                run->done = true;
                continue;
            }
            run->generated.push_back(token);
            run->output.push_back(token);
            if (std::int64_t(run->generated.size()) == run->cap)
                continue;
            tokens.push_back(token);
            stepped.push_back(run);
            caches.push_back(&run->cache);
        }
        // All runs of this round ended or reached their caps, so the next round finds none going
        // and leaves the loop.
        if (stepped.empty())
            continue;
        const Tensor logits = decoder_->step(*pool_, decoder_->embed(tokens), caches);
        const std::int64_t vocabulary = logits.dim(1);
        for (std::size_t b = 0; b < stepped.size(); ++b) {
            const float* row = logits.data() + std::int64_t(b) * vocabulary;
            stepped[b]->logits = Tensor({vocabulary}, std::vector<float>(row, row + vocabulary));
        }
    }
    std::vector<std::vector<std::int32_t>> generated;
    generated.reserve(runs.size());
    for (Run& run : runs)
        generated.push_back(std::move(run.generated));
    return generated;
}

std::string QwenSpeechModel::transcribe(std::span<const float> samples, const DecodingOptions& options,
                                        const StepFunction& step) const {
    return spokenText(decode(samples, {}, options, step));
}

std::vector<std::string> QwenSpeechModel::transcribeBatch(std::span<const std::span<const float>> passages,
                                                          const DecodingOptions& options,
                                                          const StepFunction& step) const {
    // A single clip takes decode()'s path, where `keepsWork` does have an effect.
    if (passages.size() == 1)
        return {transcribe(passages.front(), options, step)};
    std::vector<std::string> texts;
    for (const std::vector<std::int32_t>& ids : decodeBatch(passages, options, step))
        texts.push_back(spokenText(ids));
    return texts;
}

std::string QwenSpeechModel::spokenText(const std::vector<std::int32_t>& ids) const {
    // The first tag is the cut: header tokens, the tag, then 11 12 leaves 11 12. A tag at the very
    // end leaves nothing, which gives the text of an empty list.
    const auto tag = std::find(ids.begin(), ids.end(), special_.asrText);
    const std::vector<std::int32_t> spoken(tag == ids.end() ? ids.begin() : tag + 1, ids.end());
    return tokenizer_.decode(spoken, SpeechTokenizer::AddedTokens::skipped);
}

} // namespace corvanel
