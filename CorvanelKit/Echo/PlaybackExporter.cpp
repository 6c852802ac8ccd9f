/*
 * Mixes a microphone track and a system track into one AAC file, with echo and noise reduced and
 * the levels matched. measure first runs both tracks through for energies, silent stretches and a
 * noise estimate, unless a fitting TrackMeasurement was handed in; runExport then derives the
 * gains and runs the tracks again. Sources are pulled forward block by block, so each pass builds
 * its chain from fresh readers. In the writing pass MixBlocks carries the mix from its own thread
 * to the encoding one, and the finished file is renamed into place.
 */
#include "CorvanelKit/Echo/PlaybackExporter.h"

#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Foundation/ThreadGuard.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Library/TrackReader.h"
#include "CorvanelCore/Logging/TranscriptionLog.h"
#include "CorvanelKit/Echo/LoudnessMeter.h"
#include "CorvanelKit/Echo/PlaybackSources.h"
#include "Platform/AudioFile/AacFileWriter.h"
#include "Platform/AudioFile/PcmFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace corvanel::PlaybackExporter {

ExportError::ExportError(Code code, std::string message, std::string name, std::string reason)
    : Error(std::move(message)), code_(code), name_(std::move(name)), reason_(std::move(reason)) {}

// The message is put together before name and reason are moved from, as their contents cannot be
// relied on afterwards.
ExportError ExportError::unreadableSegment(std::string name, std::string reason) {
    std::string message = "Recorded audio segment " + name + " could not be read. " + reason;
    return ExportError(Code::unreadableSegment, std::move(message), std::move(name), std::move(reason));
}

ExportError ExportError::noAudio() { return ExportError(Code::noAudio, "There is no recorded audio to play."); }

ExportError ExportError::invalidFormat() {
    return ExportError(Code::invalidFormat, "Corvanel could not create the playback audio format.");
}

ExportError ExportError::bufferAllocationFailed() {
    return ExportError(Code::bufferAllocationFailed, "Corvanel ran out of audio buffer space while exporting playback.");
}

