// Echo removal on generated 10-minute calls, one per room: our offline and live cancellers beside
// libspeexdsp's MDF canceller (10 ms frames, 4096 taps, with and without its preprocessor) and
// webrtc-audio-processing 0.3's AEC (extended filter, delay-agnostic). Every output is first aligned by its
// measured latency, then scored against the known near end after 10 s of settling: far-only ERLE (echo
// over what is left of it), near-only and double-talk SDR, and processor seconds per audio hour.
//
// The cancellers' transforms use the plans measured once for this computer (EchoTransformWisdom): when
// the record is missing it is measured first, as the application does in the background on its first
// launch, and that processor time is reported on its own line, since it is paid once per computer and not
// per audio hour. With "estimate" the record is left unused and every transform is planned by estimate,
// as in a process that runs before the record exists.
//
// Usage: bench/run echo [minutes] [estimate]   (default 10 minutes, measured plans)

#include "CorvanelKit/Echo/EchoCanceller.h"
#include "CorvanelKit/Echo/EchoTransformWisdom.h"
#include "CorvanelKit/Echo/LiveEchoCanceller.h"
#include "CorvanelKit/Tests/Echo/CallScores.h"
#include "CorvanelCore/Foundation/AppPaths.h"
#include "Platform/Dsp/FftwWisdom.h"
#include "Platform/Dsp/RealFFT.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>
#include <webrtc/common.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using corvanel::test::GeneratedCall;

// Each canceller gets this rate. The sample counts below are fixed for 16000 samples per second
// and are not derived from it: 160 samples are 10 ms and the 1600 lags of latency() are 100 ms
// only at that rate, so they must change with it.
constexpr int rate = GeneratedCall::rate;
constexpr std::size_t frame10ms = 160;

// Counts the processor time of all threads of this process, so work a canceller hands to its own
// threads is included and time spent waiting is not. Child processes are not in it; childSeconds()
// reads those.
double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The clamp comes before the scaling, since a sample beyond full scale would not fit 16 bits. The
// range is symmetric: 1.0 gives 32767, -1.0 gives -32767, and 0.5 gives 16383.5, which lround
// takes to 16384.
std::int16_t toInt16(float v) { return std::int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)); }

std::vector<float> speex(const GeneratedCall& call, bool preprocess) {
    SpeexEchoState* echo = speex_echo_state_init(int(frame10ms), 4096);
    int sampleRate = rate;
    // The control call takes a pointer to the value, hence the local variable. Without it the
    // canceller would keep its default of 8000 samples per second.
    speex_echo_ctl(echo, SPEEX_ECHO_SET_SAMPLING_RATE, &sampleRate);
    SpeexPreprocessState* pre = nullptr;
    if (preprocess) {
        pre = speex_preprocess_state_init(int(frame10ms), rate);
        // The preprocessor reads the canceller's state to estimate and suppress the echo left
        // over, so the echo state must live as long as the preprocessor is used. That is why it is
        // destroyed second below.
        speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_ECHO_STATE, echo);
    }
    std::vector<float> out(call.microphone.size(), 0.0f);
    std::int16_t mic[frame10ms], play[frame10ms], clean[frame10ms];
    // Only whole frames are processed; up to 159 samples at the end keep the zeros that out was
    // filled with. The system signal is read at the same positions, so it must be at least as long
    // as the microphone.
    for (std::size_t at = 0; at + frame10ms <= call.microphone.size(); at += frame10ms) {
        for (std::size_t i = 0; i < frame10ms; ++i) {
            mic[i] = toInt16(call.microphone[at + i]);
            play[i] = toInt16(call.system[at + i]);
        }
        // The recorded frame comes first and the played frame second; swapped, the canceller would
        // remove the wrong signal.
        speex_echo_cancellation(echo, mic, play, clean);
        if (pre)
            speex_preprocess_run(pre, clean);
        // Divides by the same 32767 that toInt16 multiplies by, so the level is unchanged for the
        // scores.
        for (std::size_t i = 0; i < frame10ms; ++i)
            out[at + i] = float(clean[i]) / 32767.0f;
    }
    if (pre)
        speex_preprocess_state_destroy(pre);
    speex_echo_state_destroy(echo);
    return out;
}

