/*
 * Checks the export of a recorded call to one mono AAC playback file: echo cleaning, levels,
 * placement in time, and what is left on disk after success, failure or cancellation.
 * `recordedCall` builds the shared input once: a generated call written as 48 kHz segments, plus
 * the echo estimate that the canceller makes from them at 16 kHz. The tests export that call or
 * short noise tracks, then decode the result, ask ffprobe about it, measure it with libebur128 or
 * compare it byte by byte. ffprobe must therefore be on the path.
 */
#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Library/TrackReader.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Echo/EchoCanceller.h"
#include "CorvanelKit/Echo/NoiseSuppressor.h"
#include "CorvanelKit/Echo/PlaybackExporter.h"
#include "CorvanelKit/Echo/PlaybackSources.h"
#include "CorvanelKit/Passes/SampleFileWriter.h"
#include "CorvanelKit/Tests/Echo/CallScores.h"
#include "Platform/AudioFile/AudioFileReader.h"

#include <gtest/gtest.h>

#include <ebur128.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>

namespace corvanel {
namespace {

using namespace PlaybackExporter;
using test::GeneratedCall;

// Three times the 16 kHz of the generated call, so a 20 ms frame of 320 samples there spans 960
// here.
constexpr int exportRate = 48000;

// Keeps the first channel of the interleaved samples. `readFloat` counts frames, not single
// values, which is why the block is sized by the channel count; a count of zero ends the loop.
std::vector<float> decoded(const std::filesystem::path& file) {
    auto reader = platform::AudioFileReader::open(file);
    std::vector<float> samples;
    std::vector<float> block(4096 * std::size_t(reader->info().channels));
    while (const std::size_t n = reader->readFloat(block.data(), 4096))
        for (std::size_t i = 0; i < n; ++i)
            samples.push_back(block[i * std::size_t(reader->info().channels)]);
    return samples;
}

// ffprobe's view of the file's audio stream, key by key.
std::map<std::string, std::string> probe(const std::filesystem::path& file) {
    // `nw=1` drops the section wrappers, which leaves plain key=value lines. If ffprobe gives no
    // output the map stays empty, and the callers' `at` then throws and fails the test.
    const std::string command = "ffprobe -v error -select_streams a:0 -show_entries "
                                "stream=codec_name,sample_rate,channels,bit_rate -show_entries format=format_name "
                                "-of default=nw=1 '" + file.string() + "'";
    std::map<std::string, std::string> values;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, pipe)) {
            std::string text(line);
            // The line end is cut off by the length: in "sample_rate=48000" the equals sign is at
            // 11 and the last digit at 16, so 5 characters are taken.
            if (const auto equals = text.find('='); equals != std::string::npos)
                values[text.substr(0, equals)] = text.substr(equals + 1, text.find_last_not_of("\r\n") - equals);
        }
        ::pclose(pipe);
    }
    return values;
}

// Integrated loudness of one channel, with the library's own gating. `signal` must already be at
// `exportRate`.
double referenceLoudness(const std::vector<float>& signal) {
    ebur128_state* state = ebur128_init(1, exportRate, EBUR128_MODE_I);
    ebur128_add_frames_float(state, signal.data(), signal.size());
    double loudness = 0;
    ebur128_loudness_global(state, &loudness);
    ebur128_destroy(&state);
    return loudness;
}

std::vector<float> exportNoise(std::size_t count, float deviation, unsigned seed) {
    return test::whiteNoise(count, seed, deviation);
}

// Looks for the exporter's temporary files, which carry this prefix and lie beside the
// destination. Subfolders are not searched.
std::vector<std::filesystem::path> strayFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".playback-"))
            found.push_back(entry.path());
    return found;
}

// A call generated at 16 kHz, recorded as 48 kHz segments, with the echo estimate of the offline canceller
// in "echo.caf" as the final pass leaves it.
struct RecordedCall {
    // The paths below, and the one in `echo`, lie inside this folder, so the files and their names
    // are kept in one object.
    test::TemporaryFolder folder;
    GeneratedCall call;
    std::vector<std::filesystem::path> microphone, system;
    EchoReference echo;
};

