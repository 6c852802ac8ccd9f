#pragma once

#include "CorvanelKit/Inference/Tensor.h"
#include "CorvanelKit/Inference/ThreadPool.h"
#include "CorvanelKit/Speech/QwenAudioEncoder.h"
#include "CorvanelKit/Speech/QwenMelFrontEnd.h"
#include "CorvanelKit/Speech/QwenTextDecoder.h"
#include "CorvanelKit/Speech/SpeechTokenizer.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

// The speech recognition model (Qwen3-ASR) on the CPU: features, audio encoder and text decoder read from a
// downloaded repository, the chat prompt around the audio, and greedy decoding.
//
// The prompt puts the context tokens in the system turn, one audio placeholder per encoder output (each
// replaced by that output), then opens the assistant's turn; a forced language and the forced prefix follow
// and are prefilled with the rest, never generated. Decoding then takes the likeliest token, step by step,
// until an end token or the token cap.
//
// Loaded once and then read-only: decodes may run on several threads, each with its own state.
class QwenSpeechModel {
public:
    // What a decode is asked for besides the audio.
    struct DecodingOptions {
        std::optional<std::string> language; // an English language name ("English"); none: the model says
        int noRepeatNgramSize = 0;           // n > 0: no n tokens of the output appear twice in a row order
        std::vector<std::int32_t> contextTokens;
        // Live decodes that each hear more of the same speech: the encoder's finished windows and chunks and the
        // text decoder's cache of the prompt are kept after the decode, and the next decode that begins with the
        // same features or the same prompt rows takes them up instead of computing them again.
        bool keepsWork = false;
        bool operator==(const DecodingOptions&) const = default;
    };
    // Called before each generated token; what it throws ends the decode and reaches the caller.
    using StepFunction = std::function<void()>;

    // The ids of the tokens the prompt is built from, all read from the tokenizer's files.
    struct SpecialTokens {
        std::int32_t imStart, imEnd, endOfText, audioStart, audioEnd, audioPad, asrText;
        bool operator==(const SpecialTokens&) const = default;
    };

    // Audio shorter than this is padded with silence, as the model was only ever given pieces this long.
    static constexpr std::size_t shortestSamples = 8000;

    // Reads config.json, the tokenizer's files and the weights of a repository folder, in any of the
    // published layouts. Throws InferenceError (missingFile, damagedFile, missingTensor, wrongTensor, with the
    // tensor's name and what it got against what was expected) or FileError for the tokenizer's files.
    // Without a pool, the shared backend's.
    static QwenSpeechModel load(const std::filesystem::path& folder, std::shared_ptr<ThreadPool> pool = nullptr);

    // The generated tokens after the prompt and `forcedPrefix`, the end token left out. A decode that keeps its
    // work keeps it too when `step` ends it.
    std::vector<std::int32_t> decode(std::span<const float> samples, const std::vector<std::int32_t>& forcedPrefix,
                                     const DecodingOptions& options, const StepFunction& step) const;
    // decode() of several passages at once, without a forced prefix: each is encoded and prefilled on its own,
    // then every step takes the next token of all that are still going through one pass over the decoder
    // (QwenTextDecoder::step), each passage with its own cache, n-gram ban and cap, leaving the batch when it
    // ends. Each result is bit for bit what decode() gives for its passage alone. `step` runs before each
    // step of the batch.
    std::vector<std::vector<std::int32_t>> decodeBatch(std::span<const std::span<const float>> passages,
                                                       const DecodingOptions& options, const StepFunction& step) const;
    // One passage of decodeTogether(): what decode() is given for it.
    struct Passage {
        std::span<const float> samples;
        std::vector<std::int32_t> forcedPrefix;
        DecodingOptions options;
        StepFunction step;
    };
    // A passage's generated tokens, and what its step function threw when that ended it.
    struct Decoded {
        std::vector<std::int32_t> tokens;
        std::exception_ptr stopped;
    };
    // decode() of passages that each bring their own forced prefix, options and step function (the two
    // tracks' live lines): each is prepared as decode() prepares it, taking up kept work, then every step
    // takes the next token of all that are still going through one pass over the decoder. A passage whose step
    // function throws leaves the batch with what it threw and keeps its work as one that ended would; the
    // others go on. Each passage's tokens are bit for bit what decode() gives for it alone. Throws what the
    // model's own work throws.
    std::vector<Decoded> decodeTogether(std::span<const Passage> passages) const;
    // The text of a decode without a forced prefix: what follows "<asr_text>", or all of it when the model
    // wrote no such tag (a forced language).
    std::string transcribe(std::span<const float> samples, const DecodingOptions& options,
                           const StepFunction& step) const;
    // transcribe() of several passages through one decodeBatch().
    std::vector<std::string> transcribeBatch(std::span<const std::span<const float>> passages,
                                             const DecodingOptions& options, const StepFunction& step) const;
    // What was said in a decode: the text of the tokens after the "language …<asr_text>" header the model
    // writes when no language is forced (all of them when there is no such header), without any added token
    // of the vocabulary, as the tokenizer's own decoding leaves its special tokens out.
    std::string spokenText(const std::vector<std::int32_t>& ids) const;

