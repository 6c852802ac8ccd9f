/*
 * Supplies the About pane with its version line and with the legal document open in its sheet. A
 * choice arrives as raw text through setDocumentText() or as a value through setDocument(), which
 * loads the text, stores the choice and signals the change. The privacy policy is parsed into
 * blocks_ and the other document goes into noticesText_ as plain text; loading one empties the
 * other.
 */
#include "Corvanel/Settings/AboutSettings.h"

namespace corvanel {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString aboutText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace

AboutSettings::AboutSettings(bool sandboxed, ApplicationVersion version, QString documentFolder, QObject* parent)
    : QObject(parent), sandboxed_(sandboxed), version_(std::move(version)), folder_(std::move(documentFolder)),
      blocks_(std::make_unique<MarkdownBlockModel>()) {}

AboutSettings::~AboutSettings() = default;

QString AboutSettings::versionText(const ApplicationVersion& version) {
    const auto shown = [](const std::string& part) {
        return part.empty() ? QStringLiteral("\u2013") : QString::fromStdString(part);
    };
    // Both parts are filled in by one arg() call, so a "%2" inside the version would stay as it
    // is. Version "1.4" without a build gives "Version 1.4 (–)".
    return QStringLiteral("Version %1 (%2)").arg(shown(version.version), shown(version.build));
}

void AboutSettings::setDocument(std::optional<LegalDocument> document) {
    // Opening reads the file again, so a document opened twice shows what the file holds now. Closing
    // keeps the text, which the sheet still shows as it goes.
    const QString noticesBefore = noticesText_;
    if (document) {
        const QString text = legalDocumentText(*document, folder_);
        if (*document == LegalDocument::privacy) {
            const QByteArray bytes = text.toUtf8();
            blocks_->setBlocks(MarkdownBlock::parse(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
            noticesText_.clear();
        } else {
            blocks_->setBlocks({});
            noticesText_ = text;
        }
    }
    // Opening the same document again signals only if the notices text changed; new policy text
    // reaches the view through the blocks_ model.
    if (document == document_ && noticesText_ == noticesBefore)
        return;
    document_ = document;
    emit documentChanged();
}

QString AboutSettings::documentText() const { return document_ ? aboutText(rawValue(*document_)) : QString(); }

void AboutSettings::setDocumentText(const QString& raw) { setDocument(legalDocumentFromRawValue(raw.toStdString())); }

QString AboutSettings::documentTitle() const { return document_ ? aboutText(sheetTitle(*document_)) : QString(); }

} // namespace corvanel