namespace {

// Rounds to the nearest sample, halves away from zero, and keeps the sign, which alignedFar needs
// for a negative offset.
std::int64_t roundedSamples(double seconds) { return std::int64_t(std::round(seconds * sampleRate)); }

std::unique_ptr<TrackReader> reader(const std::vector<std::filesystem::path>& urls, const std::stop_token& stop) {
    return std::make_unique<TrackReader>(urls, sampleRate, stop);
}

// A reader whose decoding and conversion run ahead on a thread of their own when `ahead` says so.
std::unique_ptr<SampleSource> reader(const std::vector<std::filesystem::path>& urls, const std::stop_token& stop,
                                     bool ahead) {
    if (!ahead)
        return reader(urls, stop);
    return std::make_unique<PrefetchedSource>(reader(urls, stop));
}

std::unique_ptr<SampleSource> prefetched(std::unique_ptr<SampleSource> source, bool ahead) {
    return ahead ? std::make_unique<PrefetchedSource>(std::move(source)) : std::move(source);
}

// The system track under the microphone where its echo lies: system sample n + h with microphone sample n.
std::unique_ptr<AlignedSource> alignedFar(const std::vector<std::filesystem::path>& systemURLs, double microphoneStart,
                                          double systemStart, double delay, const std::stop_token& stop,
                                          bool ahead = false) {
    // Positive h means the system track is already h samples in when the microphone begins,
    // negative h that the microphone leads by −h. The sign is split over two counts, of which at
    // least one is zero. With the microphone starting at 1.5 s, the system at 1.0 s and a delay of
    // 0.1 s, h is 0.4 s of samples.
    const std::int64_t h = roundedSamples(microphoneStart - systemStart - delay);
    return std::make_unique<AlignedSource>(reader(systemURLs, stop, ahead), std::max<std::int64_t>(h, 0),
                                           std::max<std::int64_t>(-h, 0));
}

void report(const Progress& progress, double fraction) {
    if (progress)
        progress(fraction);
}

// Runs the echo estimate and the system track side by side, asking both for the same n so they
// stay in step, and returns the pair of spectra that cleaned needs. A microphone length of 0 skips
// the loop, and with it the division in the progress.
std::pair<std::vector<float>, std::vector<float>> referenceSpectra(
    const EchoReference& echo, std::int64_t microphoneLength, const std::vector<std::filesystem::path>& systemURLs,
    double microphoneStart, double systemStart, const Progress& progress, const std::stop_token& stop, bool ahead) {
    AlignedSource estimate(reader({echo.estimate}, stop, ahead), 0, 0);
    std::unique_ptr<AlignedSource> far = alignedFar(systemURLs, microphoneStart, systemStart, echo.delay, stop, ahead);
    ResidualEchoSuppressor::ReferenceMeter meter;
    for (std::int64_t u = 0; u < microphoneLength;) {
        const std::int64_t n = std::min(blockLength, microphoneLength - u);
        checkCancellation(stop);
        const std::vector<float> echoBlock = estimate.read(n);
        const std::vector<float> farBlock = far->read(n);
        meter.add(echoBlock, farBlock);
        u += n;
        report(progress, 0.1 * double(u) / double(microphoneLength));
    }
    return meter.finish();
}

// Puts the echo cleaning on top of the microphone source. The estimate and the system track get
// new readers with the same offsets as in referenceSpectra, so the spectra measured there fit the
// blocks compared here.
std::unique_ptr<SampleSource> cleaned(std::unique_ptr<SampleSource> microphone, const EchoReference& echo,
                                      const std::pair<std::vector<float>, std::vector<float>>& spectra,
                                      const std::vector<std::filesystem::path>& systemURLs, double microphoneStart,
                                      double systemStart, const std::stop_token& stop, bool ahead) {
    auto estimate = std::make_unique<AlignedSource>(reader({echo.estimate}, stop, ahead), 0, 0);
    auto far = alignedFar(systemURLs, microphoneStart, systemStart, echo.delay, stop, ahead);
    auto suppressor = std::make_unique<ResidualEchoSuppressor>(spectra.first, spectra.second, sampleRate);
    return std::make_unique<CleanedMicrophone>(std::move(microphone), std::move(estimate), std::move(far),
                                               std::move(suppressor), stop);
}

// Empty or reversed ranges overlap nothing, and ranges that merely touch, such as 1–2 and 2–3, do
// not count as overlapping.
bool overlap(const TimeRange& a, const TimeRange& b) {
    return a.first < a.second && b.first < b.second && a.second > b.first && b.second > a.first;
}

// The temporary file goes whenever the export leaves before it was moved into place.
struct TemporaryFile {
    std::filesystem::path path;
    ~TemporaryFile() {
        // After a successful rename nothing is left at the path. The error code keeps a failed
        // removal from throwing out of the destructor while another exception unwinds.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

} // namespace

// Makes a rename inside the folder durable: the new name is an entry of the folder, so syncing the
// file alone would not secure it.
void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw FileError::fromErrno(errno, folder, "open");
    const int synced = ::fsync(fd);
    // Saved before close, which may overwrite errno. EINVAL is let pass for file systems that
    // cannot sync a folder.
    const int error = errno;
    ::close(fd);
    if (synced != 0 && error != EINVAL)
        throw FileError::fromErrno(error, folder, "fsync");
}

namespace {

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// The mix's blocks from the thread that makes them to the one that encodes them; at most two wait, so the
// mix never runs far ahead of the file.
class MixBlocks {
public:
    // Waits for room; false when the encoding side has gone.
    bool put(std::vector<float> block) {
        std::unique_lock lock(mutex_);
        // Wakes for room or for abandon. The flag is tested first, so nothing is queued once the
        // taker has gone, even if there is room.
        changed_.wait(lock, [&] { return abandoned_ || blocks_.size() < 2; });
        if (abandoned_)
            return false;
        blocks_.push_back(std::move(block));
        changed_.notify_all();
        return true;
    }
    // No more blocks: the end, or the error the mix stopped with.
    void finish(std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        // Blocks already queued stay, so take hands them out before it reports the end or the
        // error.
        finished_ = true;
        error_ = std::move(error);
        changed_.notify_all();
    }
    // The next block; none at the end. Throws what the mix stopped with, once its blocks are taken.
    std::optional<std::vector<float>> take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return finished_ || !blocks_.empty(); });
        if (blocks_.empty()) {
            if (error_)
                std::rethrow_exception(error_);
            return std::nullopt;
        }
        std::vector<float> block = std::move(blocks_.front());
        blocks_.pop_front();
        changed_.notify_all();
        return block;
    }
    // Called when the taking side leaves. Without it a put waiting for room would not wake, and
    // joining the mixing thread would hang.
    void abandon() {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<float>> blocks_;
    bool finished_ = false, abandoned_ = false;
    std::exception_ptr error_;
};

