#pragma once

// What a test hears of playback: a generated tone whose pitch tells its own time, and a monitor of the
// sound server's default output that places each frame it hears at its host time. The playback tests
// play the tone through the controller; the end-to-end tests through the running application.
#include "Platform/Audio/HostTime.h"
#include "Platform/Audio/PulseSoundServer.h"
#include "Platform/AudioFile/AacFileWriter.h"
#include "Platform/Tests/Audio/ToneFrequency.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace corvanel::test {

// The tone climbs from 400 Hz by 150 Hz a second and starts again every 7 seconds, so a 20 ms stretch of
// it says where in its 7 seconds it is.
namespace timedTone {
inline constexpr double period = 7;
inline constexpr double baseFrequency = 400;
inline constexpr double slope = 150;
inline constexpr int fileRate = 16000;

inline double frequencyAt(double seconds) { return baseFrequency + slope * std::fmod(seconds, period); }

// A stretch of a file, from and to in seconds.
struct Stretch {
    double from;
    double to;
};

// Writes `seconds` of the tone as an AAC file, as the playback files are: all of it tone, or only the
// stretches in `toned` and silence between them. Hours of tone are most of a fresh build's test time, and
// FFmpeg encodes silence several times faster; a case hears only a few places of a long file, while its
// length and seek index come out the same either way.
inline void write(const std::filesystem::path& path, double seconds, std::span<const Stretch> toned = {}) {
    platform::AacFileWriter writer(path, fileRate, 48000);
    std::vector<float> block(16000);
    const auto frames = static_cast<std::int64_t>(seconds * fileRate);
    // Whether any of [from, to) is tone.
    const auto sounds = [&](double from, double to) {
        return toned.empty() || std::any_of(toned.begin(), toned.end(),
                                            [&](const Stretch& s) { return s.from < to && from < s.to; });
    };
    double phase = 0;
    for (std::int64_t at = 0; at < frames;) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(std::int64_t(block.size()), frames - at));
        if (!sounds(double(at) / fileRate, double(at + std::int64_t(n)) / fileRate)) {
            std::fill_n(block.begin(), n, 0.0f);
            at += std::int64_t(n);
        } else {
            for (std::size_t i = 0; i < n; ++i, ++at) {
                const double t = double(at) / fileRate;
                block[i] = sounds(t, t + 0.5 / fileRate) ? static_cast<float>(0.3 * std::sin(phase)) : 0.0f;
                phase = std::fmod(phase + 2 * M_PI * frequencyAt(t) / fileRate, 2 * M_PI);
            }
        }
        writer.write(block.data(), n);
    }
    writer.close();
}

// A long tone takes a while to encode and each case runs in a process of its own: it is kept in the
// folder the tests run in (the build's), made once under a name of its own and renamed into place. Cases
// started side by side wait on a lock for the one making it, rather than each encoding hours of tone. The
// name carries what the file holds, so a changed length or list of stretches never finds an older file.
inline std::filesystem::path kept(const std::string& name, double seconds, std::span<const Stretch> toned = {}) {
    std::string content = std::to_string(seconds);
    for (const Stretch& s : toned)
        content += " " + std::to_string(s.from) + "-" + std::to_string(s.to);
    const auto file = std::filesystem::current_path() / (std::to_string(std::hash<std::string>{}(content)) + "-" + name);
    if (std::filesystem::exists(file))
        return file;
    const int lock = ::open((file.string() + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock >= 0)
        ::flock(lock, LOCK_EX);
    if (!std::filesystem::exists(file)) {
        const auto partial = file.string() + "." + std::to_string(::getpid());
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        write(partial, seconds, toned);
        std::filesystem::rename(partial, file);
    }
    if (lock >= 0)
        ::close(lock);
    return file;
}

// The time a stretch of the tone tells, taken as the one nearest `near`; none when the stretch holds no
// clean tone (silence, a seam the server made under load) or lies where the tone starts its climb again,
// which a short stretch cannot place.
inline std::optional<double> toldTime(std::span<const float> samples, double sampleRate, double near) {
    const double frequency = toneFrequency(samples, sampleRate);
    const double within = (frequency - baseFrequency) / slope;
    if (!(within > 0.1 && within < period - 0.1))
        return std::nullopt;
    const double nearWithin = std::fmod(near, period);
    if (nearWithin < 0.15 || nearWithin > period - 0.15)
        return std::nullopt;
    double told = near - nearWithin + within;
    if (told - near > period / 2)
        told -= period;
    else if (near - told > period / 2)
        told += period;
    return told;
}
} // namespace timedTone

