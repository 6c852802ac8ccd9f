#pragma once

// A call made up for testing echo removal: two espeak-ng voices, the far one played through a seeded
// synthetic room into the microphone with the near voice and a little noise. Every part is kept apart, so
// the canceller's output can be scored against the known near end.

#include "CorvanelKit/Capture/AudioSampleLoader.h"
#include "CorvanelKit/Echo/BlockConvolver.h"
#include "Platform/AudioFile/PcmFileWriter.h"
#include "Platform/AudioFile/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <map>
#include <sstream>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace corvanel::test {

struct SpokenLine {
    std::string text;
    double start = 0; // seconds of the call where the voice is heard (silence trimmed)
    double end = 0;
};

struct GeneratedCall {
    enum class Room { linear, pathChange, clippedLoudspeaker, headphones };

    static constexpr int rate = 16000;
    static constexpr std::int64_t delaySamples = 640; // 40 ms from the system track to the microphone

    std::vector<float> system;     // what the far side sent (the system track)
    std::vector<float> echo;       // what of it reached the microphone
    std::vector<float> near;       // the near voice as the microphone heard it
    std::vector<float> noise;      // the room's noise
    std::vector<float> microphone; // echo + near + noise
    std::vector<SpokenLine> farLines, nearLines;
};

namespace generated {

inline constexpr int rate() { return GeneratedCall::rate; }

inline const std::vector<std::string>& farTexts() {
    static const std::vector<std::string> texts = {
        "The quarterly numbers look better than we expected after the spring launch.",
        "Can everyone see the slides, or should I share my screen again?",
        "We moved the deadline for the second milestone to the end of March.",
        "Marketing wants a short demo video before the conference in Berlin.",
        "I spoke with the vendor yesterday and they agreed to lower the price.",
        "The test results from the new build are still coming in this afternoon.",
        "Let me walk you through the budget for the next two quarters.",
        "Our customers keep asking for a simpler way to export their reports.",
        "The server migration finished over the weekend without any downtime.",
        "I would like to hear what the design team thinks about the new layout.",
        "There are three open questions left from the meeting last Thursday.",
        "We should probably hire one more engineer for the mobile application.",
        "Please send me the final contract once legal has reviewed it.",
        "The training sessions will start on Monday at nine in the morning.",
        "Sales in the northern region grew by almost twelve percent this year.",
        "I am not sure the current plan leaves enough time for proper testing.",
    };
    return texts;
}

inline const std::vector<std::string>& nearTexts() {
    static const std::vector<std::string> texts = {
        "I think we should ship it next week.",
        "That sounds reasonable to me, go ahead.",
        "Could you repeat the last number, please?",
        "We tried that already and it did not work.",
        "Let us keep the old version for one more month.",
        "I can take care of the customer emails today.",
        "How long would the migration take in total?",
        "My team can start on the export feature tomorrow.",
        "I agree, the layout needs another round of reviews.",
        "Send the draft to me and I will read it tonight.",
    };
    return texts;
}

// One sentence spoken by espeak-ng at 16 kHz, trimmed of leading and trailing silence and scaled to an
// RMS of `level`. Made once per text, voice and speed for the whole test program.
//
// espeak-ng starts the same noise sequence for the fricatives of every utterance, which two real people
// never share: the near voice is therefore read at `stretch` times the rate (a slightly slower, lower
// voice), so that its noise no longer lines up sample for sample with the far voice's.
inline std::vector<float> spoken(const std::string& text, const std::string& voice, int speed, float level,
                                 double stretch = 1) {
    static std::map<std::string, std::vector<float>> made;
    const std::string key = voice + "|" + std::to_string(speed) + "|" + std::to_string(stretch) + "|" + text;
    auto found = made.find(key);
    if (found == made.end()) {
        std::string folder = (std::filesystem::temp_directory_path() / "corvanel-speech-XXXXXX").string();
        if (!::mkdtemp(folder.data()))
            throw std::runtime_error("cannot make a folder for generated speech");
        const auto wav = std::filesystem::path(folder) / "line.wav";
        const std::string command = "espeak-ng -v " + voice + " -s " + std::to_string(speed) + " -w '" +
                                    wav.string() + "' '" + text + "' 2>/dev/null";
        const int status = std::system(command.c_str());
        std::vector<float> samples;
        if (status == 0)
            samples = AudioSampleLoader::samples({wav}, rate() * stretch);
        std::filesystem::remove_all(folder);
        if (samples.empty())
            throw std::runtime_error("espeak-ng is missing or failed: run scripts/bootstrap");
        auto loud = [](float v) { return std::abs(v) > 0.01f; };
        const auto first = std::find_if(samples.begin(), samples.end(), loud);
        const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
        std::vector<float> trimmed(first, std::max(first, last));
        found = made.emplace(key, std::move(trimmed)).first;
    }
    std::vector<float> line = found->second;
    double sum = 0;
    for (float v : line)
        sum += double(v) * v;
    const float scale = level / float(std::sqrt(sum / double(std::max<std::size_t>(line.size(), 1))));
    for (float& v : line)
        v *= scale;
    return line;
}

// A room impulse response: the direct path after the delay, then a decaying random tail with the given
// reverberation time (about 5 dB below the direct path, as a laptop's speaker and microphone have it),
// scaled to a total gain `gain` (its Euclidean norm).
inline std::vector<float> room(unsigned seed, double rt60, float gain) {
    std::mt19937 random(seed);
    std::normal_distribution<float> gauss(0, 1);
    const std::int64_t length = GeneratedCall::delaySamples + std::int64_t(rt60 * rate());
    std::vector<float> response(std::size_t(length), 0.0f);
    response[std::size_t(GeneratedCall::delaySamples)] = 1;
    for (std::int64_t n = GeneratedCall::delaySamples + 1; n < length; ++n) {
        const double t = double(n - GeneratedCall::delaySamples) / rate();
        response[std::size_t(n)] = 0.03f * gauss(random) * float(std::exp(-6.908 * t / rt60));
    }
    double norm = 0;
    for (float v : response)
        norm += double(v) * v;
    for (float& v : response)
        v *= gain / float(std::sqrt(norm));
    return response;
}

// out[n] = Σ response[k] · signal[n − k] for n in [from, to), through FFT blocks (the convolver is checked
// against the direct sum on its own).
inline void convolveInto(const std::vector<float>& signal, const std::vector<float>& response, std::size_t from,
                         std::size_t to, std::vector<float>& out) {
    constexpr std::size_t block = 32768;
    BlockConvolver convolver(block, response.size());
    std::vector<float> part(block);
    for (std::size_t at = from; at < to; at += block) {
        const std::size_t count = std::min(block, to - at);
        convolver.convolve(signal, 0, response, std::int64_t(at), count, 0, part);
        std::copy_n(part.begin(), count, out.begin() + std::ptrdiff_t(at));
    }
}

} // namespace generated

