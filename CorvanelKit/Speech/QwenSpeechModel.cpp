#include "CorvanelKit/Speech/QwenSpeechModel.h"

#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Speech/QwenRepositoryReader.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace corvanel {

namespace {

using Code = InferenceError::Code;

[[noreturn]] void fail(Code code, const std::string& message) { throw InferenceError(code, message); }

} // namespace

QwenSpeechModel::QwenSpeechModel(std::shared_ptr<ThreadPool> pool, SpeechTokenizer tokenizer, SpecialTokens special,
                                 std::shared_ptr<const QwenAudioEncoder> encoder,
                                 std::shared_ptr<const QwenTextDecoder> decoder)
    : pool_(std::move(pool)), tokenizer_(std::move(tokenizer)), special_(special),
      frontEnd_(std::make_shared<QwenMelFrontEnd>()), encoder_(std::move(encoder)), decoder_(std::move(decoder)) {}

QwenSpeechModel QwenSpeechModel::load(const std::filesystem::path& folder, std::shared_ptr<ThreadPool> pool) {
    QwenRepositoryReader::Model model = QwenRepositoryReader::load(folder, false, std::move(pool));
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

std::vector<float> QwenSpeechModel::prepared(std::span<const float> samples) {
    std::vector<float> out(samples.begin(), samples.end());
    float peak = 0;
    for (float s : out) {
        if (!std::isfinite(s))
            fail(Code::invalidArgument, "the audio holds a sample that is not a finite number");
        peak = std::max(peak, std::abs(s));
    }
    if (peak > 1.0f)
        for (float& s : out)
            s /= peak;
    for (float& s : out)
        s = std::clamp(s, -1.0f, 1.0f);
    if (out.size() < shortestSamples)
        out.resize(shortestSamples, 0.0f);
    return out;
}

Tensor QwenSpeechModel::features(std::span<const float> samples) const {
    return frontEnd_->logMel(prepared(samples), *pool_);
}

Tensor QwenSpeechModel::encodeAudio(const Tensor& features) const { return encoder_->encode(*pool_, features); }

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
    if (options.language) {
        const auto language = tokenizer_.encode("language " + *options.language + "<asr_text>");
        ids.insert(ids.end(), language.begin(), language.end());
    }
    ids.insert(ids.end(), forcedPrefix.begin(), forcedPrefix.end());
    return ids;
}

Tensor QwenSpeechModel::prefill(const std::vector<std::int32_t>& prompt, const Tensor& audio,
                                QwenTextDecoder::Cache& cache) const {
    const Tensor hidden = decoder_->embed(prompt, special_.audioPad, audio);
    return decoder_->forward(*pool_, hidden, cache);
}

namespace {

// The likeliest token that does not complete an n-gram already in `output`.
std::int32_t choose(const Tensor& logits, const std::vector<std::int32_t>& output, int n) {
    std::set<std::int32_t> banned;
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
        if (best < 0 || logits[t] > logits[std::size_t(best)])
            best = std::int32_t(t);
    }
    return best < 0 ? 0 : best;
}

} // namespace

std::vector<std::int32_t> QwenSpeechModel::decode(std::span<const float> samples,
                                                  const std::vector<std::int32_t>& forcedPrefix,
                                                  const DecodingOptions& options, const StepFunction& step) const {
    const Tensor audio = encodeAudio(features(samples));
    const std::vector<std::int32_t> ids = prompt(audio.dim(0), forcedPrefix, options);
    const std::int64_t cap = tokenCap(audio.dim(0));
    QwenTextDecoder::Cache cache = decoder_->makeCache(std::int64_t(ids.size()) + std::min<std::int64_t>(cap, 64));
    Tensor logits = prefill(ids, audio, cache);

    // What the assistant has said so far, which the n-gram ban looks at: the forced part of its turn, then
    // every generated token.
    std::vector<std::int32_t> output;
    if (options.language)
        output = tokenizer_.encode("language " + *options.language + "<asr_text>");
    output.insert(output.end(), forcedPrefix.begin(), forcedPrefix.end());

    std::vector<std::int32_t> generated;
    while (std::int64_t(generated.size()) < cap) {
        if (step)
            step();
        const std::int32_t token = choose(logits, output, options.noRepeatNgramSize);
        if (token == special_.imEnd || token == special_.endOfText)
            break;
        generated.push_back(token);
        output.push_back(token);
        if (std::int64_t(generated.size()) == cap)
            break;
        logits = decoder_->forward(*pool_, decoder_->embed(std::span(&token, 1)), cache);
    }
    return generated;
}

std::string QwenSpeechModel::transcribe(std::span<const float> samples, const DecodingOptions& options,
                                        const StepFunction& step) const {
    return spokenText(text(decode(samples, {}, options, step)));
}

std::string QwenSpeechModel::spokenText(const std::string& written) {
    static const std::string tag = "<asr_text>";
    const std::size_t at = written.find(tag);
    return at == std::string::npos ? written : written.substr(at + tag.size());
}

} // namespace corvanel
