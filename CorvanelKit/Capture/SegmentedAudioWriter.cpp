/*
 * Cuts one stream of float buffers into numbered mono files. The constructor turns the segment
 * length into whole frames and makes the folder; each write then checks its buffer, opens a new
 * segment when the current one is full, converts the first channel to 16-bit and appends it.
 * Finishing closes the file but keeps the list, the totals and the numbering, so later writes
 * extend the same track.
 */
#include "CorvanelKit/Capture/SegmentedAudioWriter.h"

#include "CorvanelCore/Speakers/PCM16.h"
#include "Platform/AudioFile/PcmFileWriter.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <sys/stat.h>

namespace corvanel {
namespace {

class CafSegment final : public SegmentedAudioWriter::SegmentFile {
public:
    CafSegment(const std::filesystem::path& path, int sampleRate)
        : writer_(path, platform::PcmFileWriter::Container::caf, platform::PcmFileWriter::Sample::int16, sampleRate, 1,
                  {.privateToUser = true, .headerAfterEveryWrite = true, .littleEndian = true}) {}
    ~CafSegment() override {
        try {
            writer_.close();
        } catch (...) {
            // Everything written is already in the file and its header; a failed close loses nothing more.
        }
    }
    void write(const std::int16_t* samples, std::size_t count) override { writer_.writeInt16(samples, count); }

private:
    platform::PcmFileWriter writer_;
};

bool storableRate(double rate) {
    // The file's header carries the rate as an integer number of frames a second.
    return std::isfinite(rate) && rate >= 1 && rate <= std::numeric_limits<int>::max() && rate == std::floor(rate);
}

// Called from the constructor's initialiser list, so a bad format or length throws before the
// folder is made. 60 s at 44100 Hz gives 2646000 frames; a fraction of a frame is dropped, and the
// upper bound keeps the cast within 64 bits. A length of 0 passes and makes every write start a
// new segment.
std::int64_t segmentFrames(const platform::AudioFormat& format, double segmentDuration) {
    if (!format.isUsableFloat() || !storableRate(format.sampleRate))
        throw SegmentedAudioWriter::WriterError::unsupportedFormat();
    const double frames = segmentDuration * format.sampleRate;
    if (!std::isfinite(frames) || frames < 0 || frames > 9e18)
        throw std::invalid_argument("a segment length must be a finite number of frames");
    return static_cast<std::int64_t>(frames);
}

} // namespace

std::unique_ptr<SegmentedAudioWriter::SegmentFile> SegmentedAudioWriter::openCafSegment(const std::filesystem::path& path,
                                                                                        int sampleRate) {
    return std::make_unique<CafSegment>(path, sampleRate);
}

std::string SegmentedAudioWriter::segmentName(std::int64_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "%04lld.caf", static_cast<long long>(index));
    return name;
}

SegmentedAudioWriter::SegmentedAudioWriter(std::filesystem::path directory, const platform::AudioFormat& format,
                                           double segmentDuration, SegmentFileOpener opener)
    : directory_(std::move(directory)), sampleRate_(format.sampleRate),
      framesPerSegment_(segmentFrames(format, segmentDuration)), opener_(std::move(opener)) {
    std::filesystem::create_directories(directory_);
    // A recording's folders are the user's own: they hold conversations.
    ::chmod(directory_.c_str(), 0700);
}

SegmentedAudioWriter::~SegmentedAudioWriter() = default;

void SegmentedAudioWriter::write(const platform::PcmBuffer& buffer) {
    std::lock_guard lock(mutex_);
    // Checked before a segment is opened, so a refused buffer uses up no number and leaves no
    // file.
    if (!buffer.format().isUsableFloat() || buffer.format().sampleRate != sampleRate_ ||
        (buffer.frameLength() > 0 && !buffer.channelData(0)))
        throw WriterError::unsupportedFormat();
    // The limit is tested before the write only. With 100 frames a segment and buffers of 60, the
    // second buffer takes the first file to 120 and the third opens the next file.
    if (!currentFile_ || framesInCurrentSegment_ >= framesPerSegment_)
        startNextSegment();
    const std::uint32_t frames = buffer.frameLength();
    samples_.resize(frames);
    PCM16::quantize(buffer.channelData(0), buffer.samplesPerFrameInBlock(), frames, samples_.data());
    if (frames > 0)
        currentFile_->write(samples_.data(), frames);
    framesInCurrentSegment_ += frames;
    totalFrames_ += frames;
}

SegmentedAudioWriter::TrackSummary SegmentedAudioWriter::finish() {
    std::lock_guard lock(mutex_);
    currentFile_.reset();
    return {segmentURLs_, totalFrames_, sampleRate_};
}

void SegmentedAudioWriter::startNextSegment() {
    // The full file is closed first. If the opener then throws, no file is current, so the next
    // write tries again under the following number, and the failed path never enters the track's
    // list.
    currentFile_.reset();
    const std::filesystem::path url = directory_ / segmentName(currentIndex_);
    // The number is used up even when the file cannot be made, so a failed segment leaves a gap rather
    // than a second file of the same name.
    ++currentIndex_;
    framesInCurrentSegment_ = 0;
    currentFile_ = opener_(url, static_cast<int>(sampleRate_));
    segmentURLs_.push_back(url);
}

} // namespace corvanel
