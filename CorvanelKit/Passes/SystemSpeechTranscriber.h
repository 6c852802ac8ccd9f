#pragma once

#include "CorvanelCore/Foundation/Channel.h"
#include "CorvanelCore/Foundation/Error.h"
#include "CorvanelKit/Capture/LiveAudioQueue.h"
#include "CorvanelKit/Speech/TranscriptionEvent.h"
#include "Platform/Speech/SpeechRecognizer.h"
#include "Platform/Text/LanguageIdentifier.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvanel {

// The system speech recognizer that live captions fall back on when the application's own speech model
// cannot serve them: PocketSphinx with the language models the desktop's packages installed. Nothing is
// downloaded; a language without an installed model is not supported.
struct SystemSpeechTranscriber {
    class TranscriberError : public Error {
    public:
        enum class Code { localeNotSupported };
        // "On-device transcription doesn’t support English (United States).", the locale named in the
        // process's language (its identifier when it has no name).
        static TranscriberError localeNotSupported(const std::string& locale);
        Code code() const noexcept { return code_; }
        const std::string& locale() const noexcept { return locale_; }

    private:
        TranscriberError(Code code, std::string locale, std::string message)
            : Error(std::move(message)), code_(code), locale_(std::move(locale)) {}
        Code code_;
        std::string locale_;
    };

    // What captions ask of the system: the languages with an installed model, and a recognizer for one.
    // Tests give their own.
    struct Recognizers {
        std::function<std::vector<std::string>()> installedLocales;
        // Throws platform::SpeechRecognizerError when the recognizer cannot be made.
        std::function<std::unique_ptr<platform::SpeechRecognizer>(const std::string& locale)> open;
        // PocketSphinx over the installed models.
        static Recognizers system();
    };

    // The most seconds of audio that may wait for the recognizer before the captions give up.
    static constexpr double backlogLimit = 45;

    // Live captions of one track: `ready`, `inputStarted` with the host time of the first chunk, then the
    // lines in progress and the finished lines, with times in seconds from that chunk. Every diagnostic
    // line starts with `label` ("live/mic"). The stream ends normally once the audio has ended and every
    // line is out; else it finishes with the error (TranscriberError, LiveCaptionsError::couldNotKeepUp
    // when more than 45 s of audio wait, the converter's or the recognizer's error, CancellationError).
    // The captions run on threads of their own, stopped when the consumer cancels the channel and waited
    // for when the last reference to it goes.
    static std::shared_ptr<Channel<TranscriptionEvent>> captions(LiveAudioQueue::Stream audio, std::string locale,
                                                                 std::string label,
                                                                 Recognizers recognizers = Recognizers::system());

    // The locales ("en_US") the recognizer has models for.
    static std::vector<std::string> supportedLocales(const Recognizers& recognizers = Recognizers::system());

    // Throws TranscriberError::localeNotSupported unless a model for the locale is installed.
    static void ensureModel(const std::string& locale, const Recognizers& recognizers = Recognizers::system());

    // The smallest start and the largest end of the result's timed words; none without words.
    static std::pair<std::optional<double>, std::optional<double>>
    timeRange(const platform::SpeechRecognizer::Result& result);

    // The locale of live captions, among the locales the recognizer supports ("en_US" identifiers). The
    // language asked for comes first, as the user's own preferred variant of it when one of the preferred
    // languages shares its language code, else with its likely script and region; then the preferred
    // languages in order. The first candidate whose language some supported locale shares picks, among
    // those, the one of its likely region, else the first. With no match: "en_US" when supported, else the
    // first supported locale, else "en_US".
    static std::string chooseLocale(const std::vector<std::string>& supported,
                                    const std::optional<platform::LanguageIdentifier>& requested,
                                    const std::vector<std::string>& preferredLanguages);
};

} // namespace corvanel
