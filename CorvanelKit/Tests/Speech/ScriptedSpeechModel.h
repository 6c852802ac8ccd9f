#pragma once

#include "CorvanelKit/Speech/SpeechRecognitionModel.h"
#include "CorvanelKit/Speech/SpeechTokenizer.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace corvanel::test {

// A speech model that answers each decode with the next text of its script (the last one again when the
// script runs out), spelled with a real tokenizer, and notes what every decode was asked.
class ScriptedSpeechModel : public SpeechRecognitionModel {
public:
    struct Call {
        std::vector<std::int32_t> forcedPrefix;
        DecodingOptions options;
    };

    ScriptedSpeechModel(const SpeechTokenizer& tokenizer, std::vector<std::string> replies)
        : tokenizer_(tokenizer), replies_(std::move(replies)) {}

    // Runs in every decode before its answer, with the decode's number from 0; may call the step or throw.
    std::function<void(const StepFunction& step, std::size_t call)> during;

    std::vector<std::int32_t> decode(std::span<const float>, const std::vector<std::int32_t>& forcedPrefix,
                                     const DecodingOptions& options, const StepFunction& step) const override {
        return tokenizer_.encode(answer(forcedPrefix, options, step));
    }
    std::string transcribe(std::span<const float>, const DecodingOptions& options,
                           const StepFunction& step) const override {
        return answer({}, options, step);
    }
    std::vector<std::int32_t> encode(std::string_view text) const override {
        std::lock_guard lock(mutex_);
        ++encodes_;
        return tokenizer_.encode(text);
    }
    std::string text(const std::vector<std::int32_t>& ids) const override { return tokenizer_.decode(ids); }

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    int encodes() const {
        std::lock_guard lock(mutex_);
        return encodes_;
    }

private:
    std::string answer(const std::vector<std::int32_t>& forcedPrefix, const DecodingOptions& options,
                       const StepFunction& step) const {
        std::size_t call = 0;
        {
            std::lock_guard lock(mutex_);
            call = calls_.size();
            calls_.push_back({forcedPrefix, options});
        }
        if (during)
            during(step, call);
        step();
        return replies_.empty() ? std::string() : replies_[std::min(call, replies_.size() - 1)];
    }

    const SpeechTokenizer& tokenizer_;
    const std::vector<std::string> replies_;
    mutable std::mutex mutex_;
    mutable std::vector<Call> calls_;
    mutable int encodes_ = 0;
};

} // namespace corvanel::test
