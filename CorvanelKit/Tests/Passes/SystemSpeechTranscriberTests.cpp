#include "CorvanelKit/Passes/SystemSpeechTranscriber.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using platform::LanguageIdentifier;

TEST(SystemSpeechTranscriberTest, ChoosesTheCaptionLocale) {
    struct Case {
        const char* name;
        std::vector<std::string> supported;
        std::optional<LanguageIdentifier> requested;
        std::vector<std::string> preferred;
        const char* chosen;
    } cases[] = {
        {"the library's language before the preferred ones", {"de_DE", "en_US", "fr_FR"},
         LanguageIdentifier{"fr", "", ""}, {"de-DE"}, "fr_FR"},
        {"the user's own variant of the library's language", {"en_GB", "en_US"}, LanguageIdentifier{"en", "", ""},
         {"en-GB", "de-DE"}, "en_GB"},
        {"the library's language in its likely region", {"pt_PT", "pt_BR"}, LanguageIdentifier{"pt", "", ""}, {},
         "pt_BR"},
        {"the first of the language when no region matches", {"en_GB", "en_AU"}, LanguageIdentifier{"en", "", ""},
         {}, "en_GB"},
        {"the preferred languages in order", {"de_DE", "fr_FR"}, std::nullopt, {"it-IT", "fr-CA", "de-DE"}, "fr_FR"},
        {"POSIX names as Linux gives them", {"de_AT", "de_DE"}, std::nullopt, {"de_AT.UTF-8"}, "de_AT"},
        {"no match falls back on en_US", {"de_DE", "en_US"}, LanguageIdentifier{"ja", "", ""}, {"ko-KR"}, "en_US"},
        {"no match and no en_US: the first supported", {"de_DE", "fr_FR"}, std::nullopt, {"ja-JP"}, "de_DE"},
        {"nothing supported", {}, LanguageIdentifier{"de", "", ""}, {"de-DE"}, "en_US"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SystemSpeechTranscriber::chooseLocale(c.supported, c.requested, c.preferred), c.chosen);
    }
}

} // namespace
} // namespace corvanel