// The measuring runs; `referenceProgress` receives 0.1 of the reference pass's share, `microphoneProgress`
// the microphone's share. `ahead` runs the stages of the microphone's chain at once, each on a thread of
// its own, and the system track beside them: for an export that waits on them. Without it all runs on the
// calling thread, for a measurement made beside other work.
TrackMeasurement measure(const std::vector<std::filesystem::path>& microphoneURLs,
                         const std::vector<std::filesystem::path>& systemURLs,
                         const std::optional<EchoReference>& echo, double microphoneStart, double systemStart,
                         const Progress& referenceProgress, const Progress& microphoneProgress,
                         const std::stop_token& stop, bool ahead) {
    checkCancellation(stop);
    TrackMeasurement measured;
    measured.microphoneURLs = microphoneURLs;
    measured.systemURLs = systemURLs;
    measured.echo = echo;
    measured.microphoneStart = microphoneStart;
    measured.systemStart = systemStart;
    // An estimate, used for the progress and the length of the reference pass; the count kept in
    // the result is the one actually read.
    const std::int64_t microphoneLength = TrackReader::estimatedCount(microphoneURLs, sampleRate, stop);

    if (echo)
        measured.spectra = referenceSpectra(*echo, microphoneLength, systemURLs, microphoneStart, systemStart,
                                            referenceProgress, stop, ahead);

    // The measuring chain: reader, finder, echo cleaning, noise suppression. The finder and the
    // suppressor are read only once the chain has handed out its end.
    auto finderOwned = std::make_unique<SilenceFinder>(reader(microphoneURLs, stop, ahead));
    // Not owning: the chain holds the finder from here on, so this pointer, like quieted below, is
    // good until chain.reset().
    SilenceFinder* finder = finderOwned.get();
    std::unique_ptr<SampleSource> chain = std::move(finderOwned);
    if (echo)
        chain = prefetched(cleaned(std::move(chain), *echo, *measured.spectra, systemURLs, microphoneStart,
                                   systemStart, stop, ahead),
                           ahead);
    // Starts without an estimate. The one it settles on seeds the writing pass, which can then
    // suppress from its first frame.
    auto quietedOwned = std::make_unique<QuietedBackground>(std::move(chain), std::make_unique<NoiseSuppressor>(), stop);
    QuietedBackground* quieted = quietedOwned.get();
    chain = prefetched(std::move(quietedOwned), ahead);

    BlockEnergies system;
    const auto measureSystem = [&](const std::stop_token& token) {
        const std::int64_t systemLength = TrackReader::estimatedCount(systemURLs, sampleRate, token);
        auto systemReader = reader(systemURLs, token);
        system = readEnergies(*systemReader, systemLength, {}, token);
    };
    // The system track is measured on a thread of its own beside the microphone, which takes far longer; it
    // stops with the export, and its error is the export's once the microphone has been measured.
    std::exception_ptr systemFailure;
    // A stop source of its own, because the system thread has to stop in two cases: when the
    // export is stopped, through the callback, and when this function is left by an exception,
    // through StopMeter.
    std::stop_source systemStop;
    std::stop_callback systemStops(stop, [&systemStop] { systemStop.request_stop(); });
    std::jthread systemMeter;
    if (ahead)
        systemMeter = std::jthread(ThreadGuard::guarded("echo", [&, token = systemStop.get_token()] {
            try {
                measureSystem(token);
            } catch (...) {
                systemFailure = std::current_exception();
            }
        }));
    // Declared after systemMeter and so destroyed before it: the stop is requested before the
    // jthread joins. Otherwise a failed microphone read would have to wait for the whole system
    // track.
    struct StopMeter {
        std::stop_source& stop;
        ~StopMeter() { stop.request_stop(); }
    } stopMeter{systemStop};
    // Pulls the whole chain to its end, which is what completes the finder and the suppressor read
    // below.
    BlockEnergies microphone = readEnergies(*chain, microphoneLength, microphoneProgress, stop);
    measured.stretches = finder->stretches();
    measured.noiseEstimate = quieted->suppressor().settledEstimate();
    chain.reset();
    if (ahead) {
        // The join comes before systemFailure and system are looked at, since the thread may write
        // them until then.
        systemMeter.join();
        if (systemFailure)
            std::rethrow_exception(systemFailure);
    } else {
        measureSystem(stop);
    }
    measured.microphoneCount = microphone.count;
    measured.microphoneEnergies = std::move(microphone.energies);
    measured.systemCount = system.count;
    measured.systemEnergies = std::move(system.energies);
    return measured;
}

