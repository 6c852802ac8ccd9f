#include "Platform/Text/LanguageRecognizer.h"

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>

namespace corvanel::platform {
namespace {

class Cld2 final : public LanguageRecognizer {
public:
    std::string prevailing(std::string_view text) override {
        CLD2::CLDHints hints{nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
        CLD2::Language top3[3];
        int percent3[3];
        double scores3[3];
        int textBytes = 0;
        bool reliable = false;
        int validPrefix = 0;
        CLD2::Language language = CLD2::ExtDetectLanguageSummaryCheckUTF8(
            text.data(), static_cast<int>(text.size()), true, &hints, 0, top3, percent3, scores3, nullptr,
            &textBytes, &reliable, &validPrefix);
        // Text without letters (digits, punctuation) is undetermined; CLD2 would otherwise fall back on
        // English.
        if (language == CLD2::UNKNOWN_LANGUAGE || language == CLD2::TG_UNKNOWN_LANGUAGE || textBytes == 0)
            return {};
        const char* code = CLD2::LanguageCode(language);
        if (code == nullptr || std::string_view(code) == "un")
            return {};
        return code;
    }
};

} // namespace
} // namespace corvanel::platform

// The module's one entry: LanguageRecognizer::shared opens the module and calls it once.
extern "C" __attribute__((visibility("default"))) corvanel::platform::LanguageRecognizer*
corvanel_language_recognizer() {
    static corvanel::platform::Cld2 recognizer;
    return &recognizer;
}
