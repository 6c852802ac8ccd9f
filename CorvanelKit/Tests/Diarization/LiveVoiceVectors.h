#pragma once

#include "CorvanelCore/Speakers/RememberedVoice.h"
#include "CorvanelKit/Diarization/LiveVoiceIdentifier.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <map>
#include <optional>
#include <span>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace corvanel::test {

// Hand-made unit embeddings of 16 elements. A voice whose one segment is axis i lies at cosine distance d_i
// from `at({{i, d_i}, ...})`, whose remaining length goes to the last axis.
inline constexpr std::size_t dimensions = 16;

// Named apart from the diarizer fixtures' 8-element `axis`: both live in this namespace in one test program,
// and two inline functions of one name and signature would be one function to the linker.
inline std::vector<float> voiceAxis(std::size_t i) {
    std::vector<float> v(dimensions, 0.0f);
    v[i] = 1;
    return v;
}

inline std::vector<float> at(const std::vector<std::pair<std::size_t, float>>& distances) {
    std::vector<float> v(dimensions, 0.0f);
    float rest = 1;
    for (const auto& [i, d] : distances) {
        v[i] = 1 - d;
        rest -= v[i] * v[i];
    }
    if (rest < -1e-6f)
        throw std::logic_error("no unit vector has these distances");
    v[dimensions - 1] = std::sqrt(std::max(rest, 0.0f));
    return v;
}

// A remembered person whose mean is the vector, learned in `meetings` meetings of 20 s each.
inline RememberedVoice remembered(std::string name, std::vector<float> v, int meetings = 1,
                                  UUID id = UUID::random()) {
    RememberedVoice made{id, std::move(name), {}, {}, std::nullopt};
    for (int i = 0; i < meetings; ++i)
        made.samples.push_back({UUID::random(), SpeakerID::cluster(1),
                                Voiceprint{std::string(Voiceprint::currentModel), v, 20}, Date{100.0 + i},
                                std::nullopt});
    return made;
}

inline RememberedVoice yours(std::vector<float> v, int meetings) {
    return remembered(std::string(RememberedVoice::yourName), std::move(v), meetings, RememberedVoice::yourID());
}

// The audio of a line: its length and, in every sample, the key under which the scripted embedder keeps
// its embeddings.
inline std::vector<float> line(float key, double seconds) {
    return std::vector<float>(std::size_t(std::llround(seconds * 16000)), key);
}

// An embedder that answers a line by the key of its first sample: the whole and, for the halves form,
// each half (the whole again unless told otherwise; an empty half is missing). An unknown key gives no
// embedding. A held key blocks its line until let go.
class ScriptedEmbedder {
public:
    struct Entry {
        std::vector<float> whole, first, second;
    };

    void say(float key, std::vector<float> whole) { say(key, whole, whole, whole); }
    void say(float key, std::vector<float> whole, std::vector<float> first, std::vector<float> second) {
        std::lock_guard lock(mutex_);
        entries_[key] = {std::move(whole), std::move(first), std::move(second)};
    }
    void hold(float key) {
        std::lock_guard lock(mutex_);
        held_ = key;
    }
    // Blocks until a line of the held key is being embedded.
    void waitForHeld() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_; });
    }
    void letGo() {
        std::lock_guard lock(mutex_);
        held_.reset();
        changed_.notify_all();
    }

    std::atomic<int> runs{0};
    std::atomic<bool> fails{false};
    std::vector<float> lastSamples() {
        std::lock_guard lock(mutex_);
        return last_;
    }

    LiveVoiceIdentifier::EmbedderSource source() {
        return [this] {
            return LiveVoiceIdentifier::Embedder{
                [this](std::span<const float> samples) -> std::optional<VoiceEmbedder::Embedding> {
                    const auto entry = find(samples);
                    if (!entry)
                        return std::nullopt;
                    return entry->whole;
                },
                [this](std::span<const float> samples) {
                    const auto entry = find(samples);
                    if (!entry)
                        return VoiceEmbedder::Halves{};
                    // An empty half stands for a missing one.
                    const auto half = [](const std::vector<float>& v) {
                        return v.empty() ? std::nullopt : std::optional(v);
                    };
                    return VoiceEmbedder::Halves{entry->whole, half(entry->first), half(entry->second)};
                },
            };
        };
    }

private:
    std::optional<Entry> find(std::span<const float> samples) {
        ++runs;
        if (fails)
            throw std::runtime_error("the embedding failed");
        std::unique_lock lock(mutex_);
        last_.assign(samples.begin(), samples.end());
        if (samples.empty())
            return std::nullopt;
        const float key = samples.front();
        if (held_ == key) {
            waiting_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return held_ != key; });
            waiting_ = false;
        }
        const auto found = entries_.find(key);
        if (found == entries_.end())
            return std::nullopt;
        return found->second;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<float, Entry> entries_;
    std::optional<float> held_;
    bool waiting_ = false;
    std::vector<float> last_;
};

} // namespace corvanel::test
