#include "CorvanelKit/Passes/SystemSpeechTranscriber.h"

#include <algorithm>

namespace corvanel {

using platform::LanguageIdentifier;

namespace {

// An identifier that is no language at all reads as one without a language code, as the platform's
// locales do; two such match each other.
LanguageIdentifier languageOf(const std::string& identifier) {
    return LanguageIdentifier::parse(identifier).value_or(LanguageIdentifier{});
}

} // namespace

std::string SystemSpeechTranscriber::chooseLocale(const std::vector<std::string>& supported,
                                                  const std::optional<LanguageIdentifier>& requested,
                                                  const std::vector<std::string>& preferredLanguages) {
    std::vector<std::string> candidates = preferredLanguages;
    if (requested) {
        auto own = std::find_if(preferredLanguages.begin(), preferredLanguages.end(), [&](const std::string& preferred) {
            return languageOf(preferred).language == requested->language;
        });
        candidates.insert(candidates.begin(), own != preferredLanguages.end() ? *own : requested->maximal().tag());
    }

    for (const std::string& candidate : candidates) {
        LanguageIdentifier language = languageOf(candidate);
        LanguageIdentifier maximal = language.maximal();
        std::vector<const std::string*> matching;
        for (const std::string& locale : supported)
            if (languageOf(locale).language == language.language)
                matching.push_back(&locale);
        if (matching.empty())
            continue;
        for (const std::string* locale : matching)
            if (languageOf(*locale).region == maximal.region)
                return *locale;
        return *matching.front();
    }

    if (std::find(supported.begin(), supported.end(), "en_US") != supported.end())
        return "en_US";
    if (!supported.empty())
        return supported.front();
    return "en_US";
}

} // namespace corvanel
