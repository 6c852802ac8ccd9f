#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include "Platform/System/SharedLibraries.h"

namespace corvanel::platform {

// The FFmpeg functions that the AAC writer and the reader of other audio files call.
#define CORVANEL_FFMPEG_FUNCTIONS(X)                                                                              \
    X(av_audio_fifo_alloc) X(av_audio_fifo_free) X(av_audio_fifo_read) X(av_audio_fifo_size)                      \
    X(av_audio_fifo_write) X(av_channel_layout_copy) X(av_channel_layout_default) X(av_dict_free)                 \
    X(av_dict_set_int) X(av_find_best_stream) X(av_frame_alloc) X(av_frame_free) X(av_frame_get_buffer)           \
    X(av_frame_unref) X(av_get_packed_sample_fmt) X(av_interleaved_write_frame) X(av_log_set_level)               \
    X(av_packet_alloc) X(av_packet_free) X(av_packet_rescale_ts) X(av_packet_unref) X(av_read_frame)              \
    X(av_rescale) X(av_rescale_q) X(av_sample_fmt_is_planar) X(av_seek_frame) X(av_strerror) X(av_write_trailer)  \
    X(avcodec_alloc_context3) X(avcodec_find_encoder_by_name) X(avcodec_flush_buffers) X(avcodec_free_context)    \
    X(avcodec_open2) X(avcodec_parameters_from_context) X(avcodec_parameters_to_context)                          \
    X(avcodec_receive_frame) X(avcodec_receive_packet) X(avcodec_send_frame) X(avcodec_send_packet)               \
    X(avformat_alloc_output_context2) X(avformat_close_input) X(avformat_find_stream_info)                        \
    X(avformat_free_context) X(avformat_new_stream) X(avformat_open_input) X(avformat_write_header)                \
    X(avio_closep) X(avio_open)

// FFmpeg's libraries, opened when a file first needs them rather than when the process starts: with what
// they depend on they are some ninety libraries, whose loading would otherwise delay every launch of the
// application, though most launches read and write no file of theirs. The libraries opened are those of
// the major versions the headers describe.
//
// Any thread. `shared` throws AudioFileError (unsupported) when the libraries cannot be opened; a later
// call tries again.
struct FfmpegLibrary {
    CORVANEL_FFMPEG_FUNCTIONS(CORVANEL_FUNCTION_POINTER)

    static const FfmpegLibrary& shared();
};

} // namespace corvanel::platform