// Compares exactly, start times included, so the smallest difference leads to a new measurement.
// Speech is not compared, because it is applied to the energies later, in measurement.
bool measures(const TrackMeasurement& measured, const std::vector<std::filesystem::path>& microphoneURLs,
              const std::vector<std::filesystem::path>& systemURLs, const std::optional<EchoReference>& echo,
              double microphoneStart, double systemStart) {
    return measured.microphoneURLs == microphoneURLs && measured.systemURLs == systemURLs && measured.echo == echo &&
           measured.microphoneStart == microphoneStart && measured.systemStart == systemStart;
}

// Gets the measurements, turns them into gains, then mixes on one thread and encodes on this one.
// No file is created before noAudio is ruled out, and the destination changes by the final rename
// alone, so an export that ends before it leaves an earlier file there as it was.
void runExport(const std::vector<std::filesystem::path>& microphoneURLs,
               const std::vector<std::filesystem::path>& systemURLs, const std::optional<EchoReference>& echo,
               const std::optional<Speech>& speech, const std::filesystem::path& destination,
               const Progress& progress, double microphoneStart, double systemStart,
               const TrackMeasurement* ahead, const std::stop_token& stop) {
    std::optional<TrackMeasurement> own;
    double writingFrom = 0;
    // When the tracks are measured here, progress runs to 0.1 for the reference, to 0.4 for the
    // microphone and from 0.5 for the writing; with a fitting measurement the writing has the
    // whole range.
    if (!ahead || !measures(*ahead, microphoneURLs, systemURLs, echo, microphoneStart, systemStart)) {
        own = measure(microphoneURLs, systemURLs, echo, microphoneStart, systemStart, progress,
                      [&](double f) { report(progress, 0.1 + 0.3 * f); }, stop, true);
        ahead = &*own;
        writingFrom = 0.5;
    }
    const TrackMeasurement& measured = *ahead;

    // Without speech these stay unset and whole tracks are measured. Speech with empty lists is
    // different: it selects no blocks and so gives no loudness.
    std::optional<std::vector<TimeRange>> microphoneRanges, systemRanges, speechOnlySystem;
    if (speech) {
        microphoneRanges = speech->microphone;
        systemRanges = speech->system;
        // System speech during which the microphone has none. The microphone's loudness there is
        // what gains receives as the echo level. One overlap drops the whole range: system speech
        // at 10–20 is left out when microphone speech lies at 19–25.
        speechOnlySystem.emplace();
        for (const TimeRange& range : speech->system)
            if (std::none_of(speech->microphone.begin(), speech->microphone.end(),
                             [&](const TimeRange& microphone) { return overlap(range, microphone); }))
                speechOnlySystem->push_back(range);
    }
    const Measurement microphone =
        measurement(BlockEnergies{measured.microphoneCount, measured.microphoneEnergies}, microphoneRanges,
                    speechOnlySystem, microphoneStart);
    const Measurement system = measurement(BlockEnergies{measured.systemCount, measured.systemEnergies},
                                           systemRanges, std::nullopt, systemStart);
    const std::vector<SampleRange>& stretches = measured.stretches;
    const std::optional<std::vector<float>>& noiseEstimate = measured.noiseEstimate;
    const auto& spectra = measured.spectra;

    const Gains gain = gains(microphone.loudness, microphone.quantile, microphone.second, system.loudness);
    if (writingFrom > 0)
        report(progress, writingFrom);
    checkCancellation(stop);

    const std::int64_t microphoneAt = std::max<std::int64_t>(0, roundedSamples(microphoneStart));
    // Moved later by the echo's delay, so the system track falls together with its echo in the
    // microphone.
    const std::int64_t systemAt = std::max<std::int64_t>(0, roundedSamples(systemStart + (echo ? echo->delay : 0)));
    // The later end decides: a microphone at 0 with 100 s and a system track at 2 s with 120 s
    // give 122 s. A track without samples is left out, so its start alone cannot lengthen the
    // file.
    std::int64_t length = 0;
    if (microphone.count > 0)
        length = microphoneAt + microphone.count;
    if (system.count > 0)
        length = std::max(length, systemAt + system.count);
    if ((microphone.count == 0 && system.count == 0) || length < 1)
        throw ExportError::noAudio();

    // The temporary file shares the destination's folder, because a rename cannot cross file
    // systems. A bare file name has no parent and means the current folder.
    const std::filesystem::path folder = destination.parent_path().empty() ? "." : destination.parent_path();
    TemporaryFile temporary{folder / (".playback-" + UUID::random().uuidString() + ".m4a")};
    platform::AacFileWriter file(temporary.path, int(sampleRate), bitRate);

    // The writing chain: a fresh reader, echo cleaning, noise suppression seeded with the first pass's
    // estimate, and the silenced stretches restored.
    std::unique_ptr<SampleSource> chain = reader(microphoneURLs, stop);
    if (echo)
        chain = cleanedMicrophone(std::move(chain), *echo, *spectra, systemURLs, microphoneStart, systemStart, stop);
    chain = std::make_unique<QuietedBackground>(std::move(chain), std::make_unique<NoiseSuppressor>(noiseEstimate),
                                                stop);
    chain = std::make_unique<SilenceEdges>(std::move(chain), stretches);
    auto systemReader = reader(systemURLs, stop);

    const float microphoneGain = std::pow(10.0f, gain.microphone / 20.0f);
    const float systemGain = std::pow(10.0f, gain.system / 20.0f);
    // The mix is made on a thread of its own while this one encodes it: the encoder takes about as long as
    // the microphone's cleaning, so side by side the export takes the longer of the two, not their sum.
    MixBlocks blocks;
    // Works on locals by reference. The chain, systemReader and blocks are declared earlier, so
    // they outlive the join in this thread's destructor, and from here on this thread alone reads
    // the two sources.
    std::jthread mixer([&] {
        try {
            for (std::int64_t p = 0; p < length;) {
                const std::int64_t n = std::min(blockLength, length - p);
                checkCancellation(stop);
                std::vector<float> microphoneBlock(std::size_t(n), 0.0f), systemBlock(std::size_t(n), 0.0f);
                auto fill = [&](SampleSource& source, std::int64_t start, std::int64_t count,
                                std::vector<float>& block) {
                    // Reads just the part of the track that falls in this block. With p = 0, n = 4
                    // and a longer track starting at 3, from is 3 and wanted is 1, so one sample
                    // lands at index 3 and the next block goes on with the track's second. A short
                    // read leaves zeros.
                    const std::int64_t from = std::max(p, start);
                    const std::int64_t wanted = std::min(start + count, p + n) - from;
                    if (wanted <= 0)
                        return;
                    const std::vector<float> samples = source.read(wanted);
                    std::copy_n(samples.begin(), std::min<std::size_t>(samples.size(), std::size_t(wanted)),
                                block.begin() + (from - p));
                };
                fill(*chain, microphoneAt, microphone.count, microphoneBlock);
                fill(*systemReader, systemAt, system.count, systemBlock);
                std::vector<float> mixed(static_cast<std::size_t>(n));
                for (std::size_t i = 0; i < mixed.size(); ++i)
                    mixed[i] = limit(microphoneGain * microphoneBlock[i] + systemGain * systemBlock[i]);
                if (!blocks.put(std::move(mixed)))
                    return;
                p += n;
            }
            blocks.finish(nullptr);
        } catch (...) {
            blocks.finish(std::current_exception());
        }
    });
    // Leaving early (a failed write) lets the mixer go before it is joined.
    struct Abandon {
        // Declared after mixer and so destroyed before it, which frees a waiting put ahead of the
        // join. When the loop ended normally the mixer has already finished, and this changes
        // nothing.
        MixBlocks& blocks;
        ~Abandon() { blocks.abandon(); }
    } abandon{blocks};
    for (std::int64_t p = 0;;) {
        std::optional<std::vector<float>> mix = blocks.take();
        if (!mix)
            break;
        // A stop heard while the mix ran ahead still ends the export before its next block.
        checkCancellation(stop);
        writeChunk(*mix, file);
        p += std::int64_t(mix->size());
        report(progress, writingFrom + (1 - writingFrom) * double(p) / double(length));
    }
    file.close();

    std::error_code renamed;
    // The file is closed by now, so what appears under the destination's name is complete, and an
    // existing file is replaced in one step. If syncFolder fails afterwards, the export throws
    // although the new file is in place.
    std::filesystem::rename(temporary.path, destination, renamed);
    if (renamed)
        throw FileError::fromErrno(renamed.value(), destination, "rename");
    syncFolder(folder);

    TranscriptionLog::write("playback: exported " + format("%.1f", double(length) / sampleRate) + "s → " +
                            destination.filename().string() + (echo ? ", echo suppressed" : "") + "; microphone " +
                            levelText(microphone.loudness, microphone.second, gain.microphone) + ", system " +
                            levelText(system.loudness, std::nullopt, gain.system));
}

} // namespace

