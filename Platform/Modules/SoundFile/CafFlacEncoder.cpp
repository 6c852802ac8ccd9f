#include "Platform/AudioFile/AudioFileError.h"
#include "Platform/AudioFile/CafFormat.h"
#include "Platform/Modules/SoundFile/SoundFileWriters.h"

#include <FLAC/stream_encoder.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace corvanel::platform {
namespace {

constexpr std::size_t flushThreshold = 1 << 20;

// Where each piece of the header lies, so `finish` can fill in what is known only at the end.
constexpr std::size_t cookieOffset =
    caf::fileHeaderSize + caf::chunkHeaderSize + caf::descSize + caf::chunkHeaderSize;
constexpr std::size_t dataChunkOffset = cookieOffset + caf::flacCookieSize;

void appendChunkHeader(std::vector<std::uint8_t>& out, const char (&type)[5], std::int64_t size) {
    out.insert(out.end(), type, type + 4);
    caf::appendBigEndian(out, static_cast<std::uint64_t>(size), 8);
}

// CafFlacWriter's work: the CAF chunks around libFLAC's frames.
class CafFlacEncoder final : public CafFlacWriter::Engine {
public:
    static constexpr std::uint32_t framesPerPacket = CafFlacWriter::framesPerPacket;
    static constexpr std::uint32_t formatFlags = CafFlacWriter::formatFlags;

    CafFlacEncoder(const std::filesystem::path& path, std::uint32_t sampleRate);
    ~CafFlacEncoder() override;
    CafFlacEncoder(const CafFlacEncoder&) = delete;
    CafFlacEncoder& operator=(const CafFlacEncoder&) = delete;

    void write(const std::int16_t* samples, std::size_t count) override;
    void finish() override;
    std::int64_t framesWritten() const noexcept override { return framesWritten_; }

    struct State; // the encoder's callbacks reach the writer's state through this

private:
    std::unique_ptr<State> state_;
    std::int64_t framesWritten_ = 0;
    std::vector<std::int32_t> wide_;
};

struct CafFlacEncoder::State {
    std::filesystem::path path;
    int fd = -1;
    FLAC__StreamEncoder* encoder = nullptr;
    std::vector<std::uint8_t> pending; // bytes not yet written to the file
    std::int64_t fileOffset = 0;       // where `pending` begins in the file
    std::vector<std::uint8_t> packetSizes;
    std::int64_t packets = 0;
    std::int64_t dataBytes = 0;
    caf::FlacStreamInfo streamInfo;
    bool haveStreamInfo = false;
    int writeErrno = 0;

    [[noreturn]] void fail(int errorNumber) const {
        std::string name = path.filename().string();
        if (errorNumber == ENOSPC || errorNumber == EDQUOT)
            throw AudioFileError(AudioFileError::Code::writeFailed,
                                 "The file “" + name +
                                     "” couldn’t be saved because there isn’t enough space.");
        throw AudioFileError(AudioFileError::Code::writeFailed, "The file “" + name +
                                                                    "” couldn’t be saved. (" +
                                                                    std::strerror(errorNumber) + ")");
    }

    void flush() {
        std::size_t done = 0;
        while (done < pending.size()) {
            ssize_t n = ::pwrite(fd, pending.data() + done, pending.size() - done,
                                 fileOffset + static_cast<off_t>(done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                writeErrno = errno;
                fail(writeErrno);
            }
            done += static_cast<std::size_t>(n);
        }
        fileOffset += static_cast<std::int64_t>(pending.size());
        pending.clear();
    }

    void writeAt(std::int64_t offset, const std::vector<std::uint8_t>& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n =
                ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                fail(errno);
            }
            done += static_cast<std::size_t>(n);
        }
    }
};