// Gaussian white noise of the given deviation, the same for the same seed.
inline std::vector<float> whiteNoise(std::size_t count, unsigned seed, float deviation) {
    std::mt19937 random(seed);
    std::normal_distribution<float> gauss(0, deviation);
    std::vector<float> values(count);
    for (float& v : values)
        v = gauss(random);
    return values;
}

// The plainest echo: a far side of white noise heard `delay` samples late at half its level, over a faint
// room.
struct PureDelayCall {
    std::vector<float> system, microphone;
    explicit PureDelayCall(std::size_t length, std::int64_t delay = 200) {
        system = whiteNoise(length, 1, 0.1f);
        microphone = whiteNoise(length, 2, 0.001f);
        for (std::size_t n = std::size_t(delay); n < length; ++n)
            microphone[n] += 0.5f * system[n - std::size_t(delay)];
    }
};

// A call of about `seconds`: far talk, near talk in the gaps and stretches of double talk, in a repeating
// pattern that starts with the far side alone, as calls do.
inline GeneratedCall generateCall(GeneratedCall::Room roomKind, double seconds, unsigned seed = 1) {
    using namespace generated;
    GeneratedCall call;
    const auto length = std::size_t(seconds * rate());
    call.system.assign(length, 0);
    call.near.assign(length, 0);
    enum class Turn { far, nearAlone, doubleTalk };
    const Turn pattern[] = {Turn::far, Turn::far, Turn::nearAlone, Turn::far, Turn::doubleTalk, Turn::nearAlone,
                            Turn::far, Turn::doubleTalk};
    std::mt19937 random(seed);
    std::size_t farIndex = 0, nearIndex = 0;
    double t = 0.5;
    auto place = [&](std::vector<float>& track, const std::vector<float>& line, double at) {
        const auto first = std::size_t(at * rate());
        for (std::size_t i = 0; i < line.size() && first + i < track.size(); ++i)
            track[first + i] += line[i];
        return double(line.size()) / rate();
    };
    for (std::size_t turn = 0; t < seconds; ++turn) {
        const Turn kind = pattern[turn % std::size(pattern)];
        const double gap = 0.4 + 0.4 * std::uniform_real_distribution<double>(0, 1)(random);
        double taken = 0;
        if (kind != Turn::nearAlone) {
            const std::string& text = farTexts()[farIndex++ % farTexts().size()];
            const double duration = place(call.system, spoken(text, "en-us", 165 + int(farIndex % 3) * 10, 0.1f), t);
            if (t + duration <= seconds)
                call.farLines.push_back({text, t, t + duration});
            taken = duration;
        }
        if (kind != Turn::far) {
            const std::string& text = nearTexts()[nearIndex++ % nearTexts().size()];
            const double at = kind == Turn::doubleTalk ? t + 0.6 : t;
            const double duration = place(call.near, spoken(text, "en+f3", 170, 0.035f, 1.1), at);
            if (at + duration <= seconds)
                call.nearLines.push_back({text, at, at + duration});
            taken = std::max(taken, at - t + duration);
        }
        t += taken + gap;
    }

    call.echo.assign(length, 0);
    switch (roomKind) {
    case GeneratedCall::Room::linear:
        convolveInto(call.system, room(seed + 10, 0.3, 0.6f), 0, length, call.echo);
        break;
    case GeneratedCall::Room::pathChange: {
        // Someone moves the laptop halfway through: the same direct path, other reflections.
        convolveInto(call.system, room(seed + 10, 0.3, 0.6f), 0, length / 2, call.echo);
        convolveInto(call.system, room(seed + 20, 0.3, 0.6f), length / 2, length, call.echo);
        break;
    }
    case GeneratedCall::Room::clippedLoudspeaker: {
        std::vector<float> played(call.system);
        // The loudest syllables drive the speaker past its limit (14 dB above the speech level).
        for (float& v : played)
            v = std::clamp(v, -0.5f, 0.5f);
        convolveInto(played, room(seed + 10, 0.3, 0.6f), 0, length, call.echo);
        break;
    }
    case GeneratedCall::Room::headphones:
        break;
    }

    std::mt19937 noiseRandom(seed + 99);
    std::normal_distribution<float> gauss(0, 0.000562f); // −65 dBFS
    call.noise.resize(length);
    for (float& v : call.noise)
        v = gauss(noiseRandom);
    call.microphone.resize(length);
    for (std::size_t n = 0; n < length; ++n)
        call.microphone[n] = call.echo[n] + call.near[n] + call.noise[n];
    return call;
}