// Builds the cleaning stage without reading ahead, so its work happens on the thread that calls
// read; in runExport that is the mixer.
std::unique_ptr<SampleSource> cleanedMicrophone(std::unique_ptr<SampleSource> microphone, const EchoReference& echo,
                                                const std::pair<std::vector<float>, std::vector<float>>& spectra,
                                                const std::vector<std::filesystem::path>& systemURLs,
                                                double microphoneStart, double systemStart,
                                                const std::stop_token& stop) {
    return cleaned(std::move(microphone), echo, spectra, systemURLs, microphoneStart, systemStart, stop, false);
}

namespace {

// The track reader's failures as the export's.
template <typename Work>
auto translatingReadErrors(Work&& work) -> decltype(work()) {
    // Read errors from the helper threads arrive here too, as they are rethrown on the calling
    // thread first. Exceptions of other types pass through unchanged.
    try {
        return work();
    } catch (const TrackReader::ReadError& error) {
        if (error.code() == TrackReader::ReadError::Code::invalidFormat)
            throw ExportError::invalidFormat();
        throw ExportError::unreadableSegment(error.name(), error.reason());
    }
}

} // namespace

TrackMeasurement measureTracks(const std::vector<std::filesystem::path>& microphoneURLs,
                               const std::vector<std::filesystem::path>& systemURLs,
                               const std::optional<EchoReference>& echo, double microphoneStart, double systemStart,
                               const Progress& progress, std::stop_token stop) {
    return translatingReadErrors([&] {
        // The reference pass reports up to 0.1, which 2.5 stretches to 0.25; the microphone then
        // fills 0.25 to 1. Without an echo the first callback is not used. The system track is
        // read after that and reports nothing.
        return measure(
            microphoneURLs, systemURLs, echo, microphoneStart, systemStart,
            [&](double f) { report(progress, 2.5 * f); }, [&](double f) { report(progress, 0.25 + 0.75 * f); },
            stop, false);
    });
}

