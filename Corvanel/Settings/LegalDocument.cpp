/*
 * Maps each legal document to its key, title and file name, and reads its text from a folder.
 * Failures to open, read or decode all end in the same fallback sentence, so a caller gets text to
 * show and no error.
 */
#include "Corvanel/Settings/LegalDocument.h"

#include "CorvanelCore/Foundation/UTF8.h"

#include <QDir>
#include <QFile>

namespace corvanel {

// An enumerator added later would silently come out as "notices" here, and likewise in the title
// and file name below.
std::string_view rawValue(LegalDocument document) {
    return document == LegalDocument::privacy ? "privacy" : "notices";
}

std::optional<LegalDocument> legalDocumentFromRawValue(std::string_view raw) {
    if (raw == "privacy")
        return LegalDocument::privacy;
    if (raw == "notices")
        return LegalDocument::notices;
    return std::nullopt;
}

std::string_view sheetTitle(LegalDocument document) {
    return document == LegalDocument::privacy ? "Privacy Policy" : "Third-Party Notices";
}

std::string_view resourceName(LegalDocument document) {
    return document == LegalDocument::privacy ? "PRIVACY.md" : "ThirdPartyNotices.txt";
}

QString legalDocumentText(LegalDocument document, const QString& folder) {
    const std::string_view name = resourceName(document);
    QFile file(QDir(folder).filePath(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()))));
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        // Tested before converting, because fromUtf8 replaces malformed bytes instead of failing
        // and would show a damaged file as garbled text.
        if (file.error() == QFileDevice::NoError &&
            UTF8::isValid(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))))
            return QString::fromUtf8(bytes);
    }
    return QString::fromUtf8(missingDocumentText.data(), static_cast<qsizetype>(missingDocumentText.size()));
}

} // namespace corvanel
