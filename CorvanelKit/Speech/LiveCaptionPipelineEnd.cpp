#include "CorvanelKit/Speech/LiveCaptionPipeline.h"

#include "CorvanelCore/Foundation/ErrorDescription.h"
#include "CorvanelCore/Foundation/ThreadGuard.h"
#include "CorvanelCore/Logging/TranscriptionLog.h"
#include "CorvanelKit/Speech/LiveCaptionsError.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Falling behind, the hand-over to the system recognizer and the closing statistics of live captions.

namespace corvanel {

namespace {

constexpr std::int64_t givesUpBehind = 960000; // 60 s
constexpr double relayLimit = 45;

std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

std::optional<LiveCaptionPipeline::Job> LiveCaptionPipeline::nextJob() {
    Lock lock(mutex_);
    return nextJobLocked(lock);
}

std::optional<LiveCaptionPipeline::Job> LiveCaptionPipeline::nextJobLocked(Lock& lock) {
    std::int64_t backlog = 0;
    for (const Job& job : finals_)
        backlog += job.length();
    stats_.mostBehind = std::max(stats_.mostBehind, backlog);
    if (backlog > givesUpBehind) {
        const std::string reason =
            "captions could not keep up (" + std::to_string(backlog / rate) + " s of speech waiting)";
        // With the system recognizer at hand the rest of the recording is still captioned; ending would
        // leave every line to come unwritten.
        if (!ended_ && relays_.empty() && fallbackLocale_ && fallbackCaptions_) {
            handOverLocked(lock, reason);
        } else if (!ended_) {
            TranscriptionLog::write("live: " + reason + "; ending them");
            finishLocked(std::make_exception_ptr(LiveCaptionsError()));
        }
        return std::nullopt;
    }
    // A new line in progress on a track with no final waiting goes first while the finals hold at most 30 s.
    Track* first = nullptr;
    Track* earliest = nullptr;
    for (auto& [source, each] : tracks_) {
        if (!each->update)
            continue;
        if (!earliest || each->update->upper < earliest->update->upper)
            earliest = each.get();
        const bool queued = std::any_of(finals_.begin(), finals_.end(), [&](const Job& job) { return job.source == source; });
        if (each->update->isFirst && !queued && (!first || each->update->upper < first->update->upper))
            first = each.get();
    }
    auto take = [](Track* track) {
        Job job = *track->update;
        track->update.reset();
        return job;
    };
    if (backlog <= 480000 && first)
        return take(first);
    if (!finals_.empty()) {
        Job job = finals_.front();
        finals_.erase(finals_.begin());
        return job;
    }
    if (earliest)
        return take(earliest);
    return std::nullopt;
}

std::vector<LiveCaptionPipeline::Job> LiveCaptionPipeline::nextJobs() {
    Lock lock(mutex_);
    return nextJobsLocked(lock);
}

std::vector<LiveCaptionPipeline::Job> LiveCaptionPipeline::nextJobsLocked(Lock& lock) {
    std::optional<Job> first = nextJobLocked(lock);
    if (!first)
        return {};
    // A track's own jobs wait for each other, as each takes up what the one before it wrote.
    std::vector<Job> jobs{*first};
    for (AudioSource source : allAudioSources)
        if (source != first->source)
            if (std::optional<Job> companion = companionJobLocked(source))
                jobs.push_back(*companion);
    return jobs;
}

std::optional<LiveCaptionPipeline::Job> LiveCaptionPipeline::companionJobLocked(AudioSource source) {
    auto found = tracks_.find(source);
    if (found == tracks_.end())
        return std::nullopt;
    Track& track = *found->second;
    std::int64_t backlog = 0;
    for (const Job& job : finals_)
        backlog += job.length();
    const auto final = std::find_if(finals_.begin(), finals_.end(), [&](const Job& job) { return job.source == source; });
    // The track's jobs in the order nextJobLocked would take them: a first line in progress, its oldest final,
    // then, with no final left to write, its line in progress.
    if (track.update && ((track.update->isFirst && final == finals_.end() && backlog <= 480000) || finals_.empty())) {
        Job job = *track.update;
        track.update.reset();
        return job;
    }
    if (final == finals_.end())
        return std::nullopt;
    Job job = *final;
    finals_.erase(final);
    return job;
}

void LiveCaptionPipeline::handOver(const std::string& reason) {
    Lock lock(mutex_);
    handOverLocked(lock, reason);
}

void LiveCaptionPipeline::handOverLocked(Lock& lock, const std::string& reason) {
    if (!fallbackLocale_ || !fallbackCaptions_ || !relays_.empty() || ended_)
        return;
    TranscriptionLog::write("live: " + reason + "; the system's captions (" + *fallbackLocale_ +
                            ") take the rest of the recording");
    finals_.clear();
    for (auto& [source, each] : tracks_) {
        each->update.reset();
        auto queue = std::make_shared<LiveAudioQueue>(relayLimit);
        relays_[source] = queue;
        if (each->finished)
            queue->finish();
        each->finished = true;
        Output recognizer =
            fallbackCaptions_(queue->stream(), *fallbackLocale_, source == AudioSource::microphone ? "live/mic" : "live/sys");
        Output output = outputs_.count(source) ? outputs_[source] : nullptr;
        handedOver_.push_back(std::make_shared<std::jthread>(
            ThreadGuard::guarded("speech", [this, recognizer, source, output, queue](std::stop_token stop) {
                relay(recognizer, source, output, queue, stop);
            })));
    }
    lock.unlock();
    releaseModel();
    lock.lock();
}

void LiveCaptionPipeline::relay(Output recognizer, AudioSource source, Output output,
                                std::shared_ptr<LiveAudioQueue> queue, std::stop_token stop) {
    if (!recognizer)
        return;
    // Cancelling the relay leaves the recognizer's stream, which stops the recognizer.
    std::stop_callback leave(stop, [recognizer] { recognizer->cancel(); });
    while (std::optional<TranscriptionEvent> event = recognizer->receive(stop))
        if (output)
            output->send(std::move(*event));
    if (stop.stop_requested())
        return;
    if (std::exception_ptr error = recognizer->error()) {
        TranscriptionLog::write("live: the system's captions stopped (" + std::string(rawValue(source)) + ") \u2014 " +
                                describeError(error, "unknown error"));
        queue->finish();
        if (output)
            output->finish(error);
    }
}

std::string LiveCaptionPipeline::lags(std::vector<double> seconds) {
    if (seconds.empty())
        return "\u2014";
    std::sort(seconds.begin(), seconds.end());
    const std::size_t n = seconds.size();
    const double middle = seconds[n / 2];
    const double p95 = seconds[static_cast<std::size_t>(std::floor(static_cast<double>(n - 1) * 0.95))];
    char text[96];
    std::snprintf(text, sizeof text, "%.2f s (p95 %.2f s)", middle, p95);
    return text;
}

std::string LiveCaptionPipeline::statisticsLine(const Stats& stats, std::int64_t unreadable, bool handedOver,
                                                const std::string& voicesSummary, double busy) {
    auto count = [&](AudioSource source) {
        auto found = stats.finals.find(source);
        return std::to_string(found == stats.finals.end() ? 0 : found->second);
    };
    std::string line = "live: ended \u2014 " + count(AudioSource::microphone) + " microphone and " +
                       count(AudioSource::system) + " remote lines, ";
    line += "model busy " + std::to_string(std::llround(busy * 100)) + "% of the time, at most " +
            formatted("%.1f", static_cast<double>(stats.mostBehind) / rate) + " s of speech waiting";
    if (stats.echoStretches >= 1)
        line += ", " + std::to_string(stats.echoStretches) + " microphone stretches of leftover echo left out";
    if (stats.writtenAlone >= 1)
        line += ", " + std::to_string(stats.writtenAlone) + " lines written again alone (" +
                std::to_string(stats.keptAlone) + " kept)";
    if (stats.writtenAloneBehind >= 1)
        line += ", " + std::to_string(stats.writtenAloneBehind) + " lines written alone to catch up";
    if (stats.leftOutVocabulary >= 1)
        line += ", " + std::to_string(stats.leftOutVocabulary) + " lines written again without the vocabulary they repeated";
    if (unreadable >= 1)
        line += ", " + std::to_string(unreadable) + " unreadable lines left out";
    if (stats.unheard >= 1)
        line += ", " + formatted("%.1f", static_cast<double>(stats.unheard) / rate) +
                " s the voice-activity model failed on";
    if (handedOver)
        line += ", then the system's captions";
    line += "; from capture, first words " + lags(stats.firstWords) + " after speech began, lines in progress " +
            lags(stats.updateLag) + " behind the audio, ";
    line += "final lines " + lags(stats.finalLag) + " after a pause, audio at most " +
            formatted("%.2f", stats.mostDelayed) + " s on its way to captions; ";
    line += voicesSummary + "; ";
    line += "peak memory " + formatted("%.2f", static_cast<double>(stats.peakMemory) / 1e9) + " GB";
    return line;
}

} // namespace corvanel
