#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#ifndef Q_MOC_RUN
#include "Corvanel/Library/LibrarySelection.h"
#include "Corvanel/Library/MeetingFindRequest.h"
#include "Corvanel/Meeting/MeetingPage.h"
#include "CorvanelCore/Model/Meeting.h"
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#endif

namespace corvanel {

class LibraryWindowState;
class LiveHeaderModel;
class SessionController;
class SyncService;

// The library window's detail column: which one page fills it (a meeting's page, the recording's
// preparing, running or saving page, or a placeholder), decided again from the window's selection and the
// controller whenever one of them changes. It hands the window's find request only to the meeting it is
// for, keeps the reading place a meeting page hands back when it goes, and reveals the unreadable meeting
// folders in the file manager.
//
// The QML view makes one page per branch: a page keeps its state only while the column stays on the same
// branch, so the live page reached through the live row and the one reached through the recorded meeting
// are made apart, and so are the placeholders reached through no selection, a missing meeting and an idle
// phase.
//
// Main thread. `changed` fires only when what the column shows changed.
class LibraryDetail final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString page READ pageName NOTIFY changed)
    Q_PROPERTY(QString branch READ branchName NOTIFY changed)
    Q_PROPERTY(QString meetingID READ meetingIDText NOTIFY changed)
    Q_PROPERTY(QVariant findRequest READ findRequestValue NOTIFY changed)
    Q_PROPERTY(qint64 meetingCount READ meetingCount NOTIFY changed)
    Q_PROPERTY(bool canStartRecording READ canStartRecording NOTIFY changed)
    // The floating captions controller, for the recording page's switch; none without one.
    Q_PROPERTY(QObject* floating READ floating CONSTANT)
    // What the recording page's header shows, and where its buttons go.
    Q_PROPERTY(QObject* liveHeader READ liveHeaderObject CONSTANT)

public:
    enum class Page {
        blank,             // the library has not been read yet
        unreadableFolders, // no visible meeting, and folders that could not be read
        emptyLibrary,
        noSelection,
        preparing,         // the recording is being set up
        liveRecording,
        saving,
        meeting,
    };
    // The road of the decision that led to the page.
    enum class Branch {
        nothingSelected,
        live,            // the live row
        recordedMeeting, // the meeting being recorded, selected by its row
        meeting,
        missingMeeting,  // a selected id that no meeting has
    };

    // What the column shows, as one value to compare.
    struct Choice {
        Page page = Page::blank;
        Branch branch = Branch::nothingSelected;
        std::optional<Meeting> meeting;                 // for the meeting page
        std::optional<MeetingFindRequest> findRequest;  // the window's, when it is for that meeting
        std::int64_t meetingCount = 0;                  // visible meetings, for the no-selection page
        bool canStartRecording = false;                 // no model removal and no import under way

        bool operator==(const Choice&) const = default;
    };

    // Hands the file manager the folders to show, all at once and in order.
    using RevealFolders = std::function<void(const std::vector<std::filesystem::path>&)>;

    LibraryDetail(LibraryWindowState& window, RevealFolders revealFolders, QObject* parent = nullptr);
    ~LibraryDetail() override;

    // What each meeting page the column makes is given (its place goes back to the column itself).
    MeetingPage::Services pageServices;

    static Choice choose(const std::optional<LibrarySelection>& selection,
                         const std::optional<MeetingFindRequest>& findRequest, const SessionController& session);

    const Choice& choice() const noexcept { return choice_; }
    SessionController& session() const noexcept;
    QString pageName() const;
    QString branchName() const;
    QString meetingIDText() const;
    QVariant findRequestValue() const;
    qint64 meetingCount() const { return choice_.meetingCount; }
    bool canStartRecording() const { return choice_.canStartRecording; }

    // A meeting page going away hands back where the user was (or none), kept under the id it was opened for.
    void rememberPlace(const UUID& meetingID, std::optional<MeetingFindRequest> place);
    Q_INVOKABLE void rememberPlace(const QString& meetingID, const QVariant& place);
    // Every unreadable folder, in the library's order, in one request to the file manager.
    Q_INVOKABLE void showIssueFolders();
    // Both start the controller's work on the main thread and return at once. The first recording's Start
    // only starts: a second press while the first one's setup runs leaves it running.
    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void cancelSetup();
    // Points, from "transcriptTextSize", 14.5 when unset; the pages that show transcript text read it.
    Q_INVOKABLE double transcriptTextSize() const;
    // A live transcript of the controller's recording for a recording page, owned by the page.
    Q_INVOKABLE QObject* makeLiveTranscript(QObject* page) const;

    // The form QML passes requests in: a map of "meetingID", "query", and when present "utteranceID",
    // "time" and "link"; none for anything else.
    static QVariant toVariant(const std::optional<MeetingFindRequest>& request);
    static std::optional<MeetingFindRequest> fromVariant(const QVariant& value);

    // The recording page's header model, for as long as the column lives; the application connects its
    // accessibility guide to it.
    LiveHeaderModel* liveHeader() const noexcept { return liveHeader_; }
    QObject* liveHeaderObject() const;

    QObject* floating() const { return floating_; }
    // Before the window's views are made; the controller outlives the window.
    void setFloating(QObject* floating) { floating_ = floating; }

signals:
    void changed();
    // Sync's running downloads changed; the meeting pages read them again.
    void downloadsChanged();

private:
    void update();

    LibraryWindowState& window_;
    std::shared_ptr<SyncService> sync_;
    RevealFolders revealFolders_;
    QObject* floating_ = nullptr;
    LiveHeaderModel* liveHeader_ = nullptr;
    Choice choice_;
};

} // namespace corvanel
