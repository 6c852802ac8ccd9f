/*
 * Checks the sync settings in two halves: SyncSettings against a fake controller, and
 * SyncServerForm against a real keyring daemon. In the first half a test sets the fake's fields,
 * calls changed() as a real controller would, and then reads the pane's properties, its signals
 * and the list of recorded calls. In the second half the form saves through SyncServerSettings,
 * and the tests read the result back through a separate SyncServerSettings on the same defaults.
 * Work finishes on tasks and the main queue, so save() and settle() drain both before anything is
 * checked. The keyring outlives the single test, so a password left by one test must be removed
 * before the next.
 */
#include "Corvanel/Settings/SyncServerForm.h"
#include "Corvanel/Settings/SyncSettings.h"

#include "Corvanel/Tests/QtTestApplication.h"
#include "Corvanel/Tests/Session/ControllerHarness.h"
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelSync/Server/SyncServerSettings.h"
#include "CorvanelSync/Tests/Encryption/KeyringSandbox.h"

#include <QSignalSpy>

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using SyncStatus = LibrarySync::Status;

// The sync controller as the pane sees it, set by the test; it records what the pane asks of it and
// answers a recovery key when the test says.
class FakeSyncController : public SyncSettings::Controller {
public:
    bool isAvailable() const override { return available; }
    SyncStatus status() const override { return state; }
    bool isWorking() const override { return working; }
    std::optional<std::string> lastError() const override { return error; }
    std::optional<RecoveryKey> recoveryKeyToShow() const override { return key; }
    void turnOn() override { calls.push_back("turnOn"); }
    void turnOff() override { calls.push_back("turnOff"); }
    // Dropping the key also announces the change, so the pane hears of it inside this call. That
    // is why recoveryKeyDone() shows an empty key at once, with no draining in the test.
    void clearRecoveryKeyToShow() override {
        calls.push_back("clearRecoveryKeyToShow");
        key.reset();
        changed();
    }
    // The callback is kept and not called, which leaves the question open until the test calls
    // answer itself.
    void enterRecoveryKey(std::string text, std::function<void(bool)> answered) override {
        calls.push_back("enterRecoveryKey " + text);
        answer = std::move(answered);
    }
    void retryWaitingForSpace() override { calls.push_back("retryWaitingForSpace"); }
    void reloadAvailability() override { calls.push_back("reloadAvailability"); }
    // The parameter hides the field of the same name, so the field needs this-> to be reached.
    void setOnChange(std::function<void()> onChange) override { this->onChange = std::move(onChange); }
    // Tells the pane to look again. Before a pane has registered there is no callback, and calling
    // an empty std::function would throw.
    void changed() {
        if (onChange)
            onChange();
    }

    // Tests write these fields directly. A pane that already exists learns of a new value only
    // through changed(), so several fields can be set first and announced as one change.
    bool available = true;
    SyncStatus state = SyncStatus::off;
    bool working = false;
    std::optional<std::string> error;
    std::optional<RecoveryKey> key;
    // Requests in the order they came, with the typed text appended for enterRecoveryKey.
    // Comparing the whole list also proves that nothing else was asked.
    std::vector<std::string> calls;
    std::function<void(bool)> answer;
    std::function<void()> onChange;
};

// Makes a repeatable key of the right length: seed 7 gives the bytes 7, 20, 33 and so on, cut to
// eight bits when a sum passes 255. Different seeds differ in the first byte already, so their
// keys are never equal.
RecoveryKey keyOf(std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(RecoveryKey::byteCount);
    for (std::size_t index = 0; index < bytes.size(); ++index)
        bytes[index] = static_cast<std::uint8_t>(seed + index * 13);
    return RecoveryKey(bytes);
}

