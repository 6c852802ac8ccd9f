#pragma once

#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelKit/Speech/QwenTranscriber.h"
#include "CorvanelKit/VoiceActivity/VoiceActivityNetwork.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace corvanel::test {

// The holder's loader without files: counts every call, holds loads until told to go on, fails on demand,
// and hands out whatever speech model the test makes.
class FakeModelLoader : public QwenTranscriber::Loader {
public:
    std::function<QwenTranscriber::Loaded<SpeechRecognitionModel>()> makeSpeechModel;
    std::function<QwenTranscriber::Loaded<ForcedAlignmentModel>()> makeAligner;
    // What a pass cuts its tracks by; none by default, so that they are cut by level alone.
    std::shared_ptr<const VoiceActivityNetwork> voiceNetwork;

    bool modelsOnDisk() const override {
        std::lock_guard lock(mutex_);
        return onDisk_;
    }
    bool voiceActivityModelOnDisk() const override {
        std::lock_guard lock(mutex_);
        return voiceActivityOnDisk_;
    }
    void prepareModels(const std::function<void(double)>&, std::stop_token stop) override {
        std::lock_guard lock(mutex_);
        ++prepares_;
        checkCancellation(stop);
    }
    void fetchVoiceActivityModel(std::stop_token) override {
        std::lock_guard lock(mutex_);
        ++voiceActivityFetches_;
        changed_.notify_all();
    }
    bool kernelsAgree() override {
        std::lock_guard lock(mutex_);
        return kernelsAgree_;
    }
    QwenTranscriber::Loaded<SpeechRecognitionModel> loadSpeechModel(std::stop_token) override {
        passLoad(speechLoads_);
        if (makeSpeechModel)
            return makeSpeechModel();
        return std::make_shared<NoModel>();
    }
    QwenTranscriber::Loaded<ForcedAlignmentModel> loadAligner(std::stop_token) override {
        passLoad(alignerLoads_);
        if (makeAligner)
            return makeAligner();
        return std::make_shared<NoAligner>();
    }

    std::shared_ptr<const VoiceActivityNetwork> loadVoiceActivity() override { return voiceNetwork; }

    void setOnDisk(bool models, bool voiceActivity) {
        std::lock_guard lock(mutex_);
        onDisk_ = models;
        voiceActivityOnDisk_ = voiceActivity;
    }
    void setKernelsAgree(bool agree) {
        std::lock_guard lock(mutex_);
        kernelsAgree_ = agree;
    }
    // The next load throws this.
    void failNextLoad(std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(error);
    }
    // Loads wait inside the loader until `proceed`.
    void holdLoads() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void proceed() {
        std::lock_guard lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }
    void waitForHeldLoads(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return held_ >= count; });
    }

    int speechLoads() const { return read(speechLoads_); }
    int alignerLoads() const { return read(alignerLoads_); }
    int prepares() const { return read(prepares_); }
    int voiceActivityFetches() const { return read(voiceActivityFetches_); }

private:
    // Decodes nothing; for tests about loading alone.
    class NoModel : public SpeechRecognitionModel {
    public:
        std::vector<std::int32_t> decode(std::span<const float>, const std::vector<std::int32_t>&,
                                         const DecodingOptions&, const StepFunction&) const override {
            return {};
        }
        std::string transcribe(std::span<const float>, const DecodingOptions&, const StepFunction&) const override {
            return {};
        }
        std::vector<std::int32_t> encode(std::string_view) const override { return {}; }
        std::string text(const std::vector<std::int32_t>&) const override { return {}; }
    };

    // Aligns nothing; for tests about loading alone.
    class NoAligner : public ForcedAlignmentModel {
    public:
        std::vector<Item> align(std::span<const float>, std::string_view, std::string_view) const override {
            return {};
        }
    };

    void passLoad(int& counter) {
        std::unique_lock lock(mutex_);
        ++counter;
        ++held_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !holding_; });
        --held_;
        if (failure_) {
            auto failure = std::exchange(failure_, nullptr);
            std::rethrow_exception(failure);
        }
    }
    int read(const int& counter) const {
        std::lock_guard lock(mutex_);
        return counter;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool onDisk_ = true;
    bool voiceActivityOnDisk_ = true;
    bool kernelsAgree_ = true;
    bool holding_ = false;
    int held_ = 0;
    std::exception_ptr failure_;
    int speechLoads_ = 0, alignerLoads_ = 0, prepares_ = 0, voiceActivityFetches_ = 0;
};

} // namespace corvanel::test
