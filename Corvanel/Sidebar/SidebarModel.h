#pragma once

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "Corvanel/Session/LevelHistory.h"
#include "Corvanel/Sidebar/DayListModel.h"
#include "Corvanel/Sidebar/ListDays.h"
#include "Corvanel/Sidebar/ResultListModel.h"

#ifndef Q_MOC_RUN
#include "Corvanel/Library/LibrarySearchState.h"
#include "Corvanel/Library/LibrarySelection.h"
#include "Corvanel/Session/SessionState.h"
#include "Corvanel/Sidebar/DayJump.h"
#include "CorvanelCore/Foundation/MainQueue.h"
#include "CorvanelCore/Library/MeetingLibraryIssue.h"
#include <functional>
#include <memory>
#include <optional>
#endif

namespace corvanel {

class LibraryWindowState;
class SessionController;

// The library window's sidebar over the session controller: the meetings it lists (the visible ones less
// the one being recorded), the rows of its day list and of its result list, the status over the lists, the
// Delete key's rule, the live recording's facts for the live row and the record control, and Restore.
// The QML sidebar reads it; every action goes through here.
//
// Main thread. The day list is worked out again only when its own inputs change, never for a search.
class SidebarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(corvanel::DayListModel* dayList READ dayList CONSTANT)
    Q_PROPERTY(corvanel::ResultListModel* resultList READ resultList CONSTANT)
    // The day state of each list, kept for the sidebar's life.
    Q_PROPERTY(corvanel::ListDays* allDays READ allDays CONSTANT)
    Q_PROPERTY(corvanel::ListDays* foundDays READ foundDays CONSTANT)
    // The window's selection: "" for none, "live", or a meeting's id.
    Q_PROPERTY(QString selection READ selectionText WRITE setSelectionText NOTIFY selectionChanged)
    Q_PROPERTY(bool showsResults READ showsResults NOTIFY searchChanged)
    // What shows over the lists: {kind, text}; kind is "", "unavailable" (text: the error), "preparing",
    // "noResults" (text: the query, maybe empty) or "empty".
    Q_PROPERTY(QVariantMap status READ status NOTIFY statusChanged)
    // The colour of matched words; the view binds its theme's, so a change of appearance redraws the rows.
    Q_PROPERTY(QColor highlight READ highlight WRITE setHighlight NOTIFY highlightChanged)
    // The live recording, in the forms LiveSessionRow and RecordControl read.
    Q_PROPERTY(QString phase READ phase NOTIFY liveChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY liveChanged)
    Q_PROPERTY(QDateTime recordingStart READ recordingStart NOTIFY liveChanged)
    Q_PROPERTY(QDateTime pausedAt READ pausedAt NOTIFY liveChanged)
    Q_PROPERTY(QString liveTitle READ liveTitle NOTIFY liveChanged)
    Q_PROPERTY(bool isChangingPause READ isChangingPause NOTIFY liveChanged)
    Q_PROPERTY(bool isRemovingDownloadedModels READ isRemovingDownloadedModels NOTIFY liveChanged)
    Q_PROPERTY(bool isImportingLibrary READ isImportingLibrary NOTIFY liveChanged)
    Q_PROPERTY(corvanel::LevelHistory* levelHistory READ levelHistory CONSTANT)
    // The toolbar's "Go to Date": whether it shows (the window shows the sidebar's column), whether it is
    // enabled (the list on screen holds a day), and the counter whose every change asks it to open.
    Q_PROPERTY(bool showsCalendar READ showsCalendar WRITE setShowsCalendar NOTIFY showsCalendarChanged)
    Q_PROPERTY(bool calendarEnabled READ calendarEnabled NOTIFY calendarEnabledChanged)
    Q_PROPERTY(int calendarRequest READ calendarRequest NOTIFY calendarRequestChanged)

public:
    static constexpr const char* showsMeetingAppIconsKey = "showsMeetingAppIcons";