// Reads in binary so that the bytes are compared exactly as they lie on disk. A file that can't be
// opened reads as an empty string.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SyncSettingsTest : public test::ControllerHarness {
protected:
    SyncSettingsTest() : ControllerHarness(Seams::plain) {}

    // Builds the pane with its dialogs and clipboard replaced by lambdas that use this fixture's
    // fields. A key the pane should start with is set on the fake before this call.
    void makePane(SyncSettings::Controller* syncController) {
        SyncSettings::Desktop desktop;
        desktop.chooseSaveFile = [this](const std::string& name, const std::string& type, const std::string& title) {
            asked.push_back(name + " | " + type + " | " + title);
            // An empty value stands for a dialog the user cancelled.
            return chosen;
        };
        desktop.pasteboard = [this](const QString& text) { pasteboard.push_back(text.toStdString()); };
        desktop.chooseCAFile = [] { return std::optional<fs::path>(); };
        pane = std::make_unique<SyncSettings>(*controller, defaults, syncController, desktop);
    }
    // Asks for the file as the sheet's button does and waits until it is written or has failed.
    void save() {
        pane->saveRecoveryKey();
        // The write runs as a task and its outcome comes back on the main queue, so both must be
        // idle before the file or the error is looked at.
        ASSERT_TRUE(drainUntil([&] { return mainQueue.pending() == 0 && controller->tasks().running() == 0; }));
    }

    test::QtTestApplication application;
    FakeSyncController sync;
    std::optional<fs::path> chosen;
    std::vector<std::string> asked;
    std::vector<std::string> pasteboard;
    // Declared last so that it is destroyed first, while the fake controller and the lists its
    // lambdas write to still exist.
    std::unique_ptr<SyncSettings> pane;
};

