/*
 * Keeps typed copies of the sync server's settings apart from the stored ones until a save writes
 * them. Setters go through one edit step that marks the drafts changed, and canSave and error
 * recompute their answers from the current text through problem. A save with an empty password
 * writes the drafts at once; one with a password first stores it in the background and writes the
 * drafts back on the main queue only if that succeeded. Most properties share the draftChanged
 * signal, so code that changes a draft, a flag or a note has to emit it afterwards.
 */
#include "Corvanel/Settings/SyncServerForm.h"

#include "Corvanel/Session/SessionController.h"
#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelSync/Server/SyncServerSettings.h"
#include "Platform/Crypto/SecureBytes.h"
#include "Platform/Keychain/Keyring.h"

#include <QFileDialog>
#include <QPointer>

#include <algorithm>
#include <string>

namespace corvanel {

namespace {

QString qText(const std::string& text) { return QString::fromStdString(text); }

// The port as typed, none when it is no port; an empty field is the default port.
std::optional<std::uint16_t> portNumber(const QString& text) {
    // Spaces around the number are ignored, so " 5432 " gives 5432, while "0", "65536", "-1" and
    // "abc" all give none. The range test comes before the cast to 16 bits, which would otherwise
    // turn 65536 into 0.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return SyncServerSettings::defaultPort;
    bool isNumber = false;
    const uint number = trimmed.toUInt(&isNumber);
    if (!isNumber || number == 0 || number > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(number);
}

} // namespace

SyncServerForm::SyncServerForm(SessionController& session, UserDefaults& defaults, std::function<void()> onSaved,
                               Chooser chooseCAFile, QObject* parent)
    : QObject(parent), session_(session), defaults_(defaults), onSaved_(std::move(onSaved)),
      chooseCAFile_(std::move(chooseCAFile)) {
    readDrafts();
}

SyncServerForm::~SyncServerForm() = default;

std::optional<std::filesystem::path> SyncServerForm::chooseWithDialog() {
    const QString file = QFileDialog::getOpenFileName(nullptr, tr("Choose the CA Certificate"), QString(),
                                                      tr("Certificates (*.crt *.pem *.cer);;All files (*)"));
    if (file.isEmpty())
        return std::nullopt;
    return std::filesystem::path(file.toStdString());
}

QString SyncServerForm::problem(const QString& host, const QString& port, const QString& caFile) {
    // The port is judged first, so a draft with both faults shows the port's note until that is
    // mended. The host is trimmed as writeDrafts trims it, and an empty host needs no CA file.
    if (!portNumber(port))
        return tr("The port is a number from 1 to 65535.");
    const std::string server = host.trimmed().toStdString();
    if (!server.empty() && caFile.trimmed().isEmpty() && !SyncServerSettings::isThisComputer(server))
        return tr("A server on another computer needs its CA certificate, so that this computer can check who "
                  "it is talking to.");
    return {};
}

// Setting the text a field already holds does nothing, so the last save's note stays. A real
// change drops that note, which spoke of the earlier draft. Typing a change and then undoing it
// still counts as edited, because the stored value is not compared.
void SyncServerForm::edit(QString& field, const QString& value) {
    if (field == value)
        return;
    field = value;
    edited_ = true;
    saveError_.clear();
    notice_.clear();
    emit draftChanged();
}

void SyncServerForm::setHost(const QString& host) { edit(host_, host); }
void SyncServerForm::setPort(const QString& port) { edit(port_, port); }
void SyncServerForm::setDatabase(const QString& database) { edit(database_, database); }
void SyncServerForm::setRole(const QString& role) { edit(role_, role); }
void SyncServerForm::setCAFile(const QString& file) { edit(caFile_, file); }

void SyncServerForm::setPasswordEdited(bool edited) {
    if (edited == passwordEdited_)
        return;
    passwordEdited_ = edited;
    // Only the move to true clears the notes; going back to false leaves the last save's result on
    // show.
    if (edited) {
        saveError_.clear();
        notice_.clear();
    }
    emit draftChanged();
}

bool SyncServerForm::canSave() const {
    return (edited_ || passwordEdited_) && !isSaving_ && problem(host_, port_, caFile_).isEmpty();
}

QString SyncServerForm::error() const {
    // A fault in the present draft hides the failure of the last save.
    const QString draft = problem(host_, port_, caFile_);
    return draft.isEmpty() ? saveError_ : draft;
}

void SyncServerForm::setHasPassword(bool has) {
    if (has == hasPassword_)
        return;
    hasPassword_ = has;
    emit hasPasswordChanged();
}

void SyncServerForm::reload() {
    readDrafts();
    lookForPassword();
}

void SyncServerForm::readDrafts() {
    const SyncServerSettings settings(defaults_);
    // The fields are assigned directly and not through edit, which would mark what was just read
    // as a change to save.
    host_ = qText(settings.host());
    port_ = QString::number(settings.port());
    database_ = qText(settings.database());
    role_ = qText(settings.role());
    caFile_ = settings.caFile() ? qText(settings.caFile()->string()) : QString();
    edited_ = false;
    passwordEdited_ = false;
    emit draftChanged();
}

void SyncServerForm::lookForPassword() {
    session_.tasks().start([this](std::stop_token) { return runLookForPassword(); });
}

Task<void> SyncServerForm::runLookForPassword() {
    QPointer<SyncServerForm> self(this);
    // The background work captures the defaults and not the form, which may be destroyed while the
    // keyring is asked. The guarded pointer is tested before the answer is used.
    auto look = [&defaults = defaults_] { return SyncServerSettings(defaults).hasPassword(); };
    const bool has = co_await inBackground(session_.mainQueue(), session_.background(), std::move(look));
    if (!self.isNull())
        setHasPassword(has);
}

void SyncServerForm::save(const QString& password) {
    if (!canSave())
        return;
    saveError_.clear();
    notice_.clear();
    if (password.isEmpty()) {
        // A server may let the role in without a password (a socket it trusts), so drafts without one are
        // saved; but not once a password was typed and refused, which would leave that server half saved.
        if (!hasPassword_ && passwordRefused_) {
            saveError_ = tr("Nothing was saved: type the role’s password, then save.");
            emit draftChanged();
            return;
        }
        writeDrafts();
        notice_ = tr("Saved.");
        emit draftChanged();
        if (onSaved_)
            onSaved_();
        return;
    }
    // Set before the task starts, so that canSave is false and a second save returns early while
    // this one runs.
    isSaving_ = true;
    emit draftChanged();
    // Held in memory that is wiped when it goes; the keyring is the only place it is written to.
    const QByteArray utf8 = password.toUtf8();
    platform::SecureString secret;
    // Room is made before the copy, so the text goes into one buffer without growing: 8 bytes
    // reserve 32, 40 bytes reserve 40.
    secret.reserve(std::max<std::size_t>(static_cast<std::size_t>(utf8.size()), 32));
    secret.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    session_.tasks().start([this, secret = std::move(secret)](std::stop_token) mutable {
        return runSave(std::move(secret));
    });
}

void SyncServerForm::writeDrafts() {
    // The port must parse here, since the optional is dereferenced without a test. Trimming
    // affects what is stored, not the field: a blank port is stored as the default while the field
    // stays blank until the next reload. An empty CA path clears the stored one. No signal is
    // sent, so callers emit draftChanged themselves.
    SyncServerSettings settings(defaults_);
    settings.setHost(host_.trimmed().toStdString());
    settings.setPort(*portNumber(port_));
    settings.setDatabase(database_.trimmed().toStdString());
    settings.setRole(role_.trimmed().toStdString());
    const QString ca = caFile_.trimmed();
    settings.setCAFile(ca.isEmpty() ? std::nullopt : std::optional<std::filesystem::path>(ca.toStdString()));
    edited_ = false;
    passwordEdited_ = false;
}

QString SyncServerForm::keyringFailure(platform::KeyringError::Reason reason) {
    switch (reason) {
    case platform::KeyringError::Reason::noKeyring:
        return tr("Nothing was saved: this computer has no keyring to keep the password in. Set up your desktop’s "
                  "keyring, then save again.");
    case platform::KeyringError::Reason::locked:
        return tr("Nothing was saved: your keyring is locked. Unlock it, then save again.");
    case platform::KeyringError::Reason::other:
        // Leaves the switch for the general note below, which also serves any reason the cases do
        // not name.
        break;
    }
    return tr("Nothing was saved: the password couldn’t be stored in your keyring. Save again.");
}

Task<void> SyncServerForm::runSave(platform::SecureString secret) {
    QPointer<SyncServerForm> self(this);
    struct Failure {
        std::string detail;
        platform::KeyringError::Reason reason;
    };
    // The secret is captured by reference: it is a parameter of this coroutine, so it lives in its
    // frame until the await is over. Exceptions become a value here, with the keyring's own error
    // caught first to keep its reason; other standard exceptions count as `other`.
    auto store = [&defaults = defaults_, &secret]() -> std::optional<Failure> {
        try {
            SyncServerSettings(defaults).setPassword(std::string_view(secret.data(), secret.size()));
            return std::nullopt;
        } catch (const platform::KeyringError& error) {
            return Failure{error.domain() + " " + std::to_string(error.code()) + ": " + error.message(), error.reason()};
        } catch (const std::exception& error) {
            return Failure{error.what(), platform::KeyringError::Reason::other};
        }
    };
    const std::optional<Failure> failure =
        co_await inBackground(session_.mainQueue(), session_.background(), std::move(store));
    // The form may have gone during the await, so no member is touched before this test.
    if (self.isNull())
        co_return;
    isSaving_ = false;
    if (failure) {
        // The drafts stay as typed and unsaved, so that a later Save, with a keyring to use, saves them all.
        FileLog::write("settings: the sync server password couldn't be stored in the keyring — " + failure->detail);
        saveError_ = keyringFailure(failure->reason);
        passwordRefused_ = true;
        emit draftChanged();
        co_return;
    }
    passwordRefused_ = false;
    // The server's place is written only once its password is kept, so that no half of it is saved.
    writeDrafts();
    setHasPassword(true);
    notice_ = tr("Saved.");
    emit draftChanged();
    // Called last, when the password and the drafts are both written and the flags are settled.
    if (onSaved_)
        onSaved_();
}

void SyncServerForm::chooseCAFile() {
    // The dialog runs modally on a later turn, so that whatever pressed the button has its answer first.
    session_.mainQueue().post([self = QPointer<SyncServerForm>(this)] {
        if (self.isNull() || !self->chooseCAFile_)
            return;
        std::optional<std::filesystem::path> file = self->chooseCAFile_();
        // Tested again because a modal dialog runs its own event loop, during which the form can
        // be destroyed. The path goes in through the setter, so a new file counts as an edit and
        // picking the same one changes nothing.
        if (file && !self.isNull())
            self->setCAFile(qText(file->string()));
    });
}

} // namespace corvanel