// Built by the first test that asks and shared as const afterwards, since generating and
// cancelling the call is slow work to repeat. If building throws, the static stays unset and the
// next caller tries again.
const RecordedCall& recordedCall() {
    static const std::unique_ptr<RecordedCall> recorded = [] {
        auto made = std::make_unique<RecordedCall>();
        made->call = test::generateCall(GeneratedCall::Room::linear, 40);
        made->microphone = test::writeSegments(test::atRate(made->call.microphone, exportRate), exportRate,
                                               made->folder.path() / "microphone", 15);
        made->system =
            test::writeSegments(test::atRate(made->call.system, exportRate), exportRate, made->folder.path() / "system", 15);
        // The pass reads both tracks back at 16 kHz and cancels into the scratch file.
        std::vector<float> microphone = TrackReader(made->microphone, GeneratedCall::rate).readAll();
        const std::vector<float> system = TrackReader(made->system, GeneratedCall::rate).readAll();
        SampleFileWriter writer(made->folder.path() / "echo.caf");
        const auto outcome = EchoCanceller::cancelIntoFile(microphone, system, {}, 0, GeneratedCall::rate, writer);
        // Closed before the path is handed out, so that the tests open a finished file.
        writer.close();
        // Without a found echo there is no usable delay or estimate, so stop here instead of
        // letting later checks fail for unclear reasons.
        if (!outcome.isApplied)
            throw std::runtime_error("the generated call's echo was not found");
        made->echo = {writer.url(), outcome.delay};
        return made;
    }();
    return *recorded;
}

// Sums the squares over the half-open range [from, to), cut at the end of the signal; a range
// wholly past the end gives 0.
double rangeEnergy(const std::vector<float>& signal, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t n = from; n < std::min(to, signal.size()); ++n)
        sum += double(signal[n]) * signal[n];
    return sum;
}

TEST(PlaybackExport, CleansTheMicrophoneOfAGeneratedCall) {
    const RecordedCall& recorded = recordedCall();
    const GeneratedCall& call = recorded.call;
    const std::int64_t length = TrackReader::estimatedCount(recorded.microphone, exportRate);
    // The echo estimate is measured over the whole recording first, because the chain below takes
    // the finished spectra as input.
    const auto spectra = measureReference(recorded.echo, length, recorded.system, 0, 0, {}, {});
    // The writing chain without the silence stage (the call has no silenced stretches).
    QuietedBackground chain(cleanedMicrophone(std::make_unique<TrackReader>(recorded.microphone, exportRate), recorded.echo,
                                              spectra, recorded.system, 0, 0, {}),
                            std::make_unique<NoiseSuppressor>(), {});
    std::vector<float> cleaned;
    // A part may be shorter than asked for; an empty one marks the end.
    while (true) {
        const auto part = chain.read(65536);
        if (part.empty())
            break;
        cleaned.insert(cleaned.end(), part.begin(), part.end());
    }
    const std::vector<float> raw = TrackReader(recorded.microphone, exportRate).readAll();
    // The chain may neither drop nor delay samples, because the frames below are compared at the
    // same positions in both signals.
    ASSERT_EQ(cleaned.size(), raw.size());

    // Far-only and near-only stretches after 10 s of settling, in 20 ms frames of the 16 kHz parts.
    const test::FrameKinds kinds = test::frameKinds(call, 10, 1e9);
    double rawFar = 0, cleanedFar = 0;
    for (std::size_t k = 0; k < kinds.farOnly.size(); ++k)
        if (kinds.farOnly[k]) {
            // Frame k starts at k * 960: frame 500 begins at sample 480000, which is 10 s.
            rawFar += rangeEnergy(raw, k * 960, k * 960 + 960);
            cleanedFar += rangeEnergy(cleaned, k * 960, k * 960 + 960);
        }
    const double reduction = 10 * std::log10(rawFar / cleanedFar);
    std::printf("[ generated call ] far-only microphone %.1f dB under the raw track\n", reduction);
    // 25 dB means that the raw far-only energy is at least about 316 times what is left after
    // cleaning.
    EXPECT_GE(reduction, 25);

    // The near end alone: its loudness must come through the cleaning.
    std::vector<float> rawNear, cleanedNear;
    for (std::size_t k = 0; k < kinds.nearOnly.size(); ++k)
        if (kinds.nearOnly[k]) {
            const auto from = std::ptrdiff_t(k * 960), to = std::ptrdiff_t(k * 960 + 960);
            rawNear.insert(rawNear.end(), raw.begin() + from, raw.begin() + to);
            cleanedNear.insert(cleanedNear.end(), cleaned.begin() + from, cleaned.begin() + to);
        }
    // Three seconds of joined frames give the loudness measurement enough 0.4 s blocks to average.
    ASSERT_GT(rawNear.size(), std::size_t(exportRate * 3));
    std::printf("[ generated call ] near end %.2f LUFS raw, %.2f LUFS cleaned\n", referenceLoudness(rawNear),
                referenceLoudness(cleanedNear));
    // Guards the other side of the cleaning: a canceller or suppressor that removed echo by eating
    // the near voice would pass the reduction check and fail here.
    EXPECT_NEAR(referenceLoudness(cleanedNear), referenceLoudness(rawNear), 1.0);
}