TEST_F(SyncSettingsTest, TheKeyFileHoldsTheKeyAsShownForTheUserAlone) {
    sync.key = keyOf(7);
    makePane(&sync);
    const std::string printed(sync.key->formatted().c_str());
    ASSERT_EQ(pane->recoveryKey().toStdString(), printed);

    chosen = folder.path() / "Corvanel Recovery Key.txt";
    save();
    EXPECT_EQ(asked, std::vector<std::string>{"Corvanel Recovery Key.txt | text/plain | Save Your Recovery Key"});
    // The whole text is compared, so a changed line break or a newline at the end would fail here
    // too.
    EXPECT_EQ(contents(*chosen), "Corvanel recovery key\n\n" + printed +
                                     "\n\nIt opens your meetings from your sync server on another computer. Keep it "
                                     "somewhere safe and private.");
    struct stat info {};
    ASSERT_EQ(::stat(chosen->c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions: 0600 is read and write for the
    // owner and nothing for group or others.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(pane->keyFileError(), "");

    // A cancelled dialog writes nothing and says nothing.
    chosen.reset();
    save();
    EXPECT_EQ(pane->keyFileError(), "");

    // Copying puts the key as shown, dashes and all, on the clipboard.
    pane->copyRecoveryKey();
    EXPECT_EQ(pasteboard, std::vector<std::string>{printed});
}

TEST_F(SyncSettingsTest, AKeyFileThatCannotBeWrittenIsSaidUnderTheButtons) {
    sync.key = keyOf(9);
    makePane(&sync);
    const std::string printed(sync.key->formatted().c_str());
    // A folder takes the very name the second case saves to, so its parent exists and only the
    // write itself can fail.
    fs::create_directories(folder.path() / "a folder.txt");
    struct Case {
        const char* name;
        fs::path file;
        const char* sentence;
    } cases[] = {
        {"a folder that is gone", folder.path() / "gone" / "key.txt",
         "The recovery key wasn’t saved: the folder isn’t there any more. Choose another place."},
        {"a folder where the file would go", folder.path() / "a folder.txt",
         "The recovery key wasn’t saved. Choose another place, or copy it instead."},
    };
    QSignalSpy errors(pane.get(), &SyncSettings::keyFileErrorChanged);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chosen = c.file;
        save();
        EXPECT_EQ(pane->keyFileError().toStdString(), c.sentence);
        // Asks for a regular file and not for mere existence, because in the second case the
        // folder of that name is still there.
        EXPECT_FALSE(fs::is_regular_file(c.file));
    }
    // One line for each of the two failed saves above.
    EXPECT_EQ(log.starting("settings: the recovery key's text file couldn't be written").size(), 2u);
    // The key must not slip into the log by way of an error message, so every line is searched for
    // its printed form.
    for (const std::string& line : log.messages())
        EXPECT_EQ(line.find(printed), std::string::npos) << line;

    // The next save that works takes the message away; so does another key.
    chosen = folder.path() / "key.txt";
    save();
    EXPECT_EQ(pane->keyFileError(), "");
    chosen = folder.path() / "gone" / "key.txt";
    save();
    ASSERT_NE(pane->keyFileError(), "");
    // The message was about the former key's file, so it must go once another key is shown, even
    // though no save has worked since.
    sync.key = keyOf(11);
    sync.changed();
    EXPECT_EQ(pane->keyFileError(), "");
}

TEST_F(SyncSettingsTest, AKeyIsShownUntilDoneAndTheControllerIsAskedForEverything) {
    makePane(&sync);
    QSignalSpy keys(pane.get(), &SyncSettings::recoveryKeyChanged);
    QSignalSpy states(pane.get(), &SyncSettings::stateChanged);
    EXPECT_EQ(pane->recoveryKey(), "");
    sync.key = keyOf(3);
    sync.changed();
    EXPECT_EQ(keys.count(), 1);
    EXPECT_EQ(pane->recoveryKey().toStdString(), std::string(sync.key->formatted().c_str()));
    // Nothing else changed: no other notification.
    sync.changed();
    EXPECT_EQ(keys.count(), 1);
    EXPECT_EQ(states.count(), 0);
    // The pane clears nothing by itself: it asks the controller, whose change notice empties the
    // text and brings the second signal.
    pane->recoveryKeyDone();
    EXPECT_EQ(pane->recoveryKey(), "");
    EXPECT_EQ(keys.count(), 2);

    // State and error are changed together and announced once, and the pane answers with a single
    // stateChanged.
    sync.state = SyncStatus::pausedStorageFull;
    sync.error = "Can’t reach your sync server: the connection was refused.";
    sync.changed();
    EXPECT_EQ(states.count(), 1);
    EXPECT_EQ(pane->actions(), "storage");
    EXPECT_EQ(pane->lastError().toStdString(), *sync.error);
    pane->retryStorage();
    // Paused for storage still counts as on, so switching off is passed to the controller. The
    // fake only records it and keeps its state.
    pane->setSyncOn(false);
    sync.working = true;
    sync.changed();
    // A switch disabled while turning on runs asks for nothing.
    pane->setSyncOn(true);
    // The order is that of the steps above. The second setSyncOn would have added turnOn as a
    // fourth entry.
    EXPECT_EQ(sync.calls, (std::vector<std::string>{"clearRecoveryKeyToShow", "retryWaitingForSpace", "turnOff"}));
}

TEST_F(SyncSettingsTest, OnlyATextThatCanBeAKeyReachesTheController) {
    makePane(&sync);
    std::vector<bool> answers;
    QObject::connect(pane.get(), &SyncSettings::recoveryKeyEntered, [&](bool unlocked) { answers.push_back(unlocked); });
    // Two groups of four are too short for a key. The pane answers false by itself, and the answer
    // may come later, hence the wait.
    pane->enterRecoveryKey("ABCD-EFGH");
    ASSERT_TRUE(drainUntil([&] { return answers.size() == 1; }));
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_TRUE(sync.calls.empty());

    // The text goes as typed; the controller parses it again.
    const std::string typed = "abcd efgh jkmn pqrs tvwx yz01 2345 6789";
    pane->enterRecoveryKey(QString::fromStdString(typed));
    EXPECT_EQ(sync.calls, std::vector<std::string>{"enterRecoveryKey " + typed});
    // No draining follows, so the pane must pass the controller's answer on within this call.
    sync.answer(true);
    EXPECT_EQ(answers, (std::vector<bool>{false, true}));
}

TEST_F(SyncSettingsTest, WithoutAControllerSyncIsOffAndUnavailable) {
    pane = std::make_unique<SyncSettings>(*controller, defaults, nullptr);
    EXPECT_FALSE(pane->isAvailable());
    EXPECT_FALSE(pane->switchEnabled());
    EXPECT_EQ(pane->statusLine(), "Off");
    std::optional<bool> answer;
    QObject::connect(pane.get(), &SyncSettings::recoveryKeyEntered, [&](bool unlocked) { answer = unlocked; });
    // The same characters as the text that reached the controller in the test before, so the
    // refusal comes from the lack of a controller and not from the text.
    pane->enterRecoveryKey("ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345-6789");
    ASSERT_TRUE(drainUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
}

// The Server section over a real keyring on a private bus: one bus and daemon for the suite.
class SyncServerFormTest : public test::ControllerHarness {
protected:
    SyncServerFormTest() : ControllerHarness(Seams::plain) {}

    static void SetUpTestSuite() {
        bus_ = new test::PrivateSessionBus;
        failure_ = bus_->start();
        // The daemon lives on the private bus, so it is started only once the bus runs. Whichever
        // start fails first leaves its reason in failure_.
        if (!failure_) {
            keyring_ = new test::KeyringDaemon(*bus_);
            failure_ = keyring_->start();
        }
    }
    static void TearDownTestSuite() {
        // The daemon goes before the bus it is connected to. If the bus never started, keyring_ is
        // still null and deleting it does nothing.
        delete keyring_;
        keyring_ = nullptr;
        delete bus_;
        bus_ = nullptr;
    }
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so form is never used while null.
        if (failure_)
            GTEST_SKIP() << "no Secret Service to test against: " << *failure_;
        // The keyring is shared by the suite, and a password from an earlier test would make
        // hasPassword() true from the start.
        SyncServerSettings(defaults).removePassword();
        form = std::make_unique<SyncServerForm>(*controller, defaults, [this] { ++saves; },
                                                [this] { return caFile; });
        form->reload();
        settle();
    }
    void settle() {
        // Saving and background reads are separate conditions: a reload leaves isSaving() false
        // while its task may still be running.
        ASSERT_TRUE(drainUntil([&] { return !form->isSaving() && controller->tasks().running() == 0; }));
    }
    // Every file of the test's folders, and the log, read for `secret`.
    void expectWrittenNowhere(const std::string& secret) {
        for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
            if (entry.is_regular_file()) {
                EXPECT_EQ(contents(entry.path()).find(secret), std::string::npos) << entry.path();
            }
        for (const std::string& line : log.messages())
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }

    // Static because googletest makes a new fixture object for each test, while the bus and the
    // daemon are to be started once.
    static inline test::PrivateSessionBus* bus_ = nullptr;
    static inline test::KeyringDaemon* keyring_ = nullptr;
    static inline std::optional<std::string> failure_;
    test::QtTestApplication application;
    std::optional<fs::path> caFile;
    int saves = 0;
    std::unique_ptr<SyncServerForm> form;
};

TEST_F(SyncServerFormTest, WhatIsSavedIsWhatTheTransportReadsAndThePasswordIsInTheKeyringAlone) {
    const std::string password = "pw-round-trip-8842";
    EXPECT_FALSE(form->canSave());
    form->setHost("127.0.0.1");
    form->setPort("6543");
    form->setDatabase("corvanel_alice");
    form->setRole("alice");
    ASSERT_TRUE(form->canSave());
    form->save(QString::fromStdString(password));
    settle();
    EXPECT_EQ(form->error(), "");
    EXPECT_EQ(form->notice(), "Saved.");
    EXPECT_TRUE(form->hasPassword());
    // The drafts now equal what is stored, so there is nothing left to save.
    EXPECT_FALSE(form->canSave());
    EXPECT_EQ(saves, 1);

    const SyncServerSettings settings(defaults);
    EXPECT_TRUE(settings.isConfigured());
    const platform::PostgresParameters parameters = settings.connectionParameters();
    EXPECT_EQ(parameters.host, "127.0.0.1");
    EXPECT_EQ(parameters.port, 6543);
    EXPECT_EQ(parameters.database, "corvanel_alice");
    EXPECT_EQ(parameters.user, "alice");
    // The loopback address needs no CA file and gets prefer; the remote host further down gets
    // verify-full.
    EXPECT_EQ(parameters.sslMode, "prefer");
    EXPECT_EQ(std::string(parameters.password.begin(), parameters.password.end()), password);
    // Exactly one item, so the password was neither missed nor stored twice.
    EXPECT_EQ(keyring_->itemLabels({{"service", SyncServerSettings::passwordService}}).size(), 1u);
    expectWrittenNowhere(password);

    // A form made afresh reads it all back; a save with no password keeps the stored one.
    form = std::make_unique<SyncServerForm>(*controller, defaults, [this] { ++saves; }, [this] { return caFile; });
    form->reload();
    settle();
    EXPECT_EQ(form->host(), "127.0.0.1");
    EXPECT_EQ(form->port(), "6543");
    EXPECT_TRUE(form->hasPassword());

    // Another computer is saved only with the CA file its certificate is checked against.
    form->setHost("db.example.org");
    EXPECT_FALSE(form->canSave());
    EXPECT_EQ(form->error().toStdString(), "A server on another computer needs its CA certificate, so that this "
                                           "computer can check who it is talking to.");
    // The form refuses this save although the button's state was already checked: the stored host
    // stays as it was, and saves doesn't count it.
    form->save({});
    EXPECT_EQ(SyncServerSettings(defaults).host(), "127.0.0.1");
    caFile = folder.path() / "ca.crt";
    form->chooseCAFile();
    ASSERT_TRUE(drainUntil([&] { return form->caFile() != ""; }));
    EXPECT_EQ(form->error(), "");
    form->save({});
    settle();
    // One for the first save and one for this; the refused save in between left no trace.
    EXPECT_EQ(saves, 2);
    const platform::PostgresParameters remote = SyncServerSettings(defaults).connectionParameters();
    EXPECT_EQ(remote.host, "db.example.org");
    EXPECT_EQ(remote.sslMode, "verify-full");
    EXPECT_EQ(remote.sslRootCertificate, caFile->string());
    EXPECT_EQ(std::string(remote.password.begin(), remote.password.end()), password);

    // The first two lie just outside the range on either side; the third starts with digits but
    // isn't a number as a whole.
    for (const char* port : {"0", "65536", "54x"}) {
        form->setPort(port);
        EXPECT_EQ(form->error(), "The port is a number from 1 to 65535.") << port;
        EXPECT_FALSE(form->canSave()) << port;
    }
}

// Without a keyring to use, the note says what is missing and nothing of the server is saved, so that no
// half of it is kept; a Save without the password says it is needed; once there is a keyring, Save keeps
// it all.
TEST_F(SyncServerFormTest, WithoutAUsableKeyringNothingIsSavedAndALaterSaveKeepsItAll) {
    struct Case {
        const char* what;
        std::function<void()> spoil;
        const char* note;
    } cases[] = {
        {"a locked keyring", [] { keyring_->lockLoginKeyring(); },
         "Nothing was saved: your keyring is locked. Unlock it, then save again."},
        {"no keyring daemon", [] { keyring_->stop(); },
         "Nothing was saved: this computer has no keyring to keep the password in. Set up your desktop’s keyring, "
         "then save again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string password = "pw-refused-5531";
        // The case before ended with a complete server stored. Emptying the host lets this one
        // prove that a refused save writes none.
        SyncServerSettings(defaults).setHost("");
        form->reload();
        settle();
        // A path as host is the folder of a local PostgreSQL socket, so no CA file is asked for
        // and only the keyring can stop the save.
        form->setHost("/run/postgresql");
        form->setDatabase("corvanel_alice");
        form->setRole("alice");
        // Spoiled only after the reload has settled, so that the failure meets the save and not
        // the form's first look at the keyring.
        c.spoil();
        // The log keeps growing over both cases, so the new line is counted against this number.
        const std::size_t logged = log.starting("settings: the sync server password couldn't be stored").size();
        form->save(QString::fromStdString(password));
        settle();
        EXPECT_EQ(form->error().toStdString(), c.note);
        EXPECT_FALSE(form->hasPassword());
        EXPECT_EQ(SyncServerSettings(defaults).host(), "");
        EXPECT_EQ(saves, 0);
        EXPECT_EQ(log.starting("settings: the sync server password couldn't be stored").size(), logged + 1);
        expectWrittenNowhere(password);

        // The drafts are still there to save; without the password there is nothing to save them with.
        ASSERT_TRUE(form->canSave());
        form->save({});
        settle();
        EXPECT_EQ(form->error(), "Nothing was saved: type the role’s password, then save.");
        EXPECT_EQ(SyncServerSettings(defaults).host(), "");

        // A restart serves both cases: it replaces the locked keyring by a usable one and brings
        // back the daemon that was stopped.
        keyring_->stop();
        ASSERT_EQ(keyring_->start(), std::nullopt);
        form->save(QString::fromStdString(password));
        settle();
        EXPECT_EQ(form->error(), "");
        EXPECT_EQ(form->notice(), "Saved.");
        EXPECT_TRUE(SyncServerSettings(defaults).isConfigured());
        EXPECT_EQ(saves, 1);
        // Puts back what the next case takes for granted: no stored password and a count of zero.
        SyncServerSettings(defaults).removePassword();
        saves = 0;
    }
}

} // namespace
} // namespace corvanel