    std::vector<std::int32_t> encode(std::string_view text) const { return tokenizer_.encode(text); }
    std::string text(const std::vector<std::int32_t>& ids) const { return tokenizer_.decode(ids); }

    // The stages of a decode, for callers that look inside.
    // 16 kHz samples as the model takes them: at least 0.5 s, scaled down when the peak exceeds 1, clipped.
    static std::vector<float> prepared(std::span<const float> samples);
    Tensor features(std::span<const float> samples) const;       // [128, frames] of the prepared samples
    Tensor encodeAudio(const Tensor& features) const;            // [audio tokens, text width]
    std::vector<std::int32_t> prompt(std::int64_t audioTokens, const std::vector<std::int32_t>& forcedPrefix,
                                     const DecodingOptions& options) const;
    // Prefills the prompt with the audio in place of its placeholders; the logits of the last position.
    Tensor prefill(const std::vector<std::int32_t>& prompt, const Tensor& audio, QwenTextDecoder::Cache& cache) const;
    // How many encoder outputs and text-decoder positions the last decodes that kept their work lent to this
    // one, and the 1-s chunks whose convolutions they lent (those of the lent outputs' windows included), for the
    // tests and the benchmarks that watch the reuse.
    struct Reused {
        std::int64_t audioTokens = 0, positions = 0, chunks = 0;
        bool operator==(const Reused&) const = default;
    };
    Reused lastReused() const;
    // How many tokens a decode may generate after `audioTokens` encoder outputs: two per output (25 a
    // second, twice what speech ever needs) and 16 for the language tag of short clips.
    static std::int64_t tokenCap(std::int64_t audioTokens) { return 16 + 2 * audioTokens; }

    const SpecialTokens& specialTokens() const noexcept { return special_; }
    const QwenAudioEncoder& audioEncoder() const noexcept { return *encoder_; }
    const QwenTextDecoder& textDecoder() const noexcept { return *decoder_; }
    const SpeechTokenizer& tokenizer() const noexcept { return tokenizer_; }

private:
    // The work of recent decodes that kept theirs: one for each track's lines in progress and one for the
    // final lines, the least recently used let go first.
    struct KeptWork;
    struct Kept;
    static constexpr std::size_t keptDecodes = 3;

    QwenSpeechModel(std::shared_ptr<ThreadPool> pool, SpeechTokenizer tokenizer, SpecialTokens special,
                    std::shared_ptr<const QwenAudioEncoder> encoder, std::shared_ptr<const QwenTextDecoder> decoder);

    std::shared_ptr<ThreadPool> pool_;
    SpeechTokenizer tokenizer_;
    SpecialTokens special_;
    std::shared_ptr<const QwenMelFrontEnd> frontEnd_;
    std::shared_ptr<const QwenAudioEncoder> encoder_;
    std::shared_ptr<const QwenTextDecoder> decoder_;
    std::shared_ptr<Kept> kept_;
};

} // namespace corvanel