std::vector<float> webrtcAec(const GeneratedCall& call) {
    webrtc::Config config;
    // The config takes ownership of the options given to it, so they are not deleted here.
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create(config));
    // Both signals are generated on one clock, so there is no drift to correct. With it enabled, a
    // drift value would have to be set before every ProcessStream.
    apm->echo_cancellation()->enable_drift_compensation(false);
    apm->echo_cancellation()->Enable(true);
    std::vector<float> out(call.microphone.size(), 0.0f);
    std::vector<float> far(frame10ms), near(frame10ms);
    for (std::size_t at = 0; at + frame10ms <= call.microphone.size(); at += frame10ms) {
        std::copy_n(call.system.begin() + std::ptrdiff_t(at), frame10ms, far.begin());
        std::copy_n(call.microphone.begin() + std::ptrdiff_t(at), frame10ms, near.begin());
        const float* farChannels[] = {far.data()};
        // The far end of a frame goes in before the near end of the same frame, so that the
        // canceller already knows the sound whose echo it has to find.
        apm->AnalyzeReverseStream(farChannels, frame10ms, rate, webrtc::AudioProcessing::kMono);
        // Must be repeated for each frame: with echo cancellation enabled, ProcessStream reports
        // an error when no delay was set since the last one. It is zero because both signals are
        // fed from the same position.
        apm->set_stream_delay_ms(0);
        const float* nearChannels[] = {near.data()};
        // The result is written straight into its place in out, so a last partial frame stays zero
        // here too.
        float* outChannels[] = {out.data() + at};
        apm->ProcessStream(nearChannels, frame10ms, rate, webrtc::AudioProcessing::kMono, rate,
                           webrtc::AudioProcessing::kMono, outChannels);
    }
    return out;
}

// The canceller works in place, so it gets a copy of the microphone and the call stays unchanged
// for the runs after it. It is handed both signals whole, unlike the live one.
std::vector<float> oursOffline(const GeneratedCall& call) {
    std::vector<float> microphone = call.microphone;
    corvanel::EchoCanceller::cancel(microphone, call.system, {}, 0, rate);
    return microphone;
}

// Feeds the call in order, in pieces of 4096 samples (256 ms), each with its start position. A
// remainder shorter than one piece is not fed.
std::vector<float> oursLive(const GeneratedCall& call) {
    corvanel::LiveEchoCanceller canceller(160000);
    std::vector<float> out;
    out.reserve(call.microphone.size());
    constexpr std::size_t chunk = 4096;
    for (std::size_t at = 0; at + chunk <= call.microphone.size(); at += chunk) {
        const auto part = canceller.process(std::span<const float>(call.microphone).subspan(at, chunk),
                                            std::span<const float>(call.system).subspan(at, chunk), std::int64_t(at));
        // The part is appended at whatever length it has, so out need not keep step with the
        // input. The resize below then pads with zeros or cuts to the microphone's length, which
        // the scoring works on.
        out.insert(out.end(), part.begin(), part.end());
    }
    out.resize(call.microphone.size(), 0.0f);
    return out;
}

// The output's latency: the lag (0 to 100 ms) at which it best matches the near end over speech.
std::size_t latency(const GeneratedCall& call, const std::vector<float>& out) {
    std::size_t best = 0;
    // Lower than any real sum, so lag 0 is taken first even when its sum is negative.
    double bestScore = -1e300;
    // Looks at 10 s to 70 s of the call, or to its end when that comes sooner, which leaves out
    // the time the cancellers need to settle. When nothing lies in that span, every sum is 0 and
    // the result is lag 0.
    const std::size_t from = std::size_t(10 * rate), to = std::min(call.near.size(), std::size_t(70 * rate));
    for (std::size_t lag = 0; lag <= 1600; lag += 1) {
        double sum = 0;
        // A plain correlation over every second sample, which halves the work: about 480,000
        // products for each of the 1601 lags. The bound is on n + lag, so a larger lag uses
        // slightly fewer samples instead of reading past the end.
        for (std::size_t n = from; n + lag < to; n += 2)
            sum += double(call.near[n]) * out[n + lag];
        // Strictly greater, so the smallest lag wins a tie.
        if (sum > bestScore) {
            bestScore = sum;
            best = lag;
        }
    }
    return best;
}

