#pragma once

#include "Corvanel/Library/SearchScopesModel.h"

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include "Corvanel/Library/LibrarySearchState.h"
#include "Corvanel/Library/LibrarySelection.h"
#include "Corvanel/Library/MeetingFindRequest.h"
#include "Corvanel/Library/MeetingPlaces.h"
#include "Corvanel/Library/SharedSearchResults.h"
#include "CorvanelCore/Foundation/Task.h"
#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Search/LibrarySearchIndex.h"
#include "CorvanelCore/Search/LibrarySearchResults.h"
#include "CorvanelCore/Search/SearchScope.h"
#include "CorvanelCore/Search/SearchScopeSuggestion.h"
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <vector>
#endif

namespace corvanel {

class LibraryNavigator;
class SessionController;

// What one library window remembers while it is open: the selection, the search field and its results,
// the find requests on their way to a meeting page, the reading places of the meetings left, the meeting
// waiting for a delete confirmation, the columns shown and the sidebar's calendar counter. A window opened
// anew makes a new one, so it starts again from the initial values; the navigator's requests are not part
// of it and wait for the window.
//
// It also carries the window's reactions, so the views only forward: it follows the navigator's requests,
// the session's recording and list, and runs the search road (one search at a time per search identity,
// on the session's tasks, the store called off the main thread) and the scope offers of a mention.
//
// Main thread. Every setter notifies, through the field's own signal, only when the value changes.
class LibraryWindowState final : public QObject {
    Q_OBJECT
    // The search field, as the views read and write it.
    Q_PROPERTY(QString fieldText READ fieldText WRITE setFieldText NOTIFY searchTextChanged)
    Q_PROPERTY(corvanel::SearchScopesModel* tokens READ tokens CONSTANT)
    Q_PROPERTY(corvanel::SearchScopesModel* offers READ offers CONSTANT)
    Q_PROPERTY(bool searchFocused READ searchFocused WRITE setSearchFocused NOTIFY searchFocusedChanged)
    Q_PROPERTY(bool showsSidebar READ showsSidebar NOTIFY columnsChanged)
    Q_PROPERTY(bool showsCalendar READ showsCalendar NOTIFY columnsChanged)
    Q_PROPERTY(qint64 calendarRequest READ calendarRequest NOTIFY calendarRequestChanged)
    // The delete confirmation, shown while a meeting waits for it.
    Q_PROPERTY(bool confirmsDeletion READ confirmsDeletion NOTIFY meetingPendingDeletionChanged)
    Q_PROPERTY(QString deletionTitle READ deletionTitle NOTIFY meetingPendingDeletionChanged)
    Q_PROPERTY(QString deletionMessage READ deletionMessage NOTIFY meetingPendingDeletionChanged)
    // The session's error, shown while there is one; the recovery's title is empty without one.
    Q_PROPERTY(bool showsError READ showsError NOTIFY errorChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorChanged)
    Q_PROPERTY(QString errorRecoveryTitle READ errorRecoveryTitle NOTIFY errorChanged)

public:
    // An empty answer waits this long while hits show, so the list does not empty between keystrokes.
    static constexpr std::chrono::milliseconds emptyResultHold{300};
    // While meetings wait to be made searchable, the search runs again this often.
    static constexpr std::chrono::seconds pendingPoll{1};
    // A date request with the sidebar hidden opens the calendar once the sidebar has come in.
    static constexpr std::chrono::milliseconds calendarReveal{450};

    // A search answers with the best lines of its top hits and of the newest rows read, what a list shows
    // first; the others are read as their rows show (`readMoments`). The newest cover a tall window's
    // rows and those the list lays out beyond its edge: a row left unread there patches the answer right
    // after it shows, and applying that patch kept the main thread from the next keystroke's search.
    static constexpr LibrarySearchIndex::MomentReading shownFirst{8, 100};

    // The store's answers the road asks for, off the main thread; tests count or fail them. Without
    // `moments`, the moments a search left unread stay so.
    struct StoreCalls {
        std::function<LibrarySearchResults(const std::string&, const std::vector<SearchScope>&, std::stop_token)>
            search;
        std::function<std::vector<SearchScopeSuggestion>()> scopes;
        std::function<void(std::span<MeetingSearchMatch* const>, std::stop_token)> moments;
    };

