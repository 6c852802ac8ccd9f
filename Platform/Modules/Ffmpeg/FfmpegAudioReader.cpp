/*
 * Decodes the best audio stream of a media file to interleaved float samples and gives them out by
 * frame position, a frame being one sample per channel. `open` sets up demuxer and decoder and
 * settles the length; `decodeNext` then refills a one-frame buffer that `readFloat` copies from.
 * `position_` and `decodedIndex_` together tell where the next read starts, so both seek routines
 * have to reset them along with the decoder.
 */
#include "Platform/Modules/Ffmpeg/FfmpegAudioReader.h"

#include "Platform/AudioFile/AudioFileError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace corvanel::platform {

struct FfmpegAudioReader::Context {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    bool flushed = false; // the decoder was told the input ended
    bool finished = false;

    ~Context() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

namespace {

// Planar formats keep a plane per channel, packed ones interleave them: in stereo, index 3 of
// channel 1 is element 3 of plane 1, or element 3 * 2 + 1 = 7 of the only plane.
float sampleAt(const AVFrame* frame, int channel, int index) {
    auto format = static_cast<AVSampleFormat>(frame->format);
    int channels = frame->ch_layout.nb_channels;
    bool planar = av_sample_fmt_is_planar(format);
    const std::uint8_t* base = planar ? frame->extended_data[channel] : frame->extended_data[0];
    std::size_t at = planar ? static_cast<std::size_t>(index)
                            : static_cast<std::size_t>(index) * static_cast<std::size_t>(channels) +
                                  static_cast<std::size_t>(channel);
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
        // Unsigned bytes have their silence at 128: 0 becomes -1, 128 becomes 0 and 255 about
        // 0.992.
        return (static_cast<float>(base[at]) - 128.0f) / 128.0f;
    case AV_SAMPLE_FMT_S16:
        return static_cast<float>(reinterpret_cast<const std::int16_t*>(base)[at]) / 32768.0f;
    case AV_SAMPLE_FMT_S32:
        // The division runs in double, as a float can't hold every 32-bit value exactly; rounding
        // happens once, at the end.
        return static_cast<float>(reinterpret_cast<const std::int32_t*>(base)[at] / 2147483648.0);
    case AV_SAMPLE_FMT_S64:
        return static_cast<float>(static_cast<double>(reinterpret_cast<const std::int64_t*>(base)[at]) /
                                  9223372036854775808.0);
    case AV_SAMPLE_FMT_FLT:
        return reinterpret_cast<const float*>(base)[at];
    case AV_SAMPLE_FMT_DBL:
        return static_cast<float>(reinterpret_cast<const double*>(base)[at]);
    // A sample format not listed reads as silence.
    default:
        return 0;
    }
}

} // namespace