TEST(PlaybackExport, WritesAnAacFileLevelledToTheFarSide) {
    const RecordedCall& recorded = recordedCall();
    const GeneratedCall& call = recorded.call;
    test::TemporaryFolder out;
    const auto destination = out.path() / "playback.m4a";
    Speech speech;
    for (const auto& line : call.nearLines)
        speech.microphone.emplace_back(line.start, line.end);
    for (const auto& line : call.farLines)
        speech.system.emplace_back(line.start, line.end);
    std::vector<double> progress;
    // The two zeros are the start times of the microphone and system tracks on the meeting's time
    // line, in seconds.
    exportPlayback(recorded.microphone, recorded.system, recorded.echo, speech, destination,
                   [&](double f) { progress.push_back(f); }, 0, 0);

    ASSERT_TRUE(std::filesystem::exists(destination));
    EXPECT_TRUE(strayFiles(out.path()).empty());
    // Readable and writable by the owner alone. The mask keeps special bits such as set-group-ID
    // out of the comparison.
    EXPECT_EQ(std::filesystem::status(destination).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_FALSE(progress.empty());
    // Repeated values are allowed; a step backwards is not.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);

    const auto stream = probe(destination);
    EXPECT_EQ(stream.at("codec_name"), "aac");
    EXPECT_EQ(stream.at("sample_rate"), "48000");
    EXPECT_EQ(stream.at("channels"), "1");
    std::printf("[ generated call ] %s b/s\n", stream.at("bit_rate").c_str());
    EXPECT_NEAR(std::stod(stream.at("bit_rate")), 48000, 6000);
    // ffprobe names this container by a list of related formats, so the name is searched for and
    // not compared whole.
    EXPECT_NE(stream.at("format_name").find("mp4"), std::string::npos);

    const std::vector<float> played = decoded(destination);
    const std::int64_t microphoneLength = TrackReader::estimatedCount(recorded.microphone, exportRate);
    const std::int64_t systemLength = TrackReader::estimatedCount(recorded.system, exportRate);
    // The system track is laid later by the echo delay, so that it falls on its own echo in the
    // microphone track; a delay of 0.04 s moves it 1920 samples. The file lasts until the later of
    // the two ends.
    const std::int64_t expected =
        std::max(microphoneLength, std::int64_t(std::llround(recorded.echo.delay * exportRate)) + systemLength);
    // AAC codes 1024 samples to a frame, so the decoded length may differ by up to one frame.
    EXPECT_NEAR(double(played.size()), double(expected), 1024);

    // The far side alone, where its echo lies in the mix.
    std::vector<float> far;
    for (const auto& line : call.farLines) {
        // A near line within 0.3 s of the far line counts as beside it. For a far line from 10 to
        // 12 s, a near line from 12.2 to 14 rules it out, while one starting at 12.4 does not.
        const bool nearBeside = std::any_of(call.nearLines.begin(), call.nearLines.end(), [&](const auto& near) {
            return near.start < line.end + 0.3 && near.end + 0.3 > line.start;
        });
        if (nearBeside)
            continue;
        // Far lines are timed on the system track, so the delay is added to find them in the mix.
        const auto from = std::size_t((line.start + recorded.echo.delay) * exportRate);
        const auto to = std::min(played.size(), std::size_t((line.end + recorded.echo.delay) * exportRate));
        far.insert(far.end(), played.begin() + std::ptrdiff_t(from), played.begin() + std::ptrdiff_t(to));
    }
    ASSERT_GT(far.size(), std::size_t(exportRate * 5));
    const double farLoudness = referenceLoudness(far);
    std::printf("[ generated call ] far side %.2f LUFS in the playback file\n", farLoudness);
    EXPECT_NEAR(farLoudness, -18, 1);
}

// Reads in binary mode, so nothing is translated. Callers compare with `==` inside EXPECT_TRUE,
// which keeps a mismatch from printing two whole audio files.
std::string bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The final pass measures the tracks beside its transcription and mixes once the lines are known.
TEST(PlaybackExport, TracksMeasuredAheadMakeTheSameFile) {
    const RecordedCall& recorded = recordedCall();
    test::TemporaryFolder out;
    Speech speech;
    for (const auto& line : recorded.call.nearLines)
        speech.microphone.emplace_back(line.start, line.end);
    for (const auto& line : recorded.call.farLines)
        speech.system.emplace_back(line.start, line.end);
    // This export gets no measurement and has to measure the tracks itself.
    exportPlayback(recorded.microphone, recorded.system, recorded.echo, speech, out.path() / "itself.m4a", {}, 0, 0);
    std::vector<double> measuring, writing;
    // Same tracks, echo and start times as the export that uses it; a measurement stands for just
    // those inputs.
    const TrackMeasurement measured = measureTracks(recorded.microphone, recorded.system, recorded.echo, 0, 0,
                                                    [&](double f) { measuring.push_back(f); });
    exportPlayback(recorded.microphone, recorded.system, recorded.echo, speech, out.path() / "ahead.m4a",
                   [&](double f) { writing.push_back(f); }, 0, 0, &measured);
    // Equal bytes also require that nothing in the file varies from run to run, such as a creation
    // time.
    EXPECT_TRUE(bytes(out.path() / "itself.m4a") == bytes(out.path() / "ahead.m4a"));
    // Measuring and writing each report a full run of progress up to 1, not two halves of a shared
    // one.
    for (const auto* progress : {&measuring, &writing}) {
        ASSERT_FALSE(progress->empty());
        EXPECT_TRUE(std::is_sorted(progress->begin(), progress->end()));
        EXPECT_GE(progress->front(), 0.0);
        EXPECT_DOUBLE_EQ(progress->back(), 1.0);
    }

    // Measured from other tracks or with an echo estimate, the measurement is passed over.
    const std::vector<float> system = exportNoise(std::size_t(exportRate * 3), 0.01f, 4);
    const auto systemFiles = test::writeSegments(system, exportRate, out.path() / "system", 2);
    const auto microphoneFiles = test::writeSegments(exportNoise(std::size_t(exportRate * 3), 0.003f, 5), exportRate,
                                                     out.path() / "microphone", 2);
    exportPlayback(microphoneFiles, systemFiles, std::nullopt, std::nullopt, out.path() / "plain.m4a", {}, 0, 0.5);
    // Two ways not to fit: `measured` comes from other tracks, and the second has the right tracks
    // and start times but was made with an echo estimate that this export lacks. Either must leave
    // the output as if no measurement had been passed.
    for (const TrackMeasurement& other :
         {measured, measureTracks(microphoneFiles, systemFiles, recorded.echo, 0, 0.5, {})}) {
        exportPlayback(microphoneFiles, systemFiles, std::nullopt, std::nullopt, out.path() / "other.m4a", {}, 0, 0.5,
                       &other);
        EXPECT_TRUE(bytes(out.path() / "plain.m4a") == bytes(out.path() / "other.m4a"));
    }
}

TEST(PlaybackExport, PlacesTheTracksOnTheMeetingsTimeLine) {
    test::TemporaryFolder folder;
    // The system track starts 0.5 s into the meeting and clicks 9.5 s later: at 10.000 s of the file.
    std::vector<float> system = exportNoise(std::size_t(exportRate * 11.5), 0.003f, 1);
    // Sample 456000 of the track. At 0.6 the click stands 200 times above the noise's deviation,
    // so it is still the peak after AAC coding.
    system[std::size_t(exportRate * 9.5)] = 0.6f;
    const auto systemFiles = test::writeSegments(system, exportRate, folder.path() / "system", 4);
    const auto microphoneFiles =
        test::writeSegments(exportNoise(std::size_t(exportRate * 11), 0.001f, 2), exportRate, folder.path() / "microphone", 4);
    const auto destination = folder.path() / "playback.m4a";
    {
        // The export has to replace a file that already exists. The braces close the stream, so
        // the text is on disk before the export starts.
        std::ofstream(destination) << "earlier playback";
    }
    exportPlayback(microphoneFiles, systemFiles, std::nullopt, std::nullopt, destination, {}, 0, 0.5);
    EXPECT_TRUE(strayFiles(folder.path()).empty());
    const std::vector<float> played = decoded(destination);
    // The system track ends last, at 0.5 + 11.5 = 12 s, against 11 s for the microphone.
    EXPECT_NEAR(double(played.size()), exportRate * 12.0, 1024);
    const auto peak = std::max_element(played.begin(), played.end(),
                                       [](float a, float b) { return std::abs(a) < std::abs(b); });
    // One millisecond is 48 samples. The priming samples that an AAC encoder puts in front, 1024
    // or more, would break this if they were not trimmed.
    EXPECT_NEAR(double(peak - played.begin()), exportRate * 10.0, exportRate * 0.001);

    // A room recording: one track, no system speech; the file is as long as its start and its samples.
    const auto room = folder.path() / "room.m4a";
    // The microphone starts at 0.25 s here and holds 11 s, which makes 11.25 s.
    exportPlayback(microphoneFiles, {}, std::nullopt, Speech{{{1, 5}}, {}}, room, {}, 0.25, 0);
    EXPECT_NEAR(double(decoded(room).size()), exportRate * 11.25, 1024);
}

TEST(PlaybackExport, FailsWithoutLeavingFilesBehind) {
    test::TemporaryFolder folder;
    const auto microphone = test::writeSegments(exportNoise(exportRate * 3, 0.01f, 3), exportRate, folder.path() / "microphone", 1);
    const auto destination = folder.path() / "playback.m4a";
    // Run after each failure below: the earlier file must be intact and no temporary file may lie
    // beside it. Work therefore has to go to another name until it is complete.
    auto untouched = [&] {
        std::ifstream in(destination);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "earlier playback");
        EXPECT_TRUE(strayFiles(folder.path()).empty());
    };
    {
        std::ofstream(destination) << "earlier playback";
    }

    // A damaged segment.
    const auto damaged = folder.path() / "microphone" / "00009.caf";
    {
        std::ofstream(damaged) << "not audio at all";
    }
    try {
        // A good segment comes first, so the list is sound until its second file.
        exportPlayback({microphone[0], damaged}, {}, std::nullopt, std::nullopt, destination, {}, 0, 0);
        // Reached when nothing was thrown. An exception of another type passes the handler and
        // fails the test too.
        ADD_FAILURE() << "a damaged segment was exported";
    } catch (const ExportError& error) {
        EXPECT_EQ(error.code(), ExportError::Code::unreadableSegment);
        EXPECT_EQ(error.name(), "00009.caf");
        EXPECT_EQ(std::string(error.what()), "Recorded audio segment 00009.caf could not be read. " + error.reason());
    }
    untouched();

    // An echo estimate that is not there.
    try {
        // No file was written under this name. A missing estimate is reported like a damaged
        // segment, under its own file name.
        exportPlayback(microphone, microphone, EchoReference{folder.path() / "echo.caf", 0.04}, std::nullopt,
                       destination, {}, 0, 0);
        ADD_FAILURE() << "an export without its estimate succeeded";
    } catch (const ExportError& error) {
        EXPECT_EQ(error.code(), ExportError::Code::unreadableSegment);
        EXPECT_EQ(error.name(), "echo.caf");
    }
    untouched();

    // Tracks without samples.
    writeSamples({}, folder.path() / "empty.caf", exportRate);
    try {
        exportPlayback({folder.path() / "empty.caf"}, {}, std::nullopt, std::nullopt, destination, {}, 0, 0);
        ADD_FAILURE() << "an empty track was exported";
    } catch (const ExportError& error) {
        // A file that opens but holds no samples is a different error from one that cannot be
        // read.
        EXPECT_EQ(error.code(), ExportError::Code::noAudio);
        EXPECT_EQ(std::string(error.what()), "There is no recorded audio to play.");
    }
    untouched();

    // Cancelled while the file is written.
    std::stop_source stop;
    bool sawTemporary = false;
    EXPECT_THROW(exportPlayback(
                     microphone, {}, std::nullopt, std::nullopt, destination,
                     [&](double f) {
                         if (f > 0.5) {
                             // Looks before asking to stop, while the temporary file should still
                             // be there. The result is kept across calls, as progress may be
                             // reported again after the request.
                             sawTemporary = sawTemporary || !strayFiles(folder.path()).empty();
                             stop.request_stop();
                         }
                     },
                     0, 0, stop.get_token()),
                 CancellationError);
    // Gives the emptiness checks their meaning: if the exporter used another prefix, `strayFiles`
    // would find nothing in any case and `untouched` would prove little.
    EXPECT_TRUE(sawTemporary);
    untouched();
}

