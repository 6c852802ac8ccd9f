/*
 * Tells whether a transcript line falls mostly into muted time, and overwrites the muted parts of
 * recorded audio files with zeros. `silence` shifts the muted spans onto the track's own clock,
 * then walks the files in order as one continuous track. Each file that a span touches is streamed
 * into a work copy, which is flushed and renamed over it. An error throws and ends the walk,
 * leaving the files already replaced silenced. `coversLine` compares times only and touches no
 * file.
 */
#include "CorvanelCore/Speakers/MutedMicrophone.h"

#include "CorvanelCore/Foundation/FileDescriptor.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "Platform/AudioFile/AudioFileError.h"
#include "Platform/AudioFile/AudioFileReader.h"
#include "Platform/AudioFile/PcmFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unistd.h>

namespace corvanel::MutedMicrophone {

namespace {

// Bounds the memory used however long the file is: two channels of 16-bit samples need 262144
// bytes.
constexpr std::size_t blockFrames = 65536;

using FrameRange = std::pair<std::int64_t, std::int64_t>; // half-open, in frames

// A time's frame at `rate`, rounded to the nearest; none when it has no frame a signed 64-bit integer holds.
std::optional<std::int64_t> frameAt(double seconds, double rate) {
    // At a rate of 48000, 1.5 seconds is frame 72000. The limits are tested before the conversion
    // because casting a double outside the integer's range is undefined; 9.2e18 lies just below
    // 2^63.
    const double frame = std::round(seconds * rate);
    if (!std::isfinite(frame) || frame < -9.2e18 || frame > 9.2e18)
        return std::nullopt;
    return std::int64_t(frame);
}

// The spans' frames inside [first, first + length), counted from `first`, sorted and joined where they
// touch or overlap, so that a sample muted twice counts once.
std::vector<FrameRange> rangesInFile(const std::vector<SpeakerActivity::Span>& spans, double rate,
                                     std::int64_t first, std::int64_t length) {
    std::vector<FrameRange> ranges;
    for (const SpeakerActivity::Span& span : spans) {
        const auto from = frameAt(span.start, rate), to = frameAt(span.end, rate);
        if (!from || !to)
            continue;
        // For a file that begins at frame 1000 and has 500 frames, a span over frames 900 to 1200
        // becomes 0 to 200, and one over 1400 to 1600 becomes 400 to 500.
        const std::int64_t begin = std::max(*from, first), end = std::min(*to, first + length);
        if (end > begin)
            ranges.emplace_back(begin - first, end - first);
    }
    // Joining looks only at the last range, so it relies on this order: 0–200, 150–300 and 300–400
    // end up as 0–400.
    std::sort(ranges.begin(), ranges.end());
    std::vector<FrameRange> joined;
    for (const FrameRange& range : ranges) {
        if (!joined.empty() && range.first <= joined.back().second)
            joined.back().second = std::max(joined.back().second, range.second);
        else
            joined.push_back(range);
    }
    return joined;
}

void syncToDisk(const std::filesystem::path& path, int flags) {
    FileDescriptor fd(::open(path.c_str(), flags | O_CLOEXEC));
    if (fd.get() < 0)
        throw FileError::fromErrno(errno, path, "flush");
    // A folder on a file system that cannot flush folders answers EINVAL; its entries are then as durable
    // as that file system makes them.
    if (::fsync(fd.get()) != 0 && !((flags & O_DIRECTORY) && errno == EINVAL))
        throw FileError::fromErrno(errno, path, "flush");
}

// Streams `source` into `destination` through one buffer, zeroing the ranges; the copy keeps the source's
// sample format, rate and channels.
template <typename Sample>
void writeSilencedCopy(platform::AudioFileReader& source, const std::string& name,
                       const std::filesystem::path& destination, const std::vector<FrameRange>& ranges) {
    const platform::AudioStreamInfo& info = source.info();
    constexpr bool isInt16 = std::is_same_v<Sample, std::int16_t>;
    platform::PcmFileWriter copy(destination, platform::PcmFileWriter::Container::caf,
                                 isInt16 ? platform::PcmFileWriter::Sample::int16
                                         : platform::PcmFileWriter::Sample::float32,
                                 int(info.sampleRate), info.channels,
                                 {.privateToUser = true, .littleEndian = true});
    const auto channels = std::size_t(info.channels);
    std::vector<Sample> buffer(blockFrames * channels);
    std::int64_t read = 0;
    while (read < source.length()) {
        // Both calls are compiled for either sample type, which is why the casts are needed; only
        // the one matching `Sample` runs.
        const std::size_t got = isInt16 ? source.readInt16(reinterpret_cast<std::int16_t*>(buffer.data()), blockFrames)
                                        : source.readFloat(reinterpret_cast<float*>(buffer.data()), blockFrames);
        // A read that gives nothing before the full length ends the loop, and the length check
        // after it then throws, so a shortened copy never replaces the segment.
        if (got == 0)
            break;
        const std::int64_t end = read + std::int64_t(got);
        for (const FrameRange& range : ranges) {
            // Positions are relative to the block and scaled by the channel count, as samples are
            // interleaved. For the block of frames 65536 to 131072 and a range of 60000 to 70000,
            // the first 4464 frames of the buffer are zeroed.
            const std::int64_t from = std::max(range.first, read), to = std::min(range.second, end);
            if (to > from)
                std::fill(buffer.begin() + std::ptrdiff_t(std::size_t(from - read) * channels),
                          buffer.begin() + std::ptrdiff_t(std::size_t(to - read) * channels), Sample(0));
        }
        if constexpr (isInt16)
            copy.writeInt16(buffer.data(), got);
        else
            copy.writeFloat(buffer.data(), got);
        read = end;
    }
    if (read != source.length())
        throw platform::AudioFileError(platform::AudioFileError::Code::readFailed,
                                       "The file “" + name +
                                           "” couldn’t be opened because it isn’t in the correct format.");
    copy.close();
}

// Removes the work copy when silencing a file ends before the copy took the segment's place.
struct WorkCopy {
    std::filesystem::path path;
    bool placed = false;
    ~WorkCopy() {
        if (!placed) {
            // The overload with an error code does not throw on a failed removal, which matters
            // because this destructor also runs while another exception is unwinding.
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    }
};

} // namespace

bool coversLine(const Utterance& line, const std::vector<SpeakerActivity::Span>& muted) {
    if (muted.empty())
        return false;
    const double length = line.end - line.start;
    // A line without a positive length has no share to measure, so its start is tested instead,
    // with both ends of a span counting as inside.
    if (!(length > 0))
        return std::any_of(muted.begin(), muted.end(), [&](const SpeakerActivity::Span& span) {
            return span.start <= line.start && line.start <= span.end;
        });
    // The parts of the spans inside the line, joined where they overlap.
    std::vector<SpeakerActivity::Span> inside;
    for (const SpeakerActivity::Span& span : muted) {
        double from = std::max(span.start, line.start), to = std::min(span.end, line.end);
        if (to > from)
            inside.push_back({from, to});
    }
    std::sort(inside.begin(), inside.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    // `reached` is where counting has got to, so overlaps count once. For a line from 0 to 10,
    // spans 1–4 and 3–6 cover 3 + 2 = 5 seconds.
    double covered = 0, reached = line.start;
    for (const SpeakerActivity::Span& span : inside) {
        double from = std::max(span.start, reached);
        if (span.end > from) {
            covered += span.end - from;
            reached = span.end;
        }
    }
    // Exactly half is not enough: 5 of 10 seconds gives false, 5.5 gives true.
    return covered > length / 2;
}

double silence(const std::vector<SpeakerActivity::Span>& muted, const std::vector<std::filesystem::path>& files,
               double trackStart) {
    std::vector<SpeakerActivity::Span> spans;
    for (const SpeakerActivity::Span& span : muted) {
        if (!std::isfinite(span.start) || !std::isfinite(span.end))
            continue;
        // With a track start of 5, a span from 3 to 8 becomes 0 to 3; one that ends before the
        // track starts is dropped.
        const SpeakerActivity::Span moved{std::max(0.0, span.start - trackStart), span.end - trackStart};
        if (moved.start < moved.end)
            spans.push_back(moved);
    }
    if (spans.empty())
        return 0;

    double silenced = 0;
    // It adds up frames rather than seconds, so the files must be in track order and share one
    // sample rate.
    std::int64_t first = 0; // the track frame at which the file begins
    for (const std::filesystem::path& file : files) {
        // The copy lies beside its segment, which keeps the later rename within one folder.
        // Anything left at that path by an interrupted run is removed first.
        WorkCopy work{std::filesystem::path(file.string() + ".silencing")};
        std::error_code ignored;
        std::filesystem::remove_all(work.path, ignored);

        const std::unique_ptr<platform::AudioFileReader> source = platform::AudioFileReader::open(file);
        const platform::AudioStreamInfo& info = source->info();
        const std::int64_t length = source->length();
        const std::vector<FrameRange> ranges = rangesInFile(spans, info.sampleRate, first, length);
        // Advanced before any file is skipped, since untouched files still shift the position of
        // those that follow.
        first += length;
        // A file with no muted part is left as it is and never reaches the format check, whatever
        // its coding.
        if (ranges.empty())
            continue;
        // Segments are PCM; a file of another coding (a compacted track) is not rewritten into another one.
        if (info.formatID != "lpcm")
            throw platform::AudioFileError(platform::AudioFileError::Code::unsupported,
                                           "The file “" + file.filename().string() +
                                               "” isn’t a recording segment Corvanel can silence.");
        if (info.bitsPerSample == 16)
            writeSilencedCopy<std::int16_t>(*source, file.filename().string(), work.path, ranges);
        else
            writeSilencedCopy<float>(*source, file.filename().string(), work.path, ranges);
        // The copy's data must be on disk before the rename; otherwise a crash could leave the
        // segment's name on incomplete audio.
        syncToDisk(work.path, O_RDONLY);
        if (::rename(work.path.c_str(), file.c_str()) != 0)
            throw FileError::fromErrno(errno, file, "replace");
        work.placed = true;
        // Flushing the folder makes the rename itself durable. If this throws, the new segment is
        // already in place.
        syncToDisk(file.parent_path(), O_RDONLY | O_DIRECTORY);
        // Counted only once the file has been replaced, and only for frames that exist in it:
        // 24000 frames at 48000 add 0.5 seconds.
        for (const FrameRange& range : ranges)
            silenced += double(range.second - range.first) / info.sampleRate;
    }
    return silenced;
}

} // namespace corvanel::MutedMicrophone
