/*
 * Hands each request for a recognizer to the module's `SpeechRecognizers` object, which
 * `sharedModule` supplies, so this code needs only the interface.
 */
#include "Platform/Speech/SpeechRecognizer.h"

#include "Platform/System/SharedModule.h"

#include <string>

namespace corvanel::platform {

namespace {

SpeechRecognizers& recognizers() {
    return sharedModule<SpeechRecognizers>(
        CORVANEL_POCKETSPHINX_MODULE, "corvanel_speech_recognizers", [](const char* reason) {
            // Puts the loader's reason into the error type that `open` promises its callers.
            return SpeechRecognizerError(std::string("The speech recognizer couldn’t be loaded. (") + reason +
                                         ")");
        });
}

} // namespace

std::unique_ptr<SpeechRecognizer> SpeechRecognizer::open(const PocketSphinxModels::Model& model) {
    return recognizers().open(model);
}

} // namespace corvanel::platform