namespace {

FLAC__StreamEncoderWriteStatus writeFrame(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                          uint32_t samples, uint32_t, void* client) {
    auto* state = static_cast<CafFlacEncoder::State*>(client);
    // The "fLaC" marker and metadata blocks come with no samples; the cookie carries the stream info
    // instead, so only the frames go into the data chunk, one packet each.
    if (samples == 0)
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    state->pending.insert(state->pending.end(), buffer, buffer + bytes);
    caf::appendVariableLength(state->packetSizes, bytes);
    ++state->packets;
    state->dataBytes += static_cast<std::int64_t>(bytes);
    if (state->pending.size() >= flushThreshold) {
        try {
            state->flush();
        } catch (const AudioFileError&) {
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

void finalMetadata(const FLAC__StreamEncoder*, const FLAC__StreamMetadata* metadata, void* client) {
    auto* state = static_cast<CafFlacEncoder::State*>(client);
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;
    const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
    state->streamInfo = caf::FlacStreamInfo{info.min_blocksize,   info.max_blocksize, info.min_framesize,
                                            info.max_framesize,   info.sample_rate,   info.channels,
                                            info.bits_per_sample, info.total_samples, {}};
    std::memcpy(state->streamInfo.md5.data(), info.md5sum, 16);
    state->haveStreamInfo = true;
}

} // namespace

CafFlacEncoder::CafFlacEncoder(const std::filesystem::path& path, std::uint32_t sampleRate)
    : state_(std::make_unique<State>()) {
    state_->path = path;
    if (sampleRate == 0 || sampleRate > FLAC__MAX_SAMPLE_RATE)
        throw AudioFileError(AudioFileError::Code::unsupported,
                             "FLAC cannot hold audio at " + std::to_string(sampleRate) + " Hz.");
    state_->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (state_->fd < 0)
        state_->fail(errno);

    state_->encoder = FLAC__stream_encoder_new();
    if (!state_->encoder)
        throw AudioFileError(AudioFileError::Code::unsupported, "The FLAC encoder could not be created.");
    FLAC__StreamEncoder* encoder = state_->encoder;
    FLAC__stream_encoder_set_channels(encoder, 1);
    FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
    FLAC__stream_encoder_set_sample_rate(encoder, sampleRate);
    FLAC__stream_encoder_set_compression_level(encoder, 5);
    FLAC__stream_encoder_set_blocksize(encoder, framesPerPacket);
    if (FLAC__stream_encoder_init_stream(encoder, writeFrame, nullptr, nullptr, finalMetadata,
                                         state_.get()) != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        throw AudioFileError(AudioFileError::Code::unsupported, "The FLAC encoder could not be created.");

    // Header, stream description and a cookie of the final size; the data chunk's size stays -1 (to the
    // end of the file) until `finish` writes the packet table after it.
    std::vector<std::uint8_t>& out = state_->pending;
    out.insert(out.end(), {'c', 'a', 'f', 'f'});
    caf::appendBigEndian(out, 1, 2);
    caf::appendBigEndian(out, 0, 2);
    caf::Description description{
        static_cast<double>(sampleRate), {'f', 'l', 'a', 'c'}, formatFlags, 0, framesPerPacket, 1, 0};
    appendChunkHeader(out, "desc", caf::descSize);
    auto desc = caf::encodeDescription(description);
    out.insert(out.end(), desc.begin(), desc.end());
    appendChunkHeader(out, "kuki", caf::flacCookieSize);
    out.resize(out.size() + caf::flacCookieSize, 0);
    appendChunkHeader(out, "data", -1);
    caf::appendBigEndian(out, 0, 4); // edit count
}

CafFlacEncoder::~CafFlacEncoder() {
    if (state_->encoder)
        FLAC__stream_encoder_delete(state_->encoder);
    if (state_->fd >= 0)
        ::close(state_->fd);
}

void CafFlacEncoder::write(const std::int16_t* samples, std::size_t count) {
    if (count == 0)
        return;
    wide_.assign(samples, samples + count);
    if (!FLAC__stream_encoder_process_interleaved(state_->encoder, wide_.data(),
                                                  static_cast<uint32_t>(count))) {
        if (state_->writeErrno)
            state_->fail(state_->writeErrno);
        throw AudioFileError(AudioFileError::Code::writeFailed,
                             std::string("The FLAC encoder failed: ") +
                                 FLAC__stream_encoder_get_resolved_state_string(state_->encoder));
    }
    framesWritten_ += static_cast<std::int64_t>(count);
}

void CafFlacEncoder::finish() {
    State& state = *state_;
    if (!FLAC__stream_encoder_finish(state.encoder) || !state.haveStreamInfo) {
        if (state.writeErrno)
            state.fail(state.writeErrno);
        throw AudioFileError(AudioFileError::Code::writeFailed,
                             "The FLAC encoder failed to finish the track.");
    }

    std::vector<std::uint8_t> table;
    appendChunkHeader(table, "pakt",
                      static_cast<std::int64_t>(caf::packetTableHeaderSize + state.packetSizes.size()));
    caf::appendBigEndian(table, static_cast<std::uint64_t>(state.packets), 8);
    caf::appendBigEndian(table, static_cast<std::uint64_t>(framesWritten_), 8);
    caf::appendBigEndian(table, 0, 4); // priming frames
    std::int64_t remainder = state.packets * framesPerPacket - framesWritten_;
    caf::appendBigEndian(table, static_cast<std::uint64_t>(remainder), 4);
    state.pending.insert(state.pending.end(), table.begin(), table.end());
    state.pending.insert(state.pending.end(), state.packetSizes.begin(), state.packetSizes.end());
    state.flush();

    state.streamInfo.totalSamples = static_cast<std::uint64_t>(framesWritten_);
    state.writeAt(cookieOffset, caf::flacCookie(state.streamInfo));
    std::vector<std::uint8_t> dataSize;
    caf::appendBigEndian(dataSize, static_cast<std::uint64_t>(caf::dataPrefixSize + state.dataBytes), 8);
    state.writeAt(dataChunkOffset + 4, dataSize);

    int fd = state.fd;
    state.fd = -1;
    if (::close(fd) != 0)
        state.fail(errno);
}

} // namespace

std::unique_ptr<CafFlacWriter::Engine> makeCafFlacEncoder(const std::filesystem::path& path,
                                                          std::uint32_t sampleRate) {
    return std::make_unique<CafFlacEncoder>(path, sampleRate);
}

} // namespace corvanel::platform
