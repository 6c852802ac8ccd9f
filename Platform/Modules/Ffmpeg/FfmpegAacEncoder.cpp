/*
 * Encodes mono float samples to AAC in an MP4 file. Samples pass from `write` into a FIFO, from
 * there in encoder-sized frames through the codec, and the resulting packets go to the muxer. The
 * constructor builds the whole chain and writes the header; `close` drains the chain in the same
 * order, writes the trailer and syncs the file to disk. Without `close` the file lacks its
 * trailer, since the destructor only frees resources.
 */
#include "Platform/Modules/Ffmpeg/FfmpegAacEncoder.h"

#include "Platform/AudioFile/AudioFileError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace corvanel::platform {

// Everything starts null, so the destructor can clean up after a constructor that threw halfway.
struct FfmpegAacEncoder::Context {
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
        av_packet_free(&packet);
        av_frame_free(&frame);
        if (fifo)
            av_audio_fifo_free(fifo);
        avcodec_free_context(&codec);
        if (format) {
            // `avformat_free_context` does not close the output, so that comes first. After a
            // successful `close` the pointer is already null and this step is skipped.
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

namespace {

std::string ffmpegReason(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& reason,
                       AudioFileError::Code code = AudioFileError::Code::writeFailed) {
    throw AudioFileError(code,
                         "The file “" + path.filename().string() + "” couldn’t be saved. (" + reason + ")");
}

// Sends `frame` (null to flush) and writes every packet the encoder has ready.
void encode(FfmpegAacEncoder::Context& c, AVFrame* frame, const std::filesystem::path& path) {
    // The encoder buffers, so one frame in may give no packet or several out. The loop below
    // empties it each time, which leaves it ready to take the next frame.
    int sent = avcodec_send_frame(c.codec, frame);
    if (sent < 0)
        fail(path, ffmpegReason(sent));
    while (true) {
        int received = avcodec_receive_packet(c.codec, c.packet);
        // EAGAIN means the encoder wants more input, and EOF that a flush has delivered its last
        // packet. Both are normal ends.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return;
        if (received < 0)
            fail(path, ffmpegReason(received));
        // The encoder stamps packets in its own time base, while the muxer may have chosen another
        // for the stream when it wrote the header.
        av_packet_rescale_ts(c.packet, c.codec->time_base, c.stream->time_base);
        c.packet->stream_index = c.stream->index;
        int written = av_interleaved_write_frame(c.format, c.packet); // takes the packet's data
        if (written < 0)
            fail(path, ffmpegReason(written));
    }
}

// Moves `count` samples from the FIFO through the encoder as one frame.
void encodeFromFifo(FfmpegAacEncoder::Context& c, int count, const std::filesystem::path& path) {
    // Drops the previous buffer, which the encoder may still hold a reference to, so that
    // `av_frame_get_buffer` allocates a new one rather than this code overwriting samples in use.
    // This also resets the fields, hence they are filled in again for each frame.
    av_frame_unref(c.frame);
    c.frame->nb_samples = count;
    c.frame->format = c.codec->sample_fmt;
    c.frame->sample_rate = c.codec->sample_rate;
    if (av_channel_layout_copy(&c.frame->ch_layout, &c.codec->ch_layout) < 0 ||
        av_frame_get_buffer(c.frame, 0) < 0)
        fail(path, "out of memory");
    if (av_audio_fifo_read(c.fifo, reinterpret_cast<void**>(c.frame->data), count) != count)
        fail(path, "the sample queue ran dry");
    // The codec's time base is one sample, so the running count of samples is the time stamp:
    // frames of 1024 get 0, 1024, 2048 and so on.
    c.frame->pts = c.samplesSent;
    c.samplesSent += count;
    encode(c, c.frame, path);
}

} // namespace

// The order matters: codec flags are set before the codec is opened, the stream parameters and
// FIFO size come from the opened codec, and the header needs both the stream and the open output.
FfmpegAacEncoder::FfmpegAacEncoder(const std::filesystem::path& path, int sampleRate, int bitRate)
    : context_(std::make_unique<Context>()), path_(path) {
    Context& c = *context_;
    const AVCodec* encoder = avcodec_find_encoder_by_name("aac");
    if (!encoder)
        fail(path, "no AAC encoder", AudioFileError::Code::unsupported);

    // Made here first, so that the file is the user's alone and not a link planted in its place.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(path, std::generic_category().message(errno));
    ::close(fd);

    if (avformat_alloc_output_context2(&c.format, nullptr, "mp4", path.c_str()) < 0 || !c.format)
        fail(path, "no MP4 writer", AudioFileError::Code::unsupported);
    c.codec = avcodec_alloc_context3(encoder);
    c.frame = av_frame_alloc();
    c.packet = av_packet_alloc();
    if (!c.codec || !c.frame || !c.packet)
        fail(path, "out of memory");
    c.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c.codec->sample_rate = sampleRate;
    av_channel_layout_default(&c.codec->ch_layout, 1);
    c.codec->bit_rate = bitRate;
    c.codec->time_base = AVRational{1, sampleRate};
    // MP4 keeps the codec's setup data once in the header instead of in each packet, and the
    // encoder has to know that before it is opened.
    if (c.format->oformat->flags & AVFMT_GLOBALHEADER)
        c.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int opened = avcodec_open2(c.codec, encoder, nullptr); opened < 0)
        fail(path, ffmpegReason(opened), AudioFileError::Code::unsupported);

    c.stream = avformat_new_stream(c.format, nullptr);
    if (!c.stream)
        fail(path, "out of memory");
    c.stream->time_base = AVRational{1, sampleRate};
    // Carries the encoder's priming delay (initial padding) to the muxer, which writes it as the edit list.
    if (avcodec_parameters_from_context(c.stream->codecpar, c.codec) < 0)
        fail(path, "out of memory");
    c.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 1, c.codec->frame_size);
    if (!c.fifo)
        fail(path, "out of memory");
    if (int opened = avio_open(&c.format->pb, path.c_str(), AVIO_FLAG_WRITE); opened < 0)
        fail(path, ffmpegReason(opened));
    // The edit list counts in the movie's time scale: at the sample rate it ends the file on its last
    // written sample instead of the nearest millisecond.
    AVDictionary* options = nullptr;
    // `avformat_write_header` takes the options it recognises and leaves the others in the
    // dictionary, so it is freed whether or not the call succeeded.
    av_dict_set_int(&options, "movie_timescale", sampleRate, 0);
    const int header = avformat_write_header(c.format, &options);
    av_dict_free(&options);
    if (header < 0)
        fail(path, ffmpegReason(header));
    c.headerWritten = true;
}