    // Which columns of the split view show.
    enum class Columns { automatic, all, doubleColumn, detailOnly };

    LibraryWindowState(SessionController& session, LibraryNavigator& navigator, QObject* parent = nullptr);
    // Cancels the search and the offers under way: nothing of them writes after the window is gone.
    ~LibraryWindowState() override;

    void setStoreCalls(StoreCalls calls) { storeCalls_ = std::move(calls); }

    // The window is first shown: the requests left before it opened are carried out, and the search starts.
    void appear();
    bool hasAppeared() const noexcept { return appeared_; }

    // The text searched: the field's text without a mention being typed, trimmed.
    std::string searchQuery() const;
    // The search's identity: the library revision, the tokens' identifiers and the query.
    std::string searchTaskKey() const;
    // Shares the results: no copy of them is made per keystroke or answer.
    LibrarySearchState searchState() const;
    // The running search, for tests.
    const TaskHandle& searchTask() const noexcept { return searchTask_; }

    // Rows of these meetings show: the best lines their matches have still to read are read, and the
    // results on show are replaced by ones with them, which share every other match with the ones before.
    // Asked again for the same match, it reads nothing.
    void readMoments(const std::vector<UUID>& meetings);

    // Return in the field: takes the first offer while a mention is typed, else opens the first result.
    Q_INVOKABLE void submitSearch();
    // Chooses an offered scope as a token.
    Q_INVOKABLE void chooseOffer(int row);
    // Backspace at the start of the field.
    Q_INVOKABLE void removeLastToken();
    // The confirmation's buttons; any other dismissal cancels.
    Q_INVOKABLE void confirmDeletion();
    Q_INVOKABLE void cancelDeletion();
    // The alert's buttons: "OK" and any dismissal clear the error, the recovery opens its settings first.
    Q_INVOKABLE void dismissError();
    Q_INVOKABLE void recoverFromError();
    // The toolbar's button.
    Q_INVOKABLE void toggleSidebar();

    QString fieldText() const { return QString::fromStdString(searchText_); }
    void setFieldText(const QString& text) { setSearchText(text.toStdString()); }
    SearchScopesModel* tokens() { return &tokens_; }
    SearchScopesModel* offers() { return &offers_; }
    bool showsSidebar() const noexcept { return columns_ != Columns::detailOnly; }
    bool showsCalendar() const noexcept { return showsSidebar(); }
    bool confirmsDeletion() const noexcept { return meetingPendingDeletion_.has_value(); }
    QString deletionTitle() const;
    QString deletionMessage() const;
    bool showsError() const;
    QString errorMessage() const;
    QString errorRecoveryTitle() const;

    SessionController& session() const noexcept { return session_; }
    LibraryNavigator& navigator() const noexcept { return navigator_; }