void exportPlayback(const std::vector<std::filesystem::path>& microphoneURLs,
                    const std::vector<std::filesystem::path>& systemURLs, const std::optional<EchoReference>& echo,
                    const std::optional<Speech>& speech, const std::filesystem::path& destination,
                    const Progress& progress, double microphoneStart, double systemStart, std::stop_token stop) {
    exportPlayback(microphoneURLs, systemURLs, echo, speech, destination, progress, microphoneStart, systemStart,
                   nullptr, std::move(stop));
}

void exportPlayback(const std::vector<std::filesystem::path>& microphoneURLs,
                    const std::vector<std::filesystem::path>& systemURLs, const std::optional<EchoReference>& echo,
                    const std::optional<Speech>& speech, const std::filesystem::path& destination,
                    const Progress& progress, double microphoneStart, double systemStart,
                    const TrackMeasurement* measured, std::stop_token stop) {
    translatingReadErrors([&] {
        runExport(microphoneURLs, systemURLs, echo, speech, destination, progress, microphoneStart, systemStart,
                  measured, stop);
    });
}

// Takes final lines of positive length in the order given; sorting and joining them is left to
// mergeRanges.
std::vector<TimeRange> speechRanges(const std::vector<Utterance>& lines) {
    std::vector<TimeRange> ranges;
    for (const Utterance& line : lines)
        if (line.isFinal && line.end > line.start)
            ranges.emplace_back(line.start, line.end);
    return ranges;
}