FfmpegAacEncoder::~FfmpegAacEncoder() = default;

// Returns with less than one frame left in the FIFO. With a frame size of 1024, a first write of
// 40000 samples goes in as pieces of 16384, 16384 and 7232, encodes 39 frames and leaves 64
// samples for the next call.
void FfmpegAacEncoder::write(const float* samples, std::size_t count) {
    Context& c = *context_;
    if (c.closed)
        fail(path_, "the file is already closed");
    const int frameSize = c.codec->frame_size;
    while (count > 0) {
        // In pieces, so that the FIFO never holds more than a frame and a piece.
        const int piece = int(std::min<std::size_t>(count, std::size_t(frameSize) * 16));
        void* planes[1] = {const_cast<float*>(samples)};
        if (av_audio_fifo_write(c.fifo, planes, piece) != piece)
            fail(path_, "out of memory");
        samples += piece;
        count -= std::size_t(piece);
        while (av_audio_fifo_size(c.fifo) >= frameSize)
            encodeFromFifo(c, frameSize, path_);
    }
}

void FfmpegAacEncoder::close() {
    Context& c = *context_;
    if (c.closed)
        fail(path_, "the file is already closed");
    // Set before the work, so a `close` that fails halfway can't be repeated and flush the encoder
    // twice.
    c.closed = true;
    if (int rest = av_audio_fifo_size(c.fifo); rest > 0)
        encodeFromFifo(c, rest, path_);
    // Has to follow the last samples, because the encoder accepts no frame after a flush, and
    // precede the trailer, which indexes all the packets.
    encode(c, nullptr, path_);
    if (int trailer = av_write_trailer(c.format); trailer < 0)
        fail(path_, ffmpegReason(trailer));
    // Buffered bytes are written out here, so a full disk may show only now.
    if (int closed = avio_closep(&c.format->pb); closed < 0)
        fail(path_, ffmpegReason(closed));
    // The output layer doesn't expose its descriptor, so the file is opened again just to sync it;
    // `fsync` covers the file's data whichever descriptor wrote it.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        fail(path_, std::generic_category().message(errno));
    const int synced = ::fsync(fd);
    // Saved at once, because `::close` may overwrite `errno`.
    const int error = errno;
    ::close(fd);
    if (synced != 0)
        fail(path_, std::generic_category().message(error));
}

} // namespace corvanel::platform
