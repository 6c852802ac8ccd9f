/*
 * Pulls a list of audio files through three stages: `nextInputBuffer` reads a block from the
 * current file, `convert` reduces it to one channel at the output rate, and `nextBuffer` repeats
 * both until it has samples to give. `read` cuts those blocks to the size asked for and keeps the
 * surplus in `pending_`, which `readAll` and `readChunks` hand out first so that order is kept.
 * After the last file the resampler is drained once for its tail. `samples` picks a range, by
 * seeking when no conversion is needed and by reading and discarding otherwise.
 */
#include "CorvanelCore/Library/TrackReader.h"

#include "CorvanelCore/Foundation/Cancellation.h"
#include "Platform/AudioFile/AudioFileError.h"
#include "Platform/AudioFile/AudioFileReader.h"
#include "Platform/AudioFile/Resampler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace corvanel {
namespace {

std::unique_ptr<platform::AudioFileReader> openSegment(const std::filesystem::path& url) {
    try {
        return platform::AudioFileReader::open(url);
    } catch (const platform::AudioFileError& error) {
        throw TrackReader::ReadError::unreadableSegment(url.filename().string(), error.what());
    }
}

// Rounded half away from zero, as every count of converted samples is. A length no file can hold (a
// damaged header's) gives the largest count rather than a number that does not fit.
std::int64_t convertedFrames(double rate, std::int64_t frames, double fileRate) {
    // Three frames at 32000 Hz read at 16000 Hz give 1.5, counted as 2.
    double count = std::round(rate * static_cast<double>(frames) / fileRate);
    // The negated test also catches NaN and infinity; the limit lies just under the largest 64-bit
    // value, about 9.223e18, so the cast below always fits.
    if (!(count < 9.2e18))
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(count);
}

// Samples reserved ahead from the files' lengths at most: beyond it the result grows as it is read, so a
// length that a damaged file states cannot ask for more memory than the samples it really holds.
constexpr std::int64_t largestReservation = std::int64_t{1} << 27;

} // namespace

TrackReader::ReadError::ReadError(Code code, std::string message, std::string name, std::string reason)
    : Error(std::move(message)), code_(code), name_(std::move(name)), reason_(std::move(reason)) {}

TrackReader::ReadError TrackReader::ReadError::unreadableSegment(std::string name, std::string reason) {
    // The message is built before `name` and `reason` are moved from; the other order would leave
    // gaps in the text.
    std::string message = "Recorded audio segment " + name + " could not be read. " + reason;
    return ReadError(Code::unreadableSegment, std::move(message), std::move(name), std::move(reason));
}

TrackReader::ReadError TrackReader::ReadError::invalidFormat() {
    return ReadError(Code::invalidFormat, "Corvanel could not create the transcription audio format.", {},
                     {});
}

TrackReader::TrackReader(std::vector<std::filesystem::path> urls, double sampleRate,
                         std::stop_token stopToken)
    : sampleRate_(sampleRate), urls_(std::move(urls)), stopToken_(std::move(stopToken)) {
    // The converter takes rates up to a few hundred kilohertz; beyond that no audio format exists.
    if (!(sampleRate > 0) || !std::isfinite(sampleRate) || sampleRate > 1'000'000)
        throw ReadError::invalidFormat();
}

TrackReader::~TrackReader() = default;

void TrackReader::checkCancellation() const {
    corvanel::checkCancellation(stopToken_);
}

// The rates are compared exactly, so even a fraction of a hertz of difference sends a file through
// the resampler.
bool TrackReader::isOutputFormat(const InputFormat& format) const {
    return format.channels == 1 && format.sampleRate == sampleRate_;
}

// Gives one block per call and leaves `file_` open at its position for the next. It moves on to
// the next file when the current one yields no more frames.
std::optional<TrackReader::InputBuffer> TrackReader::nextInputBuffer() {
    while (true) {
        if (!file_) {
            if (nextFile_ >= urls_.size())
                return std::nullopt;
            auto opened = openSegment(urls_[nextFile_]);
            // Advanced before the length test, so that an empty segment is passed over instead of
            // being opened again and again.
            ++nextFile_;
            if (opened->length() < 1)
                continue; // an empty segment (a recording stopped at once) is no error
            file_ = std::move(opened);
        }
        if (file_->position() < file_->length()) {
            InputFormat format{file_->info().sampleRate, file_->info().channels};
            if (format.channels < 1 || !platform::AudioFileReader::isUsableSampleRate(format.sampleRate))
                throw ReadError::invalidFormat();
            InputBuffer buffer{std::vector<float>(blockFrames * static_cast<std::size_t>(format.channels)),
                               format};
            std::size_t frames = file_->readFloat(buffer.samples.data(), blockFrames);
            if (frames > 0) {
                // Cuts the block to what was read: 1,000 stereo frames leave 2,000 floats.
                // `convert` derives its frame count from this size, so leftover zeros would become
                // silence in the track.
                buffer.samples.resize(frames * static_cast<std::size_t>(format.channels));
                return buffer;
            }
            // A file that ends before the length its header gives (a segment cut off by a crash)
            // simply ends there.
        }
        file_.reset();
    }
}

