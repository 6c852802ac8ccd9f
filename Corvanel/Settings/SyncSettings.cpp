/*
 * Turns what the sync controller reports into the flags and sentences of the sync pane, and passes
 * the user's actions back to it. Each change the controller announces runs update(), which takes a
 * fresh reading, lets the static facts() work out the texts, and emits signals only when something
 * differs from the last reading. Turning sync on or off leaves the shown state alone, so the
 * effect becomes visible with the next update(). Saving the recovery key goes from a dialog on a
 * later turn of the main queue to a write in the background, and a failure comes back as a
 * sentence to show.
 */
#include "Corvanel/Settings/SyncSettings.h"

#include "Corvanel/Session/SessionController.h"
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Logging/FileLog.h"

#include <QPointer>

#include <string_view>

namespace corvanel {

namespace {

using Status = LibrarySync::Status;

// Gives the untranslated source text, which QT_TRANSLATE_NOOP only marks for the translation
// tools. `working` matters for `on` alone and `keyMissing` for `locked` alone, so a paused status
// reads the same while work is running.
const char* statusLineOf(Status status, bool working, bool keyMissing) {
    switch (status) {
    case Status::pausedSignedOut:
        return QT_TRANSLATE_NOOP("SyncSettings", "Paused: this computer is signed out of your sync server.");
    case Status::pausedAccountChanged:
        return QT_TRANSLATE_NOOP("SyncSettings", "Paused: this computer signed in to another account on your sync server.");
    case Status::pausedDeletedFromICloud:
        return QT_TRANSLATE_NOOP("SyncSettings", "Paused: Corvanel’s data was deleted from your sync server. Turn sync "
                                                 "on again to upload this computer’s library.");
    case Status::pausedStorageFull:
        return QT_TRANSLATE_NOOP("SyncSettings",
                                 "Paused: your sync server’s storage is full. Nothing on this computer is affected.");
    case Status::off:
        return QT_TRANSLATE_NOOP("SyncSettings", "Off. Meetings stay on this computer.");
    case Status::locked:
        // Until the server says that the library has a key this computer lacks, there may be no key at
        // all yet: this computer makes it once the server answers.
        return keyMissing
                   ? QT_TRANSLATE_NOOP("SyncSettings", "Enter the recovery key to open your meetings on this computer.")
                   : QT_TRANSLATE_NOOP("SyncSettings", "Waiting for the key to your meetings from your sync server.");
    case Status::on:
        break;
    }
    return working ? QT_TRANSLATE_NOOP("SyncSettings", "Turning on…") : QT_TRANSLATE_NOOP("SyncSettings", "On");
}

} // namespace

// Depends on its arguments alone. Take a locked status with a server problem and keyMissing false:
// while nothing is working, the problem replaces the waiting line and stays out of the list; while
// work is running, the waiting line stays and the problem is listed. With keyMissing true, the
// line asks for the recovery key, the action is "recoveryKey" and the problem is listed.
SyncSettings::Facts SyncSettings::facts(bool available, LibrarySync::Status status, bool working,
                                        const Problems& problems) {
    Facts facts;
    // The switch follows the engine's status alone, so every pause and the wait for the key show it on.
    facts.switchOn = status != Status::off;
    // Off while the controller works, so that the switch can't ask for another change before the
    // current one has ended; setSyncOn() checks the same flag.
    facts.switchEnabled = available && !working;
    // Pane texts are keys that the pane translates as it shows them.
    facts.statusLine = QString::fromUtf8(available ? statusLineOf(status, working, problems.keyMissing) : "Off");
    if (status == Status::pausedStorageFull)
        facts.actions = QStringLiteral("storage");
    else if (status == Status::locked && problems.keyMissing)
        facts.actions = QStringLiteral("recoveryKey");
    // With sync off or unavailable, neither a server problem nor damaged records are listed,
    // whatever `problems` holds.
    if (!available || status == Status::off)
        return facts;
    // A computer that has not heard from the server yet has nothing else to say: whether the library
    // has a key at all is the server's to tell.
    if (problems.server && status == Status::locked && !problems.keyMissing && !working)
        facts.statusLine = QString::fromStdString(*problems.server);
    else if (problems.server)
        facts.problems.append(QString::fromStdString(*problems.server));
    // Singular and plural are whole sentences of their own, so that each can be translated as one:
    // a count of 1 takes the first, 3 gives "3 records from…", and 0 adds nothing. Unlike the
    // status line, these are translated here.
    if (const std::size_t damaged = problems.damagedRecords; damaged > 0)
        facts.problems.append(damaged == 1
                                  ? tr("1 record from your sync server was refused as damaged. It is kept to try "
                                       "again when a good copy arrives.")
                                  : tr("%1 records from your sync server were refused as damaged. They are kept to "
                                       "try again when good copies arrive.")
                                        .arg(damaged));
    return facts;
}

// With no problems given, keyMissing is false, so `locked` yields the waiting line and no action.
SyncSettings::Facts SyncSettings::facts(bool available, LibrarySync::Status status, bool working) {
    return facts(available, status, working, Problems{});
}

platform::SecureString SyncSettings::keyFileText(const RecoveryKey& key) {
    static constexpr std::string_view heading = "Corvanel recovery key";
    static constexpr std::string_view closing =
        "It opens your meetings from your sync server on another computer. Keep it somewhere safe and private.";
    const platform::SecureString formatted = key.formatted();
    platform::SecureString text;
    // The 4 counts two separators of two line feeds each, so all that is appended fits the
    // reserved size and the buffer holding the key need not grow.
    text.reserve(heading.size() + formatted.size() + closing.size() + 4);
    text.append(heading).append("\n\n").append(formatted).append("\n\n").append(closing);
    return text;
}

QString SyncSettings::keyFileFailure(const std::exception& error) {
    // The cast gives null for an exception that is not a FileError. It then counts as
    // unknownWrite, which has no case of its own and so ends in the general sentence of the
    // default.
    const auto* file = dynamic_cast<const FileError*>(&error);
    switch (file ? file->code() : FileError::Code::unknownWrite) {
    case FileError::Code::noSuchFile:
        return tr("The recovery key wasn’t saved: the folder isn’t there any more. Choose another place.");
    case FileError::Code::noPermission:
        return tr("The recovery key wasn’t saved: you can’t write to that folder. Choose another place.");
    case FileError::Code::outOfSpace:
        return tr("The recovery key wasn’t saved: there isn’t enough space. Choose another place.");
    default:
        return tr("The recovery key wasn’t saved. Choose another place, or copy it instead.");
    }
}

// Relies on the order of the members in the class: desktop_ takes over the argument before
// copyFeedback_ reads the pasteboard from it. Later code must use desktop_ too, as `desktop` has
// been moved from.
SyncSettings::SyncSettings(SessionController& session, UserDefaults& defaults, Controller* controller,
                           Desktop desktop, QObject* parent)
    : QObject(parent), session_(session), controller_(controller), desktop_(std::move(desktop)),
      copyFeedback_(session.mainQueue(), desktop_.pasteboard) {
    SyncServerForm::Chooser chooseCA = desktop_.chooseCAFile ? desktop_.chooseCAFile : &SyncServerForm::chooseWithDialog;
    server_ = std::make_unique<SyncServerForm>(
        session, defaults,
        [this] {
            if (controller_)
                controller_->reloadAvailability();
        },
        std::move(chooseCA));
    if (controller_)
        controller_->setOnChange([self = QPointer<SyncSettings>(this)] {
            if (!self.isNull())
                self->update();
        });
    // The first reading. The controller calls back only on a change, so without this the pane
    // would show the members' defaults until one came.
    update();
}

// The controller outlives this object, so it must not keep a callback made for it.
SyncSettings::~SyncSettings() {
    if (controller_)
        controller_->setOnChange(nullptr);
}

void SyncSettings::update() {
    const bool available = controller_ && controller_->isAvailable();
    const std::optional<std::string> lastError = controller_ ? controller_->lastError() : std::nullopt;
    const Facts facts = SyncSettings::facts(available, controller_ ? controller_->status() : Status::off,
                                            controller_ && controller_->isWorking(),
                                            controller_ ? controller_->problems() : Problems{});
    // An error that the server's problem already tells is said once, by it.
    const Problems problems = controller_ ? controller_->problems() : Problems{};
    const QString error = problems.server && problems.server == lastError ? QString()
                                                                          : QString::fromStdString(lastError.value_or(""));
    // The values are stored before the signal goes out, because its receivers read them back
    // through the getters. One signal serves all three, so a change in any of them makes every
    // property bound to it be read again.
    if (available != available_ || facts != facts_ || error != lastError_) {
        available_ = available;
        facts_ = facts;
        lastError_ = error;
        emit stateChanged();
    }
    std::optional<RecoveryKey> key = controller_ ? controller_->recoveryKeyToShow() : std::nullopt;
    const QString text = key ? QString::fromUtf8(key->formatted().c_str()) : QString();
    // A key that has gone gives an empty text, which differs from the old one as a new key would.
    // Both cases therefore drop the old save error before the change is announced.
    if (text != recoveryKey_) {
        recoveryKey_ = text;
        // A failure belongs to the key it was about.
        setKeyFileError({});
        emit recoveryKeyChanged();
    }
}

void SyncSettings::setKeyFileError(QString error) {
    if (error == keyFileError_)
        return;
    keyFileError_ = std::move(error);
    emit keyFileErrorChanged();
}

// Goes by the flag from the last update(), so a call that arrives while the switch is disabled
// does nothing.
void SyncSettings::setSyncOn(bool on) {
    if (!controller_ || !facts_.switchEnabled)
        return;
    if (on)
        controller_->turnOn();
    else
        controller_->turnOff();
}

void SyncSettings::retryStorage() {
    if (controller_)
        controller_->retryWaitingForSpace();
}

// recoveryKey_ is not emptied here: that happens once the controller reports the change and
// update() finds no key.
void SyncSettings::recoveryKeyDone() {
    if (controller_)
        controller_->clearRecoveryKeyToShow();
}

void SyncSettings::copyRecoveryKey() {
    if (!recoveryKey_.isEmpty())
        copyFeedback_.copy(recoveryKey_);
}

void SyncSettings::saveRecoveryKey() {
    // The dialog runs modally on a later turn, so that whatever pressed the button (an assistive
    // technology's action among them) has its answer first.
    session_.mainQueue().post([self = QPointer<SyncSettings>(this)] {
        // Between the button press and this turn the pane may have been destroyed or the key
        // dismissed.
        if (self.isNull() || self->recoveryKey_.isEmpty())
            return;
        const std::string name = tr("Corvanel Recovery Key.txt").toStdString();
        const std::string title = tr("Save Your Recovery Key").toStdString();
        std::optional<std::filesystem::path> file;
        if (self->desktop_.chooseSaveFile)
            file = self->desktop_.chooseSaveFile(name, "text/plain", title);
        // The modal dialog lets other events run while it is open, so the pane may have gone since
        // the first check. No file means that there is nothing to write.
        if (file && !self.isNull())
            self->saveRecoveryKey(std::move(*file));
    });
}

void SyncSettings::saveRecoveryKey(std::filesystem::path file) {
    // Asks the controller again instead of using recoveryKey_, so a key cleared while the dialog
    // was open is not written.
    const std::optional<RecoveryKey> key = controller_ ? controller_->recoveryKeyToShow() : std::nullopt;
    if (!key)
        return;
    // The sentence about an earlier attempt goes before the new one starts; a write that succeeds
    // then has nothing to clear.
    setKeyFileError({});
    session_.tasks().start([this, file = std::move(file), text = keyFileText(*key)](std::stop_token) mutable {
        return runSave(std::move(file), std::move(text));
    });
}

// The parameters are taken by value so that they live in the coroutine's frame. `write` refers to
// them from the background, and the frame lasts until the write has answered.
Task<void> SyncSettings::runSave(std::filesystem::path file, platform::SecureString text) {
    QPointer<SyncSettings> self(this);
    auto write = [&file, &text]() -> std::optional<QString> {
        try {
            // Mode 0600 lets the owner read and write the file and gives no access to group or
            // others.
            AtomicFile::write(file, std::string_view(text.data(), text.size()), 0600);
            return std::nullopt;
        } catch (const std::exception& error) {
            FileLog::write(std::string("settings: the recovery key's text file couldn't be written — ") + error.what());
            return keyFileFailure(error);
        }
    };
    const std::optional<QString> failure =
        co_await inBackground(session_.mainQueue(), session_.background(), std::move(write));
    // The pane may have been destroyed during the wait, so members are touched only after `self`
    // has been checked.
    if (!self.isNull() && failure)
        setKeyFileError(*failure);
}

bool SyncSettings::isRecoveryKey(const QString& text) {
    // The bytes need a named variable, since the view given to the parser points into them.
    const QByteArray utf8 = text.toUtf8();
    return RecoveryKey::parse(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))).has_value();
}

// The outcome arrives as a signal, also for text that is not a key. That refusal is posted and not
// emitted at once, so the caller has returned before it hears the answer.
void SyncSettings::enterRecoveryKey(const QString& text) {
    auto answer = [self = QPointer<SyncSettings>(this)](bool unlocked) {
        if (!self.isNull())
            emit self->recoveryKeyEntered(unlocked);
    };
    if (!controller_ || !isRecoveryKey(text)) {
        session_.mainQueue().post([answer] { answer(false); });
        return;
    }
    controller_->enterRecoveryKey(text.toStdString(), std::move(answer));
}

} // namespace corvanel