// One canceller's outcome for one room. The latency is in samples, 16 to the millisecond, and
// cpuPerHour is in processor seconds per hour of call audio.
struct Result {
    std::string name;
    corvanel::test::CallScores scores;
    double cpuPerHour = 0;
    std::size_t latency = 0;
};

Result run(const std::string& name, const GeneratedCall& call,
           const std::function<std::vector<float>(const GeneratedCall&)>& canceller) {
    // The clock is read around the canceller alone; finding the latency and scoring, which cost
    // much time themselves, are not charged to it.
    const double start = cpuSeconds();
    std::vector<float> out = canceller(call);
    const double cpu = cpuSeconds() - start;
    Result result;
    result.name = name;
    result.latency = latency(call, out);
    // Dropping the first samples moves the output back so that out[n] stands beside near[n];
    // otherwise plain delay would be scored as distortion. The end is refilled with zeros to keep
    // the length.
    if (result.latency > 0) {
        out.erase(out.begin(), out.begin() + std::ptrdiff_t(result.latency));
        out.resize(call.microphone.size(), 0.0f);
    }
    result.scores = corvanel::test::score(call, out, 10);
    // Scales to one hour of audio: a 10-minute call is 1/6 hour, so 5 s of processor time are
    // reported as 30.
    result.cpuPerHour = cpu / (double(call.microphone.size()) / rate / 3600);
    return result;
}