void writeSamples(std::span<const float> samples, const std::filesystem::path& url, double rate) {
    // Compared exactly, so .WAV is refused. Container and rate are settled before the writer is
    // made, so a refusal here creates no file.
    const std::string extension = url.extension().string();
    platform::PcmFileWriter::Container container;
    if (extension == ".caf")
        container = platform::PcmFileWriter::Container::caf;
    else if (extension == ".wav")
        container = platform::PcmFileWriter::Container::wav;
    else
        throw ExportError::invalidFormat();
    // The negated range also catches a not-a-number rate. Whole numbers up to a million then
    // convert to int without loss, while 44100.5 is refused.
    if (!(rate >= 1 && rate <= 1e6) || rate != std::floor(rate))
        throw ExportError::invalidFormat();
    platform::PcmFileWriter::Options options;
    options.privateToUser = true;
    platform::PcmFileWriter file(url, container, platform::PcmFileWriter::Sample::float32, int(rate), 1, options);
    constexpr std::size_t block = 1048576;
    for (std::size_t at = 0; at < samples.size(); at += block)
        file.writeFloat(samples.data() + at, std::min(block, samples.size() - at));
    file.close();
}

BlockEnergies readEnergies(SampleSource& source, std::int64_t expected, const std::function<void(double)>& progress,
                           std::stop_token stop) {
    LoudnessMeter meter(sampleRate);
    checkCancellation(stop);
    BlockEnergies result;
    while (true) {
        const std::vector<float> block = source.read(blockLength);
        if (block.empty())
            break;
        meter.add(block);
        result.count += std::int64_t(block.size());
        // As expected may be an estimate, the cap holds the progress at 1 when more samples come,
        // and the floor of 1 avoids dividing by zero.
        if (progress)
            progress(std::min(double(result.count) / double(std::max<std::int64_t>(expected, 1)), 1.0));
        checkCancellation(stop);
    }
    // A last step short of 100 ms gives no energy, though its samples are in count.
    result.energies = LoudnessMeter::blockEnergies(meter.steps());
    return result;
}

Measurement measurement(const BlockEnergies& read, const std::optional<std::vector<TimeRange>>& ranges,
                        const std::optional<std::vector<TimeRange>>& second, double offset) {
    const std::vector<float>& energies = read.energies;
    Measurement result;
    result.count = read.count;

    // Finds the level a tenth of the way up from the quietest block, over the whole track whatever
    // the ranges. Blocks at −100 or below are left out first. 25 levels give index 2; fewer than
    // ten give the quietest.
    std::vector<float> loud;
    for (float energy : energies)
        if (const float value = LoudnessMeter::blockLoudness(energy); value > -100.0f)
            loud.push_back(value);
    if (!loud.empty()) {
        std::sort(loud.begin(), loud.end());
        result.quantile = loud[loud.size() / 10];
    }

    auto within = [&](const std::vector<TimeRange>& given) {
        // Sorted, separate ranges let one index move forward along with the block centres, which
        // rise with j.
        const std::vector<TimeRange> merged = mergeRanges(given);
        std::vector<float> chosen;
        std::size_t range = 0;
        for (std::size_t j = 0; j < energies.size(); ++j) {
            // Block j spans four steps from step j, so its middle lies two steps in: with an
            // offset of 1 s, block 0 sits at 1.2 s. A range's start belongs to it, its end does
            // not.
            const double centre = offset + double(j + 2) * 0.1;
            while (range < merged.size() && merged[range].second <= centre)
                ++range;
            if (range < merged.size() && merged[range].first <= centre)
                chosen.push_back(energies[j]);
        }
        return LoudnessMeter::loudness(chosen, 5);
    };
    result.loudness = ranges ? within(*ranges) : LoudnessMeter::loudness(energies, 5);
    if (second)
        result.second = within(*second);
    return result;
}

