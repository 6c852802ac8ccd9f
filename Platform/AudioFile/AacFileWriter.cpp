#include "Platform/AudioFile/AacFileWriter.h"

#include "Platform/AudioFile/AudioFileError.h"

#include "Platform/AudioFile/FfmpegLibrary.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace corvanel::platform {

namespace {

const FfmpegLibrary& ffmpeg() { return FfmpegLibrary::shared(); }

} // namespace

struct AacFileWriter::Context {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::int64_t samplesSent = 0;
    bool headerWritten = false;
    bool closed = false;

    ~Context() {
        ffmpeg().av_packet_free(&packet);
        ffmpeg().av_frame_free(&frame);
        if (fifo)
            ffmpeg().av_audio_fifo_free(fifo);
        ffmpeg().avcodec_free_context(&codec);
        if (format) {
            if (format->pb)
                ffmpeg().avio_closep(&format->pb);
            ffmpeg().avformat_free_context(format);
        }
    }
};

namespace {

std::string ffmpegReason(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    ffmpeg().av_strerror(error, text, sizeof text);
    return text;
}

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& reason,
                       AudioFileError::Code code = AudioFileError::Code::writeFailed) {
    throw AudioFileError(code, "The file “" + path.filename().string() + "” couldn’t be saved. (" + reason + ")");
}

// Sends `frame` (null to flush) and writes every packet the encoder has ready.
void encode(AacFileWriter::Context& c, AVFrame* frame, const std::filesystem::path& path) {
    int sent = ffmpeg().avcodec_send_frame(c.codec, frame);
    if (sent < 0)
        fail(path, ffmpegReason(sent));
    while (true) {
        int received = ffmpeg().avcodec_receive_packet(c.codec, c.packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return;
        if (received < 0)
            fail(path, ffmpegReason(received));
        ffmpeg().av_packet_rescale_ts(c.packet, c.codec->time_base, c.stream->time_base);
        c.packet->stream_index = c.stream->index;
        int written = ffmpeg().av_interleaved_write_frame(c.format, c.packet); // takes the packet's data
        if (written < 0)
            fail(path, ffmpegReason(written));
    }
}

// Moves `count` samples from the FIFO through the encoder as one frame.
void encodeFromFifo(AacFileWriter::Context& c, int count, const std::filesystem::path& path) {
    ffmpeg().av_frame_unref(c.frame);
    c.frame->nb_samples = count;
    c.frame->format = c.codec->sample_fmt;
    c.frame->sample_rate = c.codec->sample_rate;
    if (ffmpeg().av_channel_layout_copy(&c.frame->ch_layout, &c.codec->ch_layout) < 0 || ffmpeg().av_frame_get_buffer(c.frame, 0) < 0)
        fail(path, "out of memory");
    if (ffmpeg().av_audio_fifo_read(c.fifo, reinterpret_cast<void**>(c.frame->data), count) != count)
        fail(path, "the sample queue ran dry");
    c.frame->pts = c.samplesSent;
    c.samplesSent += count;
    encode(c, c.frame, path);
}

} // namespace

AacFileWriter::AacFileWriter(const std::filesystem::path& path, int sampleRate, int bitRate)
    // The libraries are opened before there is a context whose end would need them.
    : context_((FfmpegLibrary::shared(), std::make_unique<Context>())), path_(path) {
    ffmpeg().av_log_set_level(AV_LOG_QUIET);
    Context& c = *context_;
    const AVCodec* encoder = ffmpeg().avcodec_find_encoder_by_name("aac");
    if (!encoder)
        fail(path, "no AAC encoder", AudioFileError::Code::unsupported);

    // Made here first, so that the file is the user's alone and not a link planted in its place.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(path, std::generic_category().message(errno));
    ::close(fd);

    if (ffmpeg().avformat_alloc_output_context2(&c.format, nullptr, "mp4", path.c_str()) < 0 || !c.format)
        fail(path, "no MP4 writer", AudioFileError::Code::unsupported);
    c.codec = ffmpeg().avcodec_alloc_context3(encoder);
    c.frame = ffmpeg().av_frame_alloc();
    c.packet = ffmpeg().av_packet_alloc();
    if (!c.codec || !c.frame || !c.packet)
        fail(path, "out of memory");
    c.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c.codec->sample_rate = sampleRate;
    ffmpeg().av_channel_layout_default(&c.codec->ch_layout, 1);
    c.codec->bit_rate = bitRate;
    c.codec->time_base = AVRational{1, sampleRate};
    if (c.format->oformat->flags & AVFMT_GLOBALHEADER)
        c.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int opened = ffmpeg().avcodec_open2(c.codec, encoder, nullptr); opened < 0)
        fail(path, ffmpegReason(opened), AudioFileError::Code::unsupported);

    c.stream = ffmpeg().avformat_new_stream(c.format, nullptr);
    if (!c.stream)
        fail(path, "out of memory");
    c.stream->time_base = AVRational{1, sampleRate};
    // Carries the encoder's priming delay (initial padding) to the muxer, which writes it as the edit list.
    if (ffmpeg().avcodec_parameters_from_context(c.stream->codecpar, c.codec) < 0)
        fail(path, "out of memory");
    c.fifo = ffmpeg().av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 1, c.codec->frame_size);
    if (!c.fifo)
        fail(path, "out of memory");
    if (int opened = ffmpeg().avio_open(&c.format->pb, path.c_str(), AVIO_FLAG_WRITE); opened < 0)
        fail(path, ffmpegReason(opened));
    // The edit list counts in the movie's time scale: at the sample rate it ends the file on its last
    // written sample instead of the nearest millisecond.
    AVDictionary* options = nullptr;
    ffmpeg().av_dict_set_int(&options, "movie_timescale", sampleRate, 0);
    const int header = ffmpeg().avformat_write_header(c.format, &options);
    ffmpeg().av_dict_free(&options);
    if (header < 0)
        fail(path, ffmpegReason(header));
    c.headerWritten = true;
}

AacFileWriter::~AacFileWriter() = default;

void AacFileWriter::write(const float* samples, std::size_t count) {
    Context& c = *context_;
    if (c.closed)
        fail(path_, "the file is already closed");
    const int frameSize = c.codec->frame_size;
    while (count > 0) {
        // In pieces, so that the FIFO never holds more than a frame and a piece.
        const int piece = int(std::min<std::size_t>(count, std::size_t(frameSize) * 16));
        void* planes[1] = {const_cast<float*>(samples)};
        if (ffmpeg().av_audio_fifo_write(c.fifo, planes, piece) != piece)
            fail(path_, "out of memory");
        samples += piece;
        count -= std::size_t(piece);
        while (ffmpeg().av_audio_fifo_size(c.fifo) >= frameSize)
            encodeFromFifo(c, frameSize, path_);
    }
}

void AacFileWriter::close() {
    Context& c = *context_;
    if (c.closed)
        fail(path_, "the file is already closed");
    c.closed = true;
    if (int rest = ffmpeg().av_audio_fifo_size(c.fifo); rest > 0)
        encodeFromFifo(c, rest, path_);
    encode(c, nullptr, path_);
    if (int trailer = ffmpeg().av_write_trailer(c.format); trailer < 0)
        fail(path_, ffmpegReason(trailer));
    if (int closed = ffmpeg().avio_closep(&c.format->pb); closed < 0)
        fail(path_, ffmpegReason(closed));
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        fail(path_, std::generic_category().message(errno));
    const int synced = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (synced != 0)
        fail(path_, std::generic_category().message(error));
}

} // namespace corvanel::platform