// Sums the user and system time of children that have ended and been waited for; one still running
// does not count. The total only grows, so callers take a difference.
double childSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The measured plans, made here first when this computer has none yet.
void useMeasuredPlans() {
    const auto file = corvanel::EchoTransformWisdom::file();
    if (std::filesystem::exists(file)) {
        std::printf("transform plans: the record measured earlier for this computer (%s)\n", file.c_str());
    } else {
        corvanel::AppPaths::createPrivateDirectories(file.parent_path());
        const double before = childSeconds();
        const auto started = std::chrono::steady_clock::now();
        // Declared before the maker so that it is destroyed after it: the callback holds a
        // reference to it. It can be set only once.
        std::promise<bool> done;
        corvanel::platform::FftwWisdom::Maker maker(corvanel::EchoTransformWisdom::sizes(), file,
                                                    [&done](bool made) { done.set_value(made); });
        // Waits for the callback. A failure is printed, and the run goes on with whatever plans it
        // can get.
        const bool made = done.get_future().get();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("transform plans: %s once for this computer in %.1f s of processor time (%.1f s wall)\n",
                    made ? "measured" : "measuring FAILED", childSeconds() - before, wall);
    }
    // Comes after the record is written and before the first canceller runs.
    corvanel::EchoTransformWisdom::importOnce();
    // Builds a transform of each size and asks it which plan it got, so the output shows what is
    // really in use.
    for (std::size_t size : corvanel::EchoTransformWisdom::sizes())
        std::printf("transform plans: %zu points %s\n", size,
                    corvanel::platform::RealFFT(size).measured() ? "measured" : "by estimate");
}

} // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 10;
    // Only the second argument is compared, so the minutes must be given as well: "10 estimate".
    if (argc > 2 && std::string(argv[2]) == "estimate") {
        // An empty cache folder of its own, so that the cancellers find no record to import.
        std::string empty = (std::filesystem::temp_directory_path() / "corvanel-bench-cache-XXXXXX").string();
        if (!::mkdtemp(empty.data()))
            return 1;
        ::setenv("XDG_CACHE_HOME", empty.c_str(), 1);
        std::printf("transform plans: by estimate\n");
    } else {
        useMeasuredPlans();
    }
    struct Room {
        const char* name;
        GeneratedCall::Room room;
    };
    const Room rooms[] = {{"linear", GeneratedCall::Room::linear},
                          {"path-change", GeneratedCall::Room::pathChange},
                          {"clipped", GeneratedCall::Room::clippedLoudspeaker}};
    // Kept until every room is done, so that the result lines stand together after the tables.
    std::vector<std::string> results;
    for (const Room& room : rooms) {
        const GeneratedCall call = corvanel::test::generateCall(room.room, minutes * 60);
        // The order matters: the comparison below takes entries 0 and 1 as ours and all from 2 on
        // as references. The runs follow one another on the same call, so their processor times do
        // not mix.
        std::vector<Result> all = {
            run("ours-offline", call, oursOffline),
            run("ours-live", call, oursLive),
            run("speex", call, [](const GeneratedCall& c) { return speex(c, false); }),
            run("speex+preprocess", call, [](const GeneratedCall& c) { return speex(c, true); }),
            run("webrtc-aec", call, webrtcAec),
        };
        std::printf("%s room, %.0f min: %-17s %9s %9s %9s %9s %8s %8s\n", room.name, minutes, "", "ERLE dB",
                    "near dB", "DT in", "DT out", "muted", "cpu s/h");
        for (const Result& r : all)
            std::printf("  %-22s latency %4zu  %9.1f %9.1f %9.1f %9.1f %7.2f%% %8.1f\n", r.name.c_str(), r.latency,
                        r.scores.erle, r.scores.nearOnlySdr, r.scores.doubleTalkInput, r.scores.doubleTalkSdr,
                        100 * r.scores.mutedNearShare, r.cpuPerHour);
        // Two of ours against three references with four measures each give 24 result lines per
        // room.
        for (std::size_t o = 0; o < 2; ++o)
            for (std::size_t ref = 2; ref < all.size(); ++ref) {
                const std::string prefix = std::string("echo/") + room.name + "/" + all[o].name + "-vs-" + all[ref].name;
                char text[512];
                // The ratio divides the decibel figures themselves: 12 dB against 10 dB gives
                // 1.200. With positive figures, above 1 is better for ours here and in the next
                // two, but below 1 is better for the processor time.
                std::snprintf(text, sizeof text, "result %s/double-talk-sdr: ours %.2f dB reference %.2f dB ratio %.3f",
                              prefix.c_str(), all[o].scores.doubleTalkSdr, all[ref].scores.doubleTalkSdr,
                              all[o].scores.doubleTalkSdr / all[ref].scores.doubleTalkSdr);
                results.push_back(text);
                std::snprintf(text, sizeof text, "result %s/near-only-sdr: ours %.2f dB reference %.2f dB ratio %.3f",
                              prefix.c_str(), all[o].scores.nearOnlySdr, all[ref].scores.nearOnlySdr,
                              all[o].scores.nearOnlySdr / all[ref].scores.nearOnlySdr);
                results.push_back(text);
                std::snprintf(text, sizeof text, "result %s/far-only-erle: ours %.2f dB reference %.2f dB ratio %.3f",
                              prefix.c_str(), all[o].scores.erle, all[ref].scores.erle,
                              all[o].scores.erle / all[ref].scores.erle);
                results.push_back(text);
                std::snprintf(text, sizeof text,
                              "result %s/cpu: ours %.2f s/audio-hour reference %.2f s/audio-hour ratio %.3f",
                              prefix.c_str(), all[o].cpuPerHour, all[ref].cpuPerHour,
                              all[o].cpuPerHour / all[ref].cpuPerHour);
                results.push_back(text);
            }
        std::fflush(stdout);
    }
    for (const std::string& r : results)
        std::printf("%s\n", r.c_str());
    return 0;
}
