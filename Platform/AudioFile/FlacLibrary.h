#pragma once

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include "Platform/System/SharedLibraries.h"

namespace corvanel::platform {

// The libFLAC functions that the CAF FLAC reader and writer call.
#define CORVANEL_FLAC_FUNCTIONS(X)                                                                           \
    X(FLAC__stream_decoder_delete) X(FLAC__stream_decoder_flush) X(FLAC__stream_decoder_get_state)           \
    X(FLAC__stream_decoder_init_stream) X(FLAC__stream_decoder_new) X(FLAC__stream_decoder_process_single)   \
    X(FLAC__stream_decoder_process_until_end_of_metadata) X(FLAC__stream_encoder_delete)                     \
    X(FLAC__stream_encoder_finish) X(FLAC__stream_encoder_get_resolved_state_string)                         \
    X(FLAC__stream_encoder_init_stream) X(FLAC__stream_encoder_new)                                          \
    X(FLAC__stream_encoder_process_interleaved) X(FLAC__stream_encoder_set_bits_per_sample)                  \
    X(FLAC__stream_encoder_set_blocksize) X(FLAC__stream_encoder_set_channels)                               \
    X(FLAC__stream_encoder_set_compression_level) X(FLAC__stream_encoder_set_sample_rate)

// libFLAC, opened when a compacted track is first read or written rather than when the process starts.
// The library opened is the one of the major version the headers came with.
//
// Any thread. `shared` throws AudioFileError (unsupported) when the library cannot be opened; a later call
// tries again.
struct FlacLibrary {
    CORVANEL_FLAC_FUNCTIONS(CORVANEL_FUNCTION_POINTER)

    static const FlacLibrary& shared();
};

} // namespace corvanel::platform
