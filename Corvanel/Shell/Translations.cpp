#include "Corvanel/Shell/Translations.h"

#include "CorvanelCore/Logging/FileLog.h"

#include <QCoreApplication>
#include <QDir>

namespace corvanel {

namespace {
const QString prefix = QStringLiteral("corvanel_");
const QString suffix = QStringLiteral(".qm");
} // namespace

std::vector<std::string> Translations::shippedLanguages(const QString& folder) {
    std::vector<std::string> languages{"en"};
    const QStringList files = QDir(folder).entryList({prefix + QLatin1Char('*') + suffix}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        const QString language = file.mid(prefix.size(), file.size() - prefix.size() - suffix.size());
        if (!language.isEmpty() && language != QLatin1String("en"))
            languages.push_back(language.toStdString());
    }
    return languages;
}

std::unique_ptr<QTranslator> Translations::install(const std::string& language, const QString& folder) {
    if (language == "en")
        return nullptr;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(prefix + QString::fromStdString(language) + suffix, folder)) {
        FileLog::write("app: no translation for " + language);
        return nullptr;
    }
    QCoreApplication::installTranslator(translator.get());
    return translator;
}

} // namespace corvanel