std::vector<float> TrackReader::convert(InputBuffer buffer) {
    if (isOutputFormat(buffer.format))
        return std::move(buffer.samples);
    // The converter is rebuilt when the rate or channel count changes. Rebuilding it for each
    // block would lose the resampler's state and break the signal at every block edge.
    if (!converterInput_ || *converterInput_ != buffer.format) {
        converter_.reset();
        // With equal rates no resampler is made; a null `converter_` then means that taking the
        // first channel is enough.
        if (buffer.format.sampleRate != sampleRate_) {
            try {
                converter_ = std::make_unique<platform::Resampler>(buffer.format.sampleRate, sampleRate_);
            } catch (const std::invalid_argument&) {
                throw ReadError::invalidFormat();
            }
        }
        converterInput_ = buffer.format;
    }
    std::vector<float> mono;
    const float* input = buffer.samples.data();
    auto channels = static_cast<std::size_t>(buffer.format.channels);
    std::size_t frames = buffer.samples.size() / channels;
    if (channels > 1) {
        mono.resize(frames);
        // Samples are interleaved, so for stereo this takes indexes 0, 2, 4 and so on.
        for (std::size_t i = 0; i < frames; ++i)
            mono[i] = buffer.samples[i * channels];
        input = mono.data();
    }
    if (!converter_)
        return channels > 1 ? std::move(mono) : std::move(buffer.samples);
    std::vector<float> out;
    // Room for the expected output plus a margin: 65,536 frames from 48000 to 16000 Hz reserve
    // 21,846 + 16.
    out.reserve(static_cast<std::size_t>(
                    std::ceil(sampleRate_ / buffer.format.sampleRate * static_cast<double>(frames))) +
                16);
    converter_->process(input, frames, out);
    return out;
}

// Fetches what the resampler still holds after the last input. Absent when no resampler is in use
// or nothing is left in it.
std::optional<std::vector<float>> TrackReader::drain() {
    if (!converter_)
        return std::nullopt;
    std::vector<float> out;
    converter_->drain(out);
    if (out.empty())
        return std::nullopt;
    return out;
}

std::optional<std::vector<float>> TrackReader::nextBuffer() {
    while (true) {
        checkCancellation();
        if (auto input = nextInputBuffer()) {
            std::vector<float> converted = convert(std::move(*input));
            // An empty conversion is not the end of the track, so reading goes on; callers take an
            // absent value alone as the end.
            if (!converted.empty())
                return converted;
            continue;
        }
        if (drained_)
            return std::nullopt;
        // Set before draining, so a further call reports the end and does not drain the resampler
        // twice.
        drained_ = true;
        return drain();
    }
}

// Asked for 100,000 samples from unconverted full blocks, it takes 65,536 from the first and
// 34,464 from the second; the other 31,072 wait in `pending_` for the next call.
std::vector<float> TrackReader::read(std::int64_t count) {
    std::vector<float> result;
    if (count <= 0)
        return result;
    auto wanted = static_cast<std::size_t>(count);
    // Reserves at most 4,194,304 samples ahead, so a caller may pass a huge count to mean "the
    // rest" without claiming that much memory.
    result.reserve(std::min<std::size_t>(wanted, 1 << 22));
    while (result.size() < wanted) {
        checkCancellation();
        if (pendingIndex_ < pending_.size()) {
            std::size_t take = std::min(pending_.size() - pendingIndex_, wanted - result.size());
            auto from = pending_.begin() + static_cast<std::ptrdiff_t>(pendingIndex_);
            result.insert(result.end(), from, from + static_cast<std::ptrdiff_t>(take));
            pendingIndex_ += take;
            continue;
        }
        auto buffer = nextBuffer();
        if (!buffer)
            break;
        pending_ = std::move(*buffer);
        pendingIndex_ = 0;
    }
    return result;
}