    // What the sidebar reads of the session; tests and view fixtures set it directly.
    struct Snapshot {
        SessionState::Phase phase = SessionState::Phase::idle();
        bool isPaused = false;
        std::optional<Date> recordingStart; // the effective start
        std::optional<Date> pausedAt;
        bool isChangingPause = false;
        bool isRemovingDownloadedModels = false;
        bool isImportingLibrary = false;
        std::vector<Meeting> meetings; // all, Recently Deleted too
        std::vector<Meeting> visible;
        std::vector<Meeting> deleted;
        std::optional<UUID> liveMeetingID;
        bool hasReadLibrary = false;
        std::vector<MeetingLibraryIssue> libraryIssues;
        std::map<UUID, SessionState::ProcessingStatus> statuses;
        std::set<UUID> processingMeetingIDs;
        bool showsAppIcons = true;
    };

    // Without a session: a snapshot is set by hand, and the actions only signal.
    explicit SidebarModel(QObject* parent = nullptr);
    explicit SidebarModel(SessionController& session, QObject* parent = nullptr);
    ~SidebarModel() override;

    DayListModel* dayList() { return &dayList_; }
    ResultListModel* resultList() { return &resultList_; }
    ListDays* allDays() { return &allDays_; }
    ListDays* foundDays() { return &foundDays_; }
    // Keeps the selection the same as the window's, both ways.
    void bindWindow(LibraryWindowState& window);

    void setSnapshot(Snapshot snapshot);
    const Snapshot& snapshot() const { return snapshot_; }
    // `meetings` less `leftOut` as shared values, each one equal to its value in `before` keeping the
    // pointer it had there: the day list compares its rows by pointer, and a snapshot with one meeting
    // changed then changes one row. Most changes keep the order, so `before` is walked alongside and a
    // meeting is looked up by id only where the order moved.
    static std::vector<std::shared_ptr<const Meeting>> shared(const std::vector<Meeting>& meetings,
                                                              const std::vector<std::shared_ptr<const Meeting>>& before,
                                                              const std::optional<UUID>& leftOut = std::nullopt);

    const std::optional<LibrarySelection>& selection() const { return selection_; }
    void setSelection(std::optional<LibrarySelection> selection);
    QString selectionText() const;
    void setSelectionText(const QString& text);

    void setSearch(LibrarySearchState search);
    const LibrarySearchState& search() const { return search_; }
    // The sections while results show.
    const std::shared_ptr<const LibrarySearchSections>& sections() const { return sections_; }
    bool showsResults() const { return sections_ != nullptr; }
    QVariantMap status() const { return status_; }

    QColor highlight() const { return highlight_; }
    void setHighlight(const QColor& color);
    // The clock of the rows' times ("Today"); tests fix it.
    void setNow(Date now);

    QString phase() const;
    bool isPaused() const { return snapshot_.isPaused; }
    QDateTime recordingStart() const;
    QDateTime pausedAt() const;
    QString liveTitle() const { return liveTitle_; }
    bool isChangingPause() const { return snapshot_.isChangingPause; }
    bool isRemovingDownloadedModels() const { return snapshot_.isRemovingDownloadedModels; }
    bool isImportingLibrary() const { return snapshot_.isImportingLibrary; }
    LevelHistory* levelHistory() const;

    // The meeting the Delete key would delete: the selected meeting, among all of the session's meetings,
    // when no pass works on it and it is not being recorded.
    std::optional<Meeting> deletable() const;
    // The Delete key: asks for the selected meeting's deletion when it may go; nothing otherwise.
    Q_INVOKABLE bool deleteSelected();
    // "Delete Now…" of a Recently Deleted row.
    Q_INVOKABLE void deleteNow(const QString& meetingID);
    // Takes a meeting out of Recently Deleted; the controller reads the library again and says why it failed.
    Q_INVOKABLE void restore(const QString& meetingID);
    Q_INVOKABLE void selectLive() { setSelection(LibrarySelection::live()); }
    Q_INVOKABLE void toggleRecording();
    // The round Stop button's: stops only, whatever phase its task finds.
    Q_INVOKABLE void stopRecording();
    Q_INVOKABLE void togglePause();