    const std::optional<LibrarySelection>& selection() const noexcept { return selection_; }
    void setSelection(std::optional<LibrarySelection> selection);
    const std::string& searchText() const noexcept { return searchText_; }
    void setSearchText(std::string text);
    const std::vector<SearchScope>& scopes() const noexcept { return scopes_; }
    void setScopes(std::vector<SearchScope> scopes);
    // Offered for an unfinished "@" word at the end of the text.
    const std::vector<SearchScope>& offeredScopes() const noexcept { return offeredScopes_; }
    void setOfferedScopes(std::vector<SearchScope> scopes);
    // The text as it was before the "@" word, put back when an offered scope becomes a token.
    const std::optional<std::string>& typedBeforeMention() const noexcept { return typedBeforeMention_; }
    void setTypedBeforeMention(std::optional<std::string> text);
    // None until fetched, and again after the library changes.
    const std::optional<std::vector<SearchScopeSuggestion>>& scopeSuggestions() const noexcept {
        return scopeSuggestions_;
    }
    void setScopeSuggestions(std::optional<std::vector<SearchScopeSuggestion>> suggestions);
    // None while no search is active and after a failed one. Shared with the sidebar and never changed; a
    // new answer notifies only when it differs from the one before.
    const std::shared_ptr<const SharedSearchResults>& searchResults() const noexcept { return searchResults_; }
    void setSearchResults(std::shared_ptr<const SharedSearchResults> results);
    const std::optional<std::string>& searchError() const noexcept { return searchError_; }
    void setSearchError(std::optional<std::string> error);
    // What the open meeting page is to find or show.
    const std::optional<MeetingFindRequest>& findRequest() const noexcept { return findRequest_; }
    void setFindRequest(std::optional<MeetingFindRequest> request);
    // A request waiting for its meeting to become selected.
    const std::optional<MeetingFindRequest>& momentRequest() const noexcept { return momentRequest_; }
    void setMomentRequest(std::optional<MeetingFindRequest> request);
    // Shared with the detail column, which writes into it.
    MeetingPlaces& places() noexcept { return places_; }
    const MeetingPlaces& places() const noexcept { return places_; }
    bool searchFocused() const noexcept { return searchFocused_; }
    void setSearchFocused(bool focused);
    const std::optional<Meeting>& meetingPendingDeletion() const noexcept { return meetingPendingDeletion_; }
    void setMeetingPendingDeletion(std::optional<Meeting> meeting);
    Columns columns() const noexcept { return columns_; }
    void setColumns(Columns columns);
    // Each increase opens the sidebar's month calendar.
    std::int64_t calendarRequest() const noexcept { return calendarRequest_; }
    void setCalendarRequest(std::int64_t request);

signals:
    void selectionChanged();
    void searchTextChanged();
    void scopesChanged();
    void offeredScopesChanged();
    void typedBeforeMentionChanged();
    void scopeSuggestionsChanged();
    void searchResultsChanged();
    void searchErrorChanged();
    void findRequestChanged();
    void momentRequestChanged();
    void searchFocusedChanged();
    void meetingPendingDeletionChanged();
    void columnsChanged();
    void calendarRequestChanged();
    void errorChanged();
    // Each search request, also while the field already has the focus.
    void searchFocusRequested();

private:
    template <class T> void assign(T& field, T value, void (LibraryWindowState::*changed)());

    // The reactions of the window.
    void openRequestedMeeting();
    void handleRecordingRequest();
    void revealCalendar();
    void followSelection();
    void followPhase();
    void followFinishedRecording();
    void followMeetings();
    void followText();
    void followScopes();
    void restartSearch();
    Task<void> runSearch(std::string query, std::vector<SearchScope> scopes, std::stop_token stop);
    Task<void> updateScopeSuggestions(std::stop_token stop);
    Task<void> runMomentReading(std::stop_token stop);
    void offerFor(const std::optional<std::string>& mentionWord);

    SessionController& session_;
    LibraryNavigator& navigator_;
    std::optional<LibrarySelection> selection_;
    std::string searchText_;
    std::vector<SearchScope> scopes_;
    std::vector<SearchScope> offeredScopes_;
    std::optional<std::string> typedBeforeMention_;
    std::optional<std::vector<SearchScopeSuggestion>> scopeSuggestions_;
    std::shared_ptr<const SharedSearchResults> searchResults_;
    std::optional<std::string> searchError_;
    std::optional<MeetingFindRequest> findRequest_;
    std::optional<MeetingFindRequest> momentRequest_;
    MeetingPlaces places_;
    bool searchFocused_ = false;
    std::optional<Meeting> meetingPendingDeletion_;
    Columns columns_ = Columns::automatic;
    std::int64_t calendarRequest_ = 0;

    StoreCalls storeCalls_;
    SearchScopesModel tokens_;
    SearchScopesModel offers_;
    bool appeared_ = false;
    std::string runningKey_;
    TaskHandle searchTask_;
    std::vector<TaskHandle> offerTasks_;
    // The moments asked for the results on show and not yet read; one reading runs at a time.
    std::vector<UUID> momentsWanted_;
    std::set<UUID> momentsAsked_;
    TaskHandle momentTask_;
    std::vector<SearchScope> lastScopes_;
    std::vector<UUID> lastMeetingIDs_;
    // Lets the delayed calendar request, which the window does not cancel, find the window gone.
    std::shared_ptr<LibraryWindowState*> self_ = std::make_shared<LibraryWindowState*>(this);
};

} // namespace corvanel
