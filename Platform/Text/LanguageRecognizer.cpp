#include "Platform/Text/LanguageRecognizer.h"

#include "Platform/System/SharedModule.h"

#include <stdexcept>
#include <string>

namespace corvanel::platform {

LanguageRecognizer& LanguageRecognizer::shared() {
    return sharedModule<LanguageRecognizer>(
        CORVANEL_CLD2_MODULE, "corvanel_language_recognizer", [](const char* reason) {
            return std::runtime_error(
                std::string("The language of a text can’t be recognised because CLD2 couldn’t be loaded. (") +
                reason + ")");
        });
}

} // namespace corvanel::platform