    bool showsCalendar() const { return showsCalendar_; }
    void setShowsCalendar(bool shows);
    bool calendarEnabled() const { return calendarEnabled_; }
    int calendarRequest() const { return calendarRequest_; }
    // The meeting days the calendar offers: the days of the list on screen (the matches outside the top
    // hits while results show), newest first.
    std::vector<Date> calendarDayList() const;
    Q_INVOKABLE QVariantList calendarDays() const;
    // Where the calendar opens: the latest day among the rows on screen of the list on screen; undefined
    // when none is.
    Q_INVOKABLE QVariant calendarOpenAt() const;
    // A day picked in the calendar: a fresh jump for the list on screen.
    Q_INVOKABLE void pickDay(const QVariant& day);
    void pick(Date day);
    // The latest jump of each list; replaced by every pick, never cleared.
    const std::optional<DayJump>& allJump() const { return allJump_; }
    const std::optional<DayJump>& foundJump() const { return foundJump_; }
    // The clock the lists' jumps wait on: the session's main queue, else one of its own; a test sets its
    // own.
    MainQueue& mainQueue();
    void setMainQueue(MainQueue* queue) { testQueue_ = queue; }

public slots:
    // Asks the calendar to open (the window's "Go to Date…"); an open is ignored while it is disabled.
    void requestCalendar();

signals:
    void selectionChanged();
    void searchChanged();
    void statusChanged();
    void highlightChanged();
    void liveChanged();
    // The meeting's deletion is to be confirmed (the window's "Delete Meeting").
    void deleteRequested(const QString& meetingID);
    // Without a session, what Restore would ask of it.
    void restoreRequested(const QString& meetingID);
    void showsCalendarChanged();
    void calendarEnabledChanged();
    void calendarRequestChanged();
    // A new jump for the result list (`results`) or the day list.
    void jumpRequested(bool results);

private:
    void read();
    void followRecording();
    void update();
    SidebarListModel::Common common() const;
    void updateStatus();
    void updateContext();
    std::optional<Meeting> meeting(const QString& meetingID) const;

    SessionController* session_ = nullptr;
    QObject* followedRecording_ = nullptr;
    LevelHistory ownLevels_;
    DayListModel dayList_;
    ResultListModel resultList_;
    ListDays allDays_;
    ListDays foundDays_;
    Snapshot snapshot_;
    // The visible meetings less the one being recorded, in the session's order.
    std::vector<std::shared_ptr<const Meeting>> sharedListed_;
    std::vector<std::shared_ptr<const Meeting>> sharedDeleted_;
    QString liveTitle_;
    std::optional<LibrarySelection> selection_;
    LibrarySearchState search_;
    // Made again only for new results or a new list of meetings, not for a new selection or status.
    std::shared_ptr<const LibrarySearchSections> sections_;
    // `sharedListed_` with where each meeting is, kept from answer to answer while the list stays.
    std::shared_ptr<const LibraryListing> listing_;
    // Counts the changes of `sharedListed_`, so the listing can tell whether it is of the list.
    std::uint64_t listedRevision_ = 0;
    std::uint64_t listingRevision_ = 0;
    QVariantMap status_;
    QColor highlight_{Qt::black};
    std::optional<Date> now_;
    bool showsCalendar_ = true;
    bool calendarEnabled_ = false;
    int calendarRequest_ = 0;
    std::optional<DayJump> allJump_;
    std::optional<DayJump> foundJump_;
    MainQueue* testQueue_ = nullptr;
    std::unique_ptr<MainQueue> ownQueue_;
};

} // namespace corvanel