// Returns null when the file can't be opened or has no audio stream that can be decoded.
// `containerOpened` tells the two apart: it is true once the container and its streams were read,
// even if null follows. The counting pass at the end can also throw, through `decodeNext` or
// `seek`.
std::unique_ptr<FfmpegAudioReader> FfmpegAudioReader::open(const std::filesystem::path& path, bool* containerOpened) {
    auto context = std::make_unique<Context>();
    if (containerOpened)
        *containerOpened = false;
    if (avformat_open_input(&context->format, path.c_str(), nullptr, nullptr) < 0)
        return nullptr;
    if (avformat_find_stream_info(context->format, nullptr) < 0)
        return nullptr;
    if (containerOpened)
        *containerOpened = true;
    const AVCodec* decoder = nullptr;
    context->stream = av_find_best_stream(context->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (context->stream < 0 || !decoder)
        return nullptr;
    AVStream* stream = context->format->streams[context->stream];
    context->codec = avcodec_alloc_context3(decoder);
    if (!context->codec || avcodec_parameters_to_context(context->codec, stream->codecpar) < 0)
        return nullptr;
    // So that the decoded frames carry time stamps in the stream's time base, the priming samples it
    // drops included.
    context->codec->pkt_timebase = stream->time_base;
    if (avcodec_open2(context->codec, decoder, nullptr) < 0)
        return nullptr;
    context->packet = av_packet_alloc();
    context->frame = av_frame_alloc();
    if (!context->packet || !context->frame)
        return nullptr;

    int rate = context->codec->sample_rate;
    int channels = context->codec->ch_layout.nb_channels;
    if (rate <= 0 || channels <= 0)
        return nullptr;
    // The stream's own duration is preferred. The container's counts in microseconds: 2500000 at
    // 48000 Hz gives 120000 frames.
    std::int64_t frames = 0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        frames = av_rescale_q(stream->duration, stream->time_base, AVRational{1, rate});
    else if (context->format->duration != AV_NOPTS_VALUE && context->format->duration > 0)
        frames = av_rescale(context->format->duration, rate, AV_TIME_BASE);

    // Only the ownership of the context moves; `stream` points into the format context, which
    // stays where it is, and remains valid below.
    std::unique_ptr<FfmpegAudioReader> reader(new FfmpegAudioReader(std::move(context)));
    reader->path_ = path;
    // The fifth byte stays zero and ends the string. A tag holds its first character in the lowest
    // byte, so 0x63616C61 reads "alac".
    char id[5] = {};
    std::uint32_t tag = stream->codecpar->codec_tag;
    if (stream->codecpar->codec_id == AV_CODEC_ID_AAC)
        std::memcpy(id, "aac ", 4);
    else if (stream->codecpar->codec_id == AV_CODEC_ID_FLAC)
        std::memcpy(id, "flac", 4);
    else if (tag != 0)
        for (int i = 0; i < 4; ++i)
            id[i] = static_cast<char>((tag >> (8 * i)) & 0xFF);
    reader->info_ = AudioStreamInfo{id[0] ? std::string(id) : std::string(decoder->name),
                                    static_cast<double>(rate), channels, 0};
    reader->length_ = std::max<std::int64_t>(frames, 0);
    // A length guessed from the bit rate, or none at all, is no count of the frames: the file is decoded
    // once to count them, so the reader gives exactly the frames its length says.
    if (frames <= 0 || reader->context_->format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) {
        // `readFloat` stops at `length_`, so the limit is lifted while counting. `info_` must be
        // set by now, as the channel count comes from it.
        reader->length_ = std::numeric_limits<std::int64_t>::max();
        std::vector<float> block(4096 * static_cast<std::size_t>(channels));
        std::int64_t counted = 0;
        while (std::size_t n = reader->readFloat(block.data(), 4096))
            counted += static_cast<std::int64_t>(n);
        // Set before the seek, which clamps its target to the length and puts the reader back at
        // the first frame.
        reader->length_ = counted;
        reader->seek(0);
    }
    return reader;
}

FfmpegAudioReader::FfmpegAudioReader(std::unique_ptr<Context> context) : context_(std::move(context)) {}

FfmpegAudioReader::~FfmpegAudioReader() = default;

// Replaces the buffer with the next non-empty decoded frame and returns true, or returns false at
// the end of the stream with the buffer empty. It asks the decoder for output first and feeds it
// one packet only when it answers EAGAIN, so no frame it holds is passed over.
bool FfmpegAudioReader::decodeNext() {
    Context& c = *context_;
    decoded_.clear();
    decodedIndex_ = 0;
    while (!c.finished) {
        int received = avcodec_receive_frame(c.codec, c.frame);
        if (received == 0) {
            int channels = c.frame->ch_layout.nb_channels;
            int count = c.frame->nb_samples;
            const std::int64_t stamp = c.frame->best_effort_timestamp != AV_NOPTS_VALUE ? c.frame->best_effort_timestamp
                                                                                          : c.frame->pts;
            // Converts the stamp to a frame number at the sample rate: 1500 in milliseconds at
            // 48000 Hz is 72000. `seek` relies on this to place its target.
            if (stamp != AV_NOPTS_VALUE)
                decodedFirst_ = av_rescale_q(stamp, c.format->streams[c.stream]->time_base,
                                             AVRational{1, c.codec->sample_rate});
            else
                decodedFirst_.reset();
            decoded_.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(channels));
            for (int i = 0; i < count; ++i)
                for (int ch = 0; ch < channels; ++ch)
                    decoded_[static_cast<std::size_t>(i * channels + ch)] = sampleAt(c.frame, ch, i);
            av_frame_unref(c.frame);
            // An empty frame must not be returned, as callers take true to mean that there are
            // samples to use.
            if (count > 0)
                return true;
            continue;
        }
        if (received == AVERROR_EOF) {
            c.finished = true;
            break;
        }
        if (received != AVERROR(EAGAIN))
            throw AudioFileError(AudioFileError::Code::notAudio,
                                 "The file “" + path_.filename().string() +
                                     "” couldn’t be read because it is damaged.");
        if (c.flushed)
            continue;
        int read = av_read_frame(c.format, c.packet);
        if (read < 0) {
            // Any negative result ends the input. The null packet makes the decoder release the
            // frames it still holds, after which it reports EOF.
            c.flushed = true;
            avcodec_send_packet(c.codec, nullptr);
            continue;
        }
        if (c.packet->stream_index == c.stream)
            avcodec_send_packet(c.codec, c.packet); // a damaged packet is dropped, as players do
        // Each packet read carries a reference, those of other streams included, and has to be
        // released before the next read.
        av_packet_unref(c.packet);
    }
    return false;
}