Measurement measureLoudness(SampleSource& source, const std::optional<std::vector<TimeRange>>& ranges,
                            const std::optional<std::vector<TimeRange>>& second, std::int64_t expected,
                            double offset, const std::function<void(double)>& progress, std::stop_token stop) {
    return measurement(readEnergies(source, expected, progress, std::move(stop)), ranges, second, offset);
}

std::pair<std::vector<float>, std::vector<float>> measureReference(
    const EchoReference& echo, std::int64_t microphoneLength, const std::vector<std::filesystem::path>& systemURLs,
    double microphoneStart, double systemStart, const Progress& progress, std::stop_token stop) {
    return referenceSpectra(echo, microphoneLength, systemURLs, microphoneStart, systemStart, progress, stop, false);
}

std::vector<TimeRange> mergeRanges(std::vector<TimeRange> ranges) {
    // Once sorted by start, a range can join only the last merged one. Touching ranges join too,
    // and the maximum keeps a long range from being shortened by one inside it: 1–3, 2–5, 5–6 and
    // 8–9 become 1–6 and 8–9.
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const TimeRange& a, const TimeRange& b) { return a.first < b.first; });
    std::vector<TimeRange> merged;
    for (const TimeRange& range : ranges) {
        if (!merged.empty() && range.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, range.second);
        else
            merged.push_back(range);
    }
    return merged;
}

Gains gains(std::optional<float> microphone, std::optional<float> quantile, std::optional<float> echo,
            std::optional<float> system) {
    Gains result;
    float level = -18.0f;
    if (system) {
        // Aims the system track at −18 LUFS. level is where it lands after the clamp, and the
        // microphone follows it there: a track at −40 gets +12 dB and lands at −28. Without a
        // system loudness level stays −18.
        result.system = std::clamp(-18.0f - *system, -20.0f, 12.0f);
        level = *system + result.system;
    }
    if (!microphone)
        return result;
    // Written so that a not-a-number difference also leaves the microphone alone.
    if (quantile && !(*microphone - *quantile >= 10.0f))
        return result;
    float gain = level - *microphone;
    // Caps the gain so the echo ends at least 12 dB under level, unless the floor of −20 dB below
    // lifts it. With level −18, microphone −30 and echo −35 the wish is +12 dB, but the cap is −18
    // − 12 + 35 = +5.
    if (echo)
        gain = std::min(gain, level - 12.0f - *echo);
    result.microphone = std::min(std::max(gain, -20.0f), 40.0f);
    return result;
}

// Samples up to the knee pass unchanged; beyond it the excess bends towards 0.891. The curve
// leaves the knee with slope 1, so there is no kink: 1.0 becomes about 0.883.
float limit(float sample) {
    constexpr float knee = 0.81f;
    const float magnitude = std::abs(sample);
    if (magnitude <= knee)
        return sample;
    const float width = 0.891f - 0.81f;
    const float bent = knee + width * (1.0f - std::exp(-(magnitude - knee) / width));
    return std::copysign(bent, sample);
}

// Builds text such as "speech -23.4 LUFS (echo -41.0) +5.4 dB"; the gain carries its sign even
// when positive.
std::string levelText(std::optional<float> loudness, std::optional<float> echo, float gain) {
    std::string text = loudness ? format("speech %.1f LUFS", double(*loudness)) : "no speech";
    if (echo)
        text += format(" (echo %.1f)", double(*echo));
    return text + format(" %+.1f dB", double(gain));
}

// Only running out of memory becomes an export error here; the writer's other exceptions pass
// through.
void writeChunk(std::span<const float> samples, platform::AacFileWriter& file) {
    try {
        file.write(samples.data(), samples.size());
    } catch (const std::bad_alloc&) {
        throw ExportError::bufferAllocationFailed();
    }
}

} // namespace corvanel::PlaybackExporter
