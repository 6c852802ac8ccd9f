#pragma once

#include <QString>
#include <QTranslator>

#include <memory>
#include <string>
#include <vector>

namespace corvanel {

// The interface's translations: one compiled catalogue per language in the resources, under
// ":/i18n/corvanel_<language>.qm". English is the texts themselves and has none.
class Translations {
public:
    static constexpr const char* resourceFolder = ":/i18n";

    // "en" and the language of each catalogue in `folder`.
    static std::vector<std::string> shippedLanguages(const QString& folder = QString::fromLatin1(resourceFolder));

    // Loads the catalogue of `language` and installs it in the application; none for English or a
    // language without one (the texts then show as written).
    static std::unique_ptr<QTranslator> install(const std::string& language,
                                                const QString& folder = QString::fromLatin1(resourceFolder));
};

} // namespace corvanel
