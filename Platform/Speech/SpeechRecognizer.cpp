#include "Platform/Speech/SpeechRecognizer.h"

#include "Platform/System/SharedModule.h"

namespace corvanel::platform {

namespace {

SpeechRecognizers& load() {
    try {
        return sharedModule<SpeechRecognizers>(CORVANEL_POCKETSPHINX_MODULE, "corvanel_speech_recognizers");
    } catch (const SharedModuleUnavailable& error) {
        throw SpeechRecognizerError(std::string("The speech recognizer couldn’t be loaded. (") + error.what() + ")");
    }
}

} // namespace

std::unique_ptr<SpeechRecognizer> SpeechRecognizer::open(const PocketSphinxModels::Model& model) {
    static SpeechRecognizers& recognizers = load();
    return recognizers.open(model);
}

} // namespace corvanel::platform
