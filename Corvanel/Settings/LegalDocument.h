#pragma once

#include <QString>

#include <optional>
#include <string_view>

namespace corvanel {

// The two documents the About pane opens, both resources of the application: the privacy policy, shown
// as Markdown blocks, and the notices of the software it is built with, shown as plain monospaced text.
enum class LegalDocument { privacy, notices };

std::string_view rawValue(LegalDocument document);
std::optional<LegalDocument> legalDocumentFromRawValue(std::string_view raw);
// "Privacy Policy", "Third-Party Notices".
std::string_view sheetTitle(LegalDocument document);
// "PRIVACY.md", "ThirdPartyNotices.txt".
std::string_view resourceName(LegalDocument document);

// Where the application's documents are.
inline const QString legalResourceFolder = QStringLiteral(":/legal");

// The document's whole text, read from `folder` as UTF-8 each time; a file that is missing or is not
// UTF-8 gives the sentence that says so instead.
QString legalDocumentText(LegalDocument document, const QString& folder = legalResourceFolder);

inline constexpr std::string_view missingDocumentText = "This document is missing from the app bundle.";

} // namespace corvanel
