#pragma once

#include <pulse/pulseaudio.h>

#include "Platform/System/SharedLibraries.h"

namespace corvanel::platform {

// The libpulse functions that the sound server's connection and its captures call.
#define CORVANEL_PULSE_FUNCTIONS(X)                                                                          \
    X(pa_channel_map_init_extend) X(pa_context_connect) X(pa_context_disconnect) X(pa_context_errno)         \
    X(pa_context_get_server_info) X(pa_context_get_sink_info_by_name) X(pa_context_get_source_info_by_name)  \
    X(pa_context_get_state) X(pa_context_new) X(pa_context_set_state_callback)                               \
    X(pa_context_set_subscribe_callback) X(pa_context_subscribe) X(pa_context_unref) X(pa_gettimeofday)      \
    X(pa_operation_get_state) X(pa_operation_unref) X(pa_stream_connect_record) X(pa_stream_disconnect)      \
    X(pa_stream_drop) X(pa_stream_get_context) X(pa_stream_get_latency) X(pa_stream_get_state)               \
    X(pa_stream_get_timing_info) X(pa_stream_new) X(pa_stream_peek) X(pa_stream_readable_size)               \
    X(pa_stream_set_moved_callback) X(pa_stream_set_read_callback) X(pa_stream_set_state_callback)           \
    X(pa_stream_unref) X(pa_stream_update_timing_info) X(pa_strerror) X(pa_threaded_mainloop_free)           \
    X(pa_threaded_mainloop_get_api) X(pa_threaded_mainloop_in_thread) X(pa_threaded_mainloop_lock)           \
    X(pa_threaded_mainloop_new) X(pa_threaded_mainloop_set_name) X(pa_threaded_mainloop_signal)              \
    X(pa_threaded_mainloop_start) X(pa_threaded_mainloop_stop) X(pa_threaded_mainloop_unlock)                \
    X(pa_threaded_mainloop_wait) X(pa_timeval_add)

// libpulse, opened when the first connection to the sound server is made rather than when the process
// starts: with the libraries it depends on it would delay every launch of the application, though only a
// recording talks to the sound server. The library opened is the one of the major version the headers
// describe.
//
// Any thread. `shared` throws SoundServerError (unavailable) when the library cannot be opened; a later
// call tries again.
struct PulseLibrary {
    CORVANEL_PULSE_FUNCTIONS(CORVANEL_FUNCTION_POINTER)

    static const PulseLibrary& shared();
};

} // namespace corvanel::platform
