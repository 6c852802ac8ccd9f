#pragma once

#include "Platform/Audio/AudioFormat.h"
#include "Platform/Speech/PocketSphinxModels.h"

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvanel::platform {

// A recognizer that could not be made or that failed while decoding; `what()` says why.
struct SpeechRecognizerError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One continuous recognition of one stream of speech by the system recognizer (PocketSphinx with an
// installed language model). Audio goes in as it comes; the recognizer cuts it into lines at the pauses it
// hears and answers, as it goes, the line in progress and each finished line, with the times of their words
// in seconds from the first sample it was given.
//
// One thread at a time: the caller feeds and finishes it in order. Different recognizers run side by side.
class SpeechRecognizer {
public:
    struct Word {
        std::string text;
        double start = 0;
        double end = 0;
        bool operator==(const Word&) const = default;
    };
    struct Result {
        std::string text; // the line's words, blank-separated; empty when nothing was recognised
        std::vector<Word> words;
        bool isFinal = false;
        bool operator==(const Result&) const = default;
    };

    // What it hears best, and all it takes: 16 kHz mono. The samples are quantised to 16 bits inside.
    static AudioFormat audioFormat() { return AudioFormat::float32(16000, 1, false); }

    // A recognizer over the model's files, the library opened at the first one. Throws
    // SpeechRecognizerError when the library cannot be loaded or the model read.
    static std::unique_ptr<SpeechRecognizer> open(const PocketSphinxModels::Model& model);

    virtual ~SpeechRecognizer() = default;

    // Decodes more samples (in [-1, 1]); answers what they brought: a final result at each end of speech,
    // the line in progress when it changed. Throws SpeechRecognizerError.
    virtual std::vector<Result> feed(const float* samples, std::size_t count) = 0;
    // The end of the audio: the final result of the line still in progress, if any. Throws
    // SpeechRecognizerError.
    virtual std::vector<Result> finish() = 0;
};

// What the recognizer module offers: recognizers. The library with its numeric libraries behind it (BLAS,
// LAPACK and OpenBLAS, which starts its threads when loaded) is needed only when captions fall back on it,
// so the code that calls it is a module of ours (Platform/Modules/PocketSphinx) opened at the first one.
class SpeechRecognizers {
public:
    virtual std::unique_ptr<SpeechRecognizer> open(const PocketSphinxModels::Model& model) = 0;

protected:
    ~SpeechRecognizers() = default;
};

} // namespace corvanel::platform
