#pragma once

#include "Corvanel/Settings/MarkdownBlockModel.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "Corvanel/Settings/LegalDocument.h"
#include "Corvanel/Shell/ApplicationVersion.h"
#include <memory>
#include <optional>
#endif

namespace corvanel {

// What the About pane shows besides fixed text: the version, whether this copy is sandboxed (it then reads
// no meeting windows, and says so), and the document open in its sheet, if any. Opening a document reads
// it again: the privacy policy into `blocks`, the notices into `noticesText`.
//
// Main thread.
class AboutSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings window")
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(bool sandboxed READ sandboxed CONSTANT)
    Q_PROPERTY(QString document READ documentText WRITE setDocumentText NOTIFY documentChanged)
    Q_PROPERTY(QString documentTitle READ documentTitle NOTIFY documentChanged)
    Q_PROPERTY(QString noticesText READ noticesText NOTIFY documentChanged)
    Q_PROPERTY(corvanel::MarkdownBlockModel* blocks READ blocks CONSTANT)

public:
    AboutSettings(bool sandboxed, ApplicationVersion version = ApplicationVersion::current(),
                  QString documentFolder = legalResourceFolder, QObject* parent = nullptr);
    ~AboutSettings() override;

    // "Version <version> (<build>)", an en dash for each that is unset.
    static QString versionText(const ApplicationVersion& version);
    QString versionText() const { return versionText(version_); }
    bool sandboxed() const noexcept { return sandboxed_; }

    std::optional<LegalDocument> document() const noexcept { return document_; }
    void setDocument(std::optional<LegalDocument> document);
    // The document's raw value, empty for none; a text that names no document closes the sheet.
    QString documentText() const;
    void setDocumentText(const QString& raw);
    QString documentTitle() const;
    QString noticesText() const { return noticesText_; }
    MarkdownBlockModel* blocks() const noexcept { return blocks_.get(); }

signals:
    void documentChanged();

private:
    const bool sandboxed_;
    const ApplicationVersion version_;
    const QString folder_;
    std::optional<LegalDocument> document_;
    QString noticesText_;
    std::unique_ptr<MarkdownBlockModel> blocks_;
};

} // namespace corvanel