// What the default output's monitor hears, each frame placed at its host time, on a connection of its own
// so that its work is no part of the player's. The last half minute is kept. Its questions never wait:
// the caller waits on `reached` in whatever loop it turns.
class OutputMonitor {
public:
    explicit OutputMonitor(const std::string& address) : server_(address) {
        const auto device = server_.device(platform::CaptureDevice::systemOutput);
        channels_ = device.format.channelCount;
        rate_ = device.format.sampleRate;
        capture_ = server_.startCapture(
            device, 240,
            platform::CaptureHandlers{[this](std::span<const platform::CaptureBuffer> buffers,
                                             const platform::CaptureTime& time) { take(buffers[0], time); },
                                      nullptr, nullptr});
    }
    ~OutputMonitor() { capture_->stop(); }
    OutputMonitor(const OutputMonitor&) = delete;
    OutputMonitor& operator=(const OutputMonitor&) = delete;

    double sampleRate() const { return rate_; }

    // The first channel from `from` for `seconds`; none when that stretch has not all been captured yet, or
    // when the capture has a hole in it or placed it anew on the host clock (a loaded machine's doing).
    std::optional<std::vector<float>> heard(std::uint64_t from, double seconds) {
        using platform::HostTime;
        std::lock_guard lock(mutex_);
        const std::uint64_t until = from + HostTime::ticks(seconds);
        std::vector<float> samples;
        std::optional<std::uint64_t> next;
        for (const Block& block : blocks_) {
            const std::uint64_t end = block.hostTime + HostTime::ticks(double(block.samples.size()) / rate_);
            if (end <= from)
                continue;
            if (block.hostTime >= until)
                return std::nullopt;
            if (!next && block.hostTime > from)
                return std::nullopt;
            if (next && std::fabs(HostTime::secondsBetween(*next, block.hostTime)) > 0.002)
                return std::nullopt;
            const std::size_t skip =
                block.hostTime < from ? std::size_t(HostTime::secondsBetween(block.hostTime, from) * rate_) : 0;
            const std::size_t wanted = std::size_t(seconds * rate_);
            for (std::size_t i = skip; i < block.samples.size() && samples.size() < wanted; ++i)
                samples.push_back(block.samples[i]);
            if (samples.size() >= wanted)
                return samples;
            next = end;
        }
        return std::nullopt;
    }

    // Whether the capture has reached `hostTime`.
    bool reached(std::uint64_t hostTime) {
        std::lock_guard lock(mutex_);
        return !blocks_.empty() && blocks_.back().hostTime +
                                           platform::HostTime::ticks(double(blocks_.back().samples.size()) / rate_) >
                                       hostTime;
    }

    // The host time of the first loud frame after `from`, if one came before `until`.
    std::optional<std::uint64_t> firstSound(std::uint64_t from, std::uint64_t until) {
        std::lock_guard lock(mutex_);
        for (const Block& block : blocks_)
            for (std::size_t i = 0; i < block.samples.size(); ++i) {
                const std::uint64_t at = block.hostTime + platform::HostTime::ticks(double(i) / rate_);
                if (at > from && at < until && std::fabs(block.samples[i]) > loud)
                    return at;
            }
        return std::nullopt;
    }

    // The host time of the last loud frame before `until`, if any came after `from`.
    std::optional<std::uint64_t> lastSound(std::uint64_t from, std::uint64_t until) {
        std::lock_guard lock(mutex_);
        std::optional<std::uint64_t> last;
        for (const Block& block : blocks_)
            for (std::size_t i = 0; i < block.samples.size(); ++i) {
                const std::uint64_t at = block.hostTime + platform::HostTime::ticks(double(i) / rate_);
                if (at > from && at < until && std::fabs(block.samples[i]) > loud)
                    last = at;
            }
        return last;
    }

private:
    static constexpr float loud = 0.05f;

    struct Block {
        std::uint64_t hostTime;
        std::vector<float> samples;
    };

    void take(const platform::CaptureBuffer& buffer, const platform::CaptureTime& time) {
        const auto* data = static_cast<const float*>(buffer.data);
        const std::size_t frames = buffer.byteSize / sizeof(float) / channels_;
        Block block{time.hostTime, std::vector<float>(frames)};
        for (std::size_t i = 0; i < frames; ++i)
            block.samples[i] = data[i * channels_];
        std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(block));
        while (!blocks_.empty() && platform::HostTime::secondsBetween(blocks_.front().hostTime, time.hostTime) > 30)
            blocks_.pop_front();
    }

    platform::PulseSoundServer server_;
    std::uint32_t channels_ = 2;
    double rate_ = 48000;
    std::unique_ptr<platform::CaptureStream> capture_;
    std::mutex mutex_;
    std::deque<Block> blocks_;
};

} // namespace corvanel::test