// A track of the call at another rate (the playback export works at 48 kHz), converted as the track
// reader converts.
inline std::vector<float> atRate(const std::vector<float>& samples, double rate) {
    std::vector<float> converted;
    platform::Resampler resampler(GeneratedCall::rate, rate);
    // In blocks, as the track reader feeds it: the converter sizes its output to the whole of each block.
    constexpr std::size_t block = 16384;
    for (std::size_t at = 0; at < samples.size(); at += block)
        resampler.process(samples.data() + at, std::min(block, samples.size() - at), converted);
    resampler.drain(converted);
    converted.resize(std::size_t(std::llround(double(samples.size()) * rate / GeneratedCall::rate)), 0.0f);
    return converted;
}

// The track as the recorder leaves it: CAF segments of 16-bit samples, `segmentSeconds` each, named in
// recording order inside `folder`, which is created. Answers the files in order.
inline std::vector<std::filesystem::path> writeSegments(const std::vector<float>& samples, int rate,
                                                        const std::filesystem::path& folder,
                                                        double segmentSeconds = 60) {
    std::filesystem::create_directories(folder);
    const auto segment = std::size_t(segmentSeconds * rate);
    std::vector<std::filesystem::path> files;
    for (std::size_t at = 0, index = 0; at < samples.size(); at += segment, ++index) {
        std::ostringstream name;
        name << std::setw(5) << std::setfill('0') << index << ".caf";
        files.push_back(folder / name.str());
        platform::PcmFileWriter file(files.back(), platform::PcmFileWriter::Container::caf,
                                     platform::PcmFileWriter::Sample::int16, rate, 1);
        file.writeFloat(samples.data() + at, std::min(segment, samples.size() - at));
        file.close();
    }
    return files;
}

} // namespace corvanel::test
