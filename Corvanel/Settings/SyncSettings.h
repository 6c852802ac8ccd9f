#pragma once

#include "Corvanel/Settings/CopyFeedback.h"
#include "Corvanel/Settings/SyncServerForm.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "CorvanelCore/Foundation/Task.h"
#include "CorvanelSync/Encryption/RecoveryKey.h"
#include "CorvanelSync/Engine/LibrarySync.h"
#include "Platform/Crypto/SecureBytes.h"
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#endif

namespace corvanel {

class SessionController;
class UserDefaults;

// The Sync pane's rules: the switch, the line under it that says what sync is doing, the one action the
// user may have to take (make room on the server, enter the recovery key), the last error, and the new
// recovery key to show once, with its copy and its text file. Everything it shows is read from the sync
// controller as it changes; everything it does is the controller's. Without a controller, or with no
// sync server set up, the switch is disabled and the line reads "Off".
//
// Main thread. The key's text file is written in the background.
class SyncSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings window")
    Q_PROPERTY(bool isAvailable READ isAvailable NOTIFY stateChanged)
    Q_PROPERTY(bool switchOn READ switchOn NOTIFY stateChanged)
    Q_PROPERTY(bool switchEnabled READ switchEnabled NOTIFY stateChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY stateChanged)
    // "storage" (Try Again), "recoveryKey" (Enter Recovery Key…) or empty.
    Q_PROPERTY(QString actions READ actions NOTIFY stateChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY stateChanged)
    // What the user should know of while it holds, each a sentence of its own; empty when nothing is wrong.
    Q_PROPERTY(QStringList problems READ problems NOTIFY stateChanged)
    // The new recovery key's text, empty while there is none to show.
    Q_PROPERTY(QString recoveryKey READ recoveryKey NOTIFY recoveryKeyChanged)
    // Why the last save of the key's text file failed; empty when it did not.
    Q_PROPERTY(QString keyFileError READ keyFileError NOTIFY keyFileErrorChanged)
    Q_PROPERTY(corvanel::SyncServerForm* server READ server CONSTANT)

public:
    // What sync meets that the user can act on or should know, beside the status.
    struct Problems {
        // Why the server does not answer, in the user's words; none while it does.
        std::optional<std::string> server;
        // Fetched records refused as damaged and kept to try again.
        std::size_t damagedRecords = 0;
        // The server holds the library's key, which this computer lacks.
        bool keyMissing = false;
        bool operator==(const Problems&) const = default;
    };

    // What the pane needs of the sync controller. Its operations return at once; `onChange` is called on
    // the main thread after any of the values changed.
    class Controller {
    public:
        virtual ~Controller() = default;
        virtual bool isAvailable() const = 0;
        virtual LibrarySync::Status status() const = 0;
        virtual bool isWorking() const = 0;
        virtual std::optional<std::string> lastError() const = 0;
        virtual std::optional<RecoveryKey> recoveryKeyToShow() const = 0;
        virtual void turnOn() = 0;
        virtual void turnOff() = 0;
        virtual void clearRecoveryKeyToShow() = 0;
        // `answered` hears on the main thread whether the key unlocked sync.
        virtual void enterRecoveryKey(std::string text, std::function<void(bool)> answered) = 0;
        // The engine sends again what waited for room, then a sync is requested.
        virtual void retryWaitingForSpace() = 0;
        // The server settings or the password changed.
        virtual void reloadAvailability() = 0;
        virtual Problems problems() const { return {}; }
        virtual void setOnChange(std::function<void()> onChange) = 0;
    };

    // The save dialog: suggested file name, MIME type and title; none when the user cancelled.
    using SaveChooser = std::function<std::optional<std::filesystem::path>(
        const std::string& suggestedName, const std::string& mimeType, const std::string& title)>;

    // What the pane reaches of the desktop; the application's own for what is left empty (the clipboard,
    // a plain save dialog, the CA file dialog).
    struct Desktop {
        SaveChooser chooseSaveFile;
        std::function<void(const QString&)> pasteboard;
        SyncServerForm::Chooser chooseCAFile;
    };

    // What the switch row and the action row show.
    struct Facts {
        QString statusLine;
        QString actions;
        bool switchOn = false;
        bool switchEnabled = false;
        QStringList problems;
        bool operator==(const Facts&) const = default;
    };
    static Facts facts(bool available, LibrarySync::Status status, bool working, const Problems& problems);
    static Facts facts(bool available, LibrarySync::Status status, bool working);
    // The contents of the key's text file, with no line feed at the end.
    static platform::SecureString keyFileText(const RecoveryKey& key);
    // The sentence under the sheet's buttons for a text file that could not be written.
    static QString keyFileFailure(const std::exception& error);

    // `controller` may be null (no sync in this build) and must outlive the settings.
    SyncSettings(SessionController& session, UserDefaults& defaults, Controller* controller, Desktop desktop = {},
                 QObject* parent = nullptr);
    ~SyncSettings() override;

    bool isAvailable() const noexcept { return available_; }
    bool switchOn() const noexcept { return facts_.switchOn; }
    bool switchEnabled() const noexcept { return facts_.switchEnabled; }
    QString statusLine() const { return facts_.statusLine; }
    QString actions() const { return facts_.actions; }
    QStringList problems() const { return facts_.problems; }
    QString lastError() const { return lastError_; }
    QString recoveryKey() const { return recoveryKey_; }
    QString keyFileError() const { return keyFileError_; }
    SyncServerForm* server() const noexcept { return server_.get(); }

    Q_INVOKABLE void setSyncOn(bool on);
    Q_INVOKABLE void retryStorage();
    // The recovery-key sheet closed: the key is not shown again.
    Q_INVOKABLE void recoveryKeyDone();
    Q_INVOKABLE void copyRecoveryKey();
    // Asks where to save the key's text file and writes it there, readable by the user alone.
    Q_INVOKABLE void saveRecoveryKey();
    // Writes the key's text file at `file`, as the dialog's answer does.
    void saveRecoveryKey(std::filesystem::path file);
    Q_INVOKABLE static bool isRecoveryKey(const QString& text);
    // Answers with `recoveryKeyEntered`.
    Q_INVOKABLE void enterRecoveryKey(const QString& text);

signals:
    void stateChanged();
    void recoveryKeyChanged();
    void keyFileErrorChanged();
    void recoveryKeyEntered(bool unlocked);

private:
    void update();
    void setKeyFileError(QString error);
    Task<void> runSave(std::filesystem::path file, platform::SecureString text);

    SessionController& session_;
    Controller* controller_;
    Desktop desktop_;
    CopyFeedback copyFeedback_;
    std::unique_ptr<SyncServerForm> server_;
    bool available_ = false;
    Facts facts_;
    QString lastError_;
    QString recoveryKey_;
    QString keyFileError_;
};

} // namespace corvanel
