#pragma once

#include "CorvanelKit/Inference/Tensor.h"
#include "CorvanelKit/Inference/ThreadPool.h"
#include "CorvanelKit/Speech/ForcedAlignmentModel.h"
#include "CorvanelKit/Speech/QwenAudioEncoder.h"
#include "CorvanelKit/Speech/QwenMelFrontEnd.h"
#include "CorvanelKit/Speech/QwenTextDecoder.h"
#include "CorvanelKit/Speech/SpeechTokenizer.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

// The forced aligner (Qwen3-ForcedAligner) on the CPU: given audio and the text said in it, the time at
// which each word starts and ends.
//
// The text is cut into words, each followed by two timestamp tokens; the audio's encoder outputs stand
// before them. One causal pass of the text decoder over the whole input (no generation) and the aligner's
// class head give, at every timestamp token, a class k meaning k × the segment time (80 ms). The two values
// after a word are its start and end; values that go backwards are repaired so the times never decrease.
//
// Loaded once and then read-only: alignments may run on several threads.
class QwenForcedAligner : public ForcedAlignmentModel {
public:
    using Item = ForcedAlignmentModel::Item;

    struct SpecialTokens {
        std::int32_t audioStart, audioEnd, audioPad, timestamp;
        bool operator==(const SpecialTokens&) const = default;
    };

    // Reads config.json, the tokenizer's files and the weights of a repository folder, in any of the published
    // layouts. The encoder takes its sizes from the tensors; "timestamp_token_id", "timestamp_segment_time"
    // and "classify_num" from the config when it gives them. Throws InferenceError (missingFile,
    // damagedFile, missingTensor, wrongTensor naming the tensor with what it got against what was expected)
    // or FileError for the tokenizer's files. Without a pool, the shared backend's.
    static QwenForcedAligner load(const std::filesystem::path& folder, std::shared_ptr<ThreadPool> pool = nullptr);

    // The words of `text` with their times; none for a text without a word. `language` is the English name
    // of the text's language ("Thai"), which tunes the word breaks of scripts written without spaces.
    // Throws InferenceError (invalidArgument) for audio holding a sample that is not a finite number.
    std::vector<Item> align(std::span<const float> samples, std::string_view text,
                            std::string_view language) const override;

    // The stages of an alignment, for callers that look inside.
    // The units the aligner times: the text split at white space, each piece kept to its letters, numbers
    // and apostrophes; every Han or kana character a word of its own; runs of a script written without
    // spaces (Thai, Lao, Khmer, Burmese, Tibetan) cut at their word breaks.
    static std::vector<std::string> words(std::string_view text, std::string_view language);
    // The audio's placeholders between its start and end markers, then each word followed by two timestamps.
    std::vector<std::int32_t> prompt(std::int64_t audioTokens, const std::vector<std::string>& words) const;
    Tensor encodeAudio(std::span<const float> samples) const; // [audio tokens, text width]
    // The class chosen at each timestamp token of the prompt, in order.
    std::vector<std::int32_t> classes(const std::vector<std::int32_t>& prompt, const Tensor& audio) const;
    // Values that never decrease: the longest non-decreasing run of them is kept (the first longest); a gap
    // of one or two values outside it takes the nearer kept neighbour (the left one on a tie), a longer gap
    // runs in a straight line between its neighbours (or copies the one there is); then truncated to whole
    // numbers.
    static std::vector<std::int64_t> monotonic(const std::vector<double>& values);

    const SpecialTokens& specialTokens() const noexcept { return special_; }
    double segmentMilliseconds() const noexcept { return segmentMilliseconds_; }
    const QwenAudioEncoder& audioEncoder() const noexcept { return *encoder_; }
    const QwenTextDecoder& textDecoder() const noexcept { return *decoder_; }

private:
    QwenForcedAligner(std::shared_ptr<ThreadPool> pool, SpeechTokenizer tokenizer, SpecialTokens special,
                      double segmentMilliseconds, std::shared_ptr<const QwenAudioEncoder> encoder,
                      std::shared_ptr<const QwenTextDecoder> decoder);

    std::shared_ptr<ThreadPool> pool_;
    SpeechTokenizer tokenizer_;
    SpecialTokens special_;
    double segmentMilliseconds_;
    std::shared_ptr<const QwenMelFrontEnd> frontEnd_;
    std::shared_ptr<const QwenAudioEncoder> encoder_;
    std::shared_ptr<const QwenTextDecoder> decoder_;
};

} // namespace corvanel