std::vector<float> TrackReader::readAll() {
    std::int64_t estimate = 0;
    try {
        // Starts at `nextFile_`, so a file already open is left out of the estimate and the result
        // may still grow.
        std::vector<std::filesystem::path> rest(urls_.begin() + static_cast<std::ptrdiff_t>(nextFile_),
                                                urls_.end());
        estimate = estimatedCount(rest, sampleRate_, stopToken_);
    } catch (const std::exception&) {
        estimate = 0; // only a size hint; the read itself reports what is wrong
    }
    std::vector<float> result;
    result.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(estimate, 0, largestReservation)) +
                   pending_.size() - pendingIndex_);
    result.insert(result.end(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingIndex_),
                  pending_.end());
    pending_.clear();
    pendingIndex_ = 0;
    while (auto buffer = nextBuffer())
        result.insert(result.end(), buffer->begin(), buffer->end());
    return result;
}

void TrackReader::readChunks(const std::function<void(const float*, std::size_t)>& chunk) {
    if (pendingIndex_ < pending_.size()) {
        std::vector<float> rest(pending_.begin() + static_cast<std::ptrdiff_t>(pendingIndex_),
                                pending_.end());
        // Cleared before the callback runs, so these samples count as handed out even if `chunk`
        // throws.
        pending_.clear();
        pendingIndex_ = 0;
        chunk(rest.data(), rest.size());
    } else {
        pending_.clear();
        pendingIndex_ = 0;
    }
    while (auto buffer = nextBuffer())
        chunk(buffer->data(), buffer->size());
}

// Each file is rounded on its own, so the sum can differ slightly from the joined stream: two
// one-frame files at 32000 Hz count as 2 at 16000 Hz, though together they make 1.
std::int64_t TrackReader::estimatedCount(const std::vector<std::filesystem::path>& urls, double sampleRate,
                                         std::stop_token stopToken) {
    std::int64_t total = 0;
    for (const auto& url : urls) {
        corvanel::checkCancellation(stopToken);
        auto file = openSegment(url);
        if (file->length() >= 1 && file->info().sampleRate > 0) {
            std::int64_t frames = convertedFrames(sampleRate, file->length(), file->info().sampleRate);
            // Compares against the room left instead of adding first, since signed overflow is
            // undefined; the total stays at the maximum.
            total = frames > std::numeric_limits<std::int64_t>::max() - total
                        ? std::numeric_limits<std::int64_t>::max()
                        : total + frames;
        }
    }
    return total;
}

std::vector<float> TrackReader::samples(std::int64_t start, std::int64_t end,
                                        const std::vector<std::filesystem::path>& urls, double sampleRate,
                                        std::stop_token stopToken) {
    // Built before the range is looked at, so an unusable rate throws even for an empty range.
    TrackReader reader(urls, sampleRate, stopToken);
    if (start == end || start < 0)
        return {};

    std::vector<std::int64_t> lengths;
    bool native = true;
    // Every file is opened here, so an unreadable one throws even when it lies outside the range.
    for (const auto& url : urls) {
        corvanel::checkCancellation(stopToken);
        auto file = openSegment(url);
        lengths.push_back(file->length());
        // Empty files are ignored because the reader skips them, whatever their format.
        if (file->length() >= 1 && !reader.isOutputFormat({file->info().sampleRate, file->info().channels}))
            native = false;
    }

    if (native) {
        std::int64_t skip = start;
        std::size_t index = 0;
        // With lengths 100, 0 and 50 and a start of 120, `skip` falls to 20, passes the empty file
        // and lands on sample 20 of the third.
        while (index < lengths.size() && skip >= lengths[index])
            skip -= lengths[index++];
        if (index >= lengths.size()) {
            // A start at or past the end leaves no file to open, so the read below returns
            // nothing.
            reader.nextFile_ = urls.size();
        } else {
            auto file = openSegment(urls[index]);
            file->seek(skip);
            reader.file_ = std::move(file);
            reader.nextFile_ = index + 1;
        }
    } else {
        for (std::int64_t skipped = 0; skipped < start;) {
            // Never asks for more than is left to skip: a start of 70,000 discards 65,536 and then
            // 4,464, and any surplus stays pending for the final read.
            std::vector<float> thrown = reader.read(std::min<std::int64_t>(start - skipped, blockFrames));
            if (thrown.empty())
                return {};
            skipped += static_cast<std::int64_t>(thrown.size());
        }
    }
    return reader.read(end - start);
}

} // namespace corvanel