// Puts the reader at `frame`, clamped to the length. It jumps by time stamp where it can and falls
// back to decoding from the start where the stamps don't help, which is slower but only needs
// counting.
void FfmpegAudioReader::seek(std::int64_t frame) {
    frame = std::clamp<std::int64_t>(frame, 0, length_);
    // Decoders of lapped transforms (AAC among them) rebuild a frame from the one before: the packet
    // looked for lies this far ahead of the target, and what it decodes to before the target is dropped.
    constexpr std::int64_t preroll = 8192;
    Context& c = *context_;
    if (frame <= preroll) {
        seekFromStart(frame);
        return;
    }
    AVStream* stream = c.format->streams[c.stream];
    const std::int64_t rate = c.codec->sample_rate;
    // For frame 100000 the demuxer is sent to frame 91808 or the nearest point before it that it
    // can seek to.
    const std::int64_t stamp = av_rescale_q(frame - preroll, AVRational{1, static_cast<int>(rate)}, stream->time_base);
    if (av_seek_frame(c.format, c.stream, stamp, AVSEEK_FLAG_BACKWARD) < 0) {
        seekFromStart(frame);
        return;
    }
    // Drops output from the old position and also lifts the drained state; without it a decoder
    // that had reached EOF would take no more packets. The two flags mirror that state and must be
    // reset with it.
    avcodec_flush_buffers(c.codec);
    c.flushed = false;
    c.finished = false;
    decoded_.clear();
    decodedIndex_ = 0;
    const std::size_t channels = static_cast<std::size_t>(info_.channels);
    while (decodeNext()) {
        // A frame without a time stamp, or one past the target, leaves no way to place the target here.
        if (!decodedFirst_ || *decodedFirst_ > frame) {
            seekFromStart(frame);
            return;
        }
        const std::int64_t count = static_cast<std::int64_t>(decoded_.size() / channels);
        // The first decoded frame that reaches beyond the target holds it. If it starts at 99328
        // and has 1024 samples, it ends at 100352, so frame 100000 is at index 672. Earlier ones
        // are only the preroll, and the next `decodeNext` overwrites them.
        if (*decodedFirst_ + count > frame) {
            decodedIndex_ = static_cast<std::size_t>(frame - *decodedFirst_);
            position_ = frame;
            return;
        }
    }
    // The target lies past the last decodable frame: the reader stands at its end.
    position_ = length_;
}

// Rewinds, then reads and discards `frame` frames, so the position comes from counting and needs
// no time stamps.
void FfmpegAudioReader::seekFromStart(std::int64_t frame) {
    Context& c = *context_;
    // Far before 0: an encoder's priming packets carry negative time stamps, and a seek to 0 would pass over
    // them, leaving the first frame without the one it is rebuilt from.
    constexpr std::int64_t beforeEverything = -(std::int64_t(1) << 40);
    if (av_seek_frame(c.format, c.stream, beforeEverything, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(c.format, c.stream, 0, AVSEEK_FLAG_BACKWARD) < 0)
        throw AudioFileError(AudioFileError::Code::readFailed,
                             "The file “" + path_.filename().string() + "” couldn’t be read.");
    avcodec_flush_buffers(c.codec);
    c.flushed = false;
    c.finished = false;
    decoded_.clear();
    decodedIndex_ = 0;
    position_ = 0;
    std::size_t channels = static_cast<std::size_t>(info_.channels);
    std::vector<float> skipped(4096 * channels);
    // `readFloat` moves `position_` forward itself. A return of 0 means the stream ended before
    // the target, and the reader then stays where the data stopped.
    while (position_ < frame) {
        std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(4096, frame - position_));
        if (readFloat(skipped.data(), want) == 0)
            break;
    }
}

// Fills `into` with up to `frames` frames, going across decoded frames as needed. A short count is
// returned only at the length or at the end of the data, so 0 for a non-zero request means there
// is no more to read.
std::size_t FfmpegAudioReader::readFloat(float* into, std::size_t frames) {
    std::size_t channels = static_cast<std::size_t>(info_.channels);
    // Never past the length: callers size what they read into by it.
    frames = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(frames), std::max<std::int64_t>(length_ - position_, 0)));
    std::size_t done = 0;
    while (done < frames) {
        // Counted in frames, not floats, like `decodedIndex_`; the copy below multiplies by the
        // channels.
        std::size_t available = decoded_.size() / channels - decodedIndex_;
        if (available == 0) {
            if (!decodeNext())
                break;
            continue;
        }
        std::size_t take = std::min(frames - done, available);
        std::memcpy(into + done * channels, decoded_.data() + decodedIndex_ * channels,
                    take * channels * sizeof(float));
        decodedIndex_ += take;
        done += take;
    }
    position_ += static_cast<std::int64_t>(done);
    return done;
}

std::size_t FfmpegAudioReader::readInt16(std::int16_t* into, std::size_t frames) {
    std::size_t channels = static_cast<std::size_t>(info_.channels);
    scratch_.resize(frames * channels);
    std::size_t done = readFloat(scratch_.data(), frames);
    for (std::size_t i = 0; i < done * channels; ++i)
        into[i] = static_cast<std::int16_t>(std::clamp(std::lround(scratch_[i] * 32768.0f), -32768L, 32767L));
    return done;
}

} // namespace corvanel::platform
