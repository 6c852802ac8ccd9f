#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "CorvanelCore/Foundation/Task.h"
#include "Platform/Crypto/SecureBytes.h"
#include "Platform/Keychain/Keyring.h"
#include <filesystem>
#include <functional>
#include <optional>
#endif

namespace corvanel {

class SessionController;
class UserDefaults;

// The Sync pane's "Server" section: drafts of where this computer's sync server is and how it signs in,
// saved into `SyncServerSettings` (the user defaults for the host or socket folder, port, database, role
// and CA file; the keyring for the password). The pane keeps no setting of its own.
//
// The password is handed to `save` and goes from there to the keyring alone: it is no property, and
// nothing here logs it. A draft naming a server on another computer without a CA file is refused, with
// the note that says why, since the transport would refuse to reach it unverified.
//
// Main thread; the keyring is written in the background, and `onSaved` runs once both are written, so
// that the sync controller reads the settings again.
class SyncServerForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the Sync pane's settings")
    Q_PROPERTY(QString host READ host WRITE setHost NOTIFY draftChanged)
    Q_PROPERTY(QString port READ port WRITE setPort NOTIFY draftChanged)
    Q_PROPERTY(QString database READ database WRITE setDatabase NOTIFY draftChanged)
    Q_PROPERTY(QString role READ role WRITE setRole NOTIFY draftChanged)
    Q_PROPERTY(QString caFile READ caFile WRITE setCAFile NOTIFY draftChanged)
    // Whether a password was typed and not saved yet.
    Q_PROPERTY(bool passwordEdited READ passwordEdited WRITE setPasswordEdited NOTIFY draftChanged)
    Q_PROPERTY(bool hasPassword READ hasPassword NOTIFY hasPasswordChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY draftChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY draftChanged)
    // What keeps the draft from being saved, or why the last save failed; empty when nothing does.
    Q_PROPERTY(QString error READ error NOTIFY draftChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY draftChanged)

public:
    // The CA file the user picked, none when the chooser was cancelled.
    using Chooser = std::function<std::optional<std::filesystem::path>()>;

    // The defaults must outlive the form.
    SyncServerForm(SessionController& session, UserDefaults& defaults, std::function<void()> onSaved,
                   Chooser chooseCAFile, QObject* parent = nullptr);
    ~SyncServerForm() override;

    // The file dialog of "Choose…": one existing file, run modally.
    static std::optional<std::filesystem::path> chooseWithDialog();
    // Why a draft cannot be saved, empty when it can: a port that is no port, or another computer without
    // its CA file.
    static QString problem(const QString& host, const QString& port, const QString& caFile);

    QString host() const { return host_; }
    void setHost(const QString& host);
    QString port() const { return port_; }
    void setPort(const QString& port);
    QString database() const { return database_; }
    void setDatabase(const QString& database);
    QString role() const { return role_; }
    void setRole(const QString& role);
    QString caFile() const { return caFile_; }
    void setCAFile(const QString& file);
    bool passwordEdited() const noexcept { return passwordEdited_; }
    void setPasswordEdited(bool edited);
    bool hasPassword() const noexcept { return hasPassword_; }
    bool canSave() const;
    bool isSaving() const noexcept { return isSaving_; }
    QString error() const;
    QString notice() const { return notice_; }

    // Reads the drafts back from the settings, and whether the keyring holds a password (in the
    // background). The drafts are read when the form is made; the keyring is asked only from here, when
    // the section is shown.
    Q_INVOKABLE void reload();
    // Writes the password, when `password` is not empty, then the drafts; a password the keyring did not
    // take saves nothing, and says why. An empty password keeps the one stored; with none stored nothing is
    // saved, and the note asks for it.
    Q_INVOKABLE void save(const QString& password);
    // The note of a password the keyring did not take.
    static QString keyringFailure(platform::KeyringError::Reason reason);
    Q_INVOKABLE void chooseCAFile();

signals:
    void draftChanged();
    void hasPasswordChanged();

private:
    void readDrafts();
    void writeDrafts();
    void edit(QString& field, const QString& value);
    void setHasPassword(bool has);
    void lookForPassword();
    Task<void> runLookForPassword();
    Task<void> runSave(platform::SecureString secret);

    SessionController& session_;
    UserDefaults& defaults_;
    std::function<void()> onSaved_;
    Chooser chooseCAFile_;
    QString host_, port_, database_, role_, caFile_;
    bool passwordEdited_ = false;
    bool hasPassword_ = false;
    bool isSaving_ = false;
    // A password was typed and the keyring refused it: a Save without one would keep the rest half.
    bool passwordRefused_ = false;
    bool edited_ = false;
    QString saveError_;
    QString notice_;
};

} // namespace corvanel