TEST(PlaybackExport, WritesFloatSampleFiles) {
    test::TemporaryFolder folder;
    // 1e-6 is far below one 16-bit step of about 3e-5, so it comes back unchanged only from a file
    // that stores floats.
    const std::vector<float> samples = {0.0f, 0.25f, -0.5f, 1e-6f, 0.75f};
    writeSamples(samples, folder.path() / "microphone.caf", 16000);
    const auto reader = platform::AudioFileReader::open(folder.path() / "microphone.caf");
    EXPECT_EQ(reader->info().sampleRate, 16000);
    EXPECT_EQ(reader->info().channels, 1);
    EXPECT_EQ(reader->info().bitsPerSample, 32);
    // Larger than the five samples written, then cut to the count that was read, so the comparison
    // checks the length as well as the values.
    std::vector<float> back(8);
    back.resize(reader->readFloat(back.data(), back.size()));
    EXPECT_EQ(back, samples);

    // No samples is valid input here: the result is a file that opens with length 0.
    writeSamples({}, folder.path() / "none.caf", 16000);
    EXPECT_EQ(platform::AudioFileReader::open(folder.path() / "none.caf")->length(), 0);
    try {
        // Same samples and rate as above, so the refusal comes from the file extension.
        writeSamples(samples, folder.path() / "microphone.mp3", 16000);
        ADD_FAILURE() << "an mp3 file was written";
    } catch (const ExportError& error) {
        EXPECT_EQ(error.code(), ExportError::Code::invalidFormat);
        EXPECT_EQ(std::string(error.what()), "Corvanel could not create the playback audio format.");
    }
}

} // namespace
} // namespace corvanel
