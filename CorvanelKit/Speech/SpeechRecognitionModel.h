#pragma once

#include "CorvanelKit/Speech/QwenSpeechModel.h"

#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

// What the speech model holder asks of a loaded speech recognition model: a decode with forced prefix tokens,
// the text of a passage or of several together, and the tokenizer both ways. QwenSpeechModel answers it in the product; tests script
// one. Loaded once and then read-only.
class SpeechRecognitionModel {
public:
    using DecodingOptions = QwenSpeechModel::DecodingOptions;
    using StepFunction = QwenSpeechModel::StepFunction;
    using Passage = QwenSpeechModel::Passage;
    using Decoded = QwenSpeechModel::Decoded;

    virtual ~SpeechRecognitionModel() = default;

    // The generated tokens after the prompt and `forcedPrefix`. `step` runs before every generated token;
    // what it throws ends the decode.
    virtual std::vector<std::int32_t> decode(std::span<const float> samples,
                                             const std::vector<std::int32_t>& forcedPrefix,
                                             const DecodingOptions& options, const StepFunction& step) const = 0;
    // decode() of each passage, its step's throw ending that passage alone (QwenSpeechModel::decodeTogether).
    // One after the other unless the model shares the steps.
    virtual std::vector<Decoded> decodeTogether(std::span<const Passage> passages) const {
        std::vector<Decoded> decoded(passages.size());
        for (std::size_t i = 0; i < passages.size(); ++i) {
            const Passage& passage = passages[i];
            bool stopped = false;
            StepFunction step;
            if (passage.step)
                step = [&] {
                    try {
                        passage.step();
                    } catch (...) {
                        stopped = true;
                        throw;
                    }
                };
            try {
                decoded[i].tokens = decode(passage.samples, passage.forcedPrefix, passage.options, step);
            } catch (...) {
                if (!stopped)
                    throw;
                decoded[i].stopped = std::current_exception();
            }
        }
        return decoded;
    }
    // The text the model writes for the samples, untrimmed.
    virtual std::string transcribe(std::span<const float> samples, const DecodingOptions& options,
                                   const StepFunction& step) const = 0;
    // transcribe() of several passages at once, each text what transcribe() gives for that passage alone;
    // `step` runs before each step of the batch. Models that cannot share a step transcribe them in turn.
    virtual std::vector<std::string> transcribeBatch(std::span<const std::span<const float>> passages,
                                                     const DecodingOptions& options, const StepFunction& step) const {
        std::vector<std::string> texts;
        texts.reserve(passages.size());
        for (const std::span<const float> samples : passages)
            texts.push_back(transcribe(samples, options, step));
        return texts;
    }
    virtual std::vector<std::int32_t> encode(std::string_view text) const = 0;
    virtual std::string text(const std::vector<std::int32_t>& ids) const = 0;
    // What was said in a decode: the text after the task tag the model heads its turn with (all of it when
    // there is none), without any marker of the tokenizer.
    virtual std::string spokenText(const std::vector<std::int32_t>& ids) const {
        static const std::string tag = "<asr_text>";
        const std::string written = text(ids);
        const std::size_t at = written.find(tag);
        return at == std::string::npos ? written : written.substr(at + tag.size());
    }
};

} // namespace corvanel
