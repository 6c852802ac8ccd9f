#pragma once

#include <QObject>

#ifndef Q_MOC_RUN
#include "Corvanel/Library/LibrarySelection.h"
#include "Corvanel/Library/MeetingFindRequest.h"
#include "Corvanel/Library/MeetingPlaces.h"
#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Search/LibrarySearchResults.h"
#include "CorvanelCore/Search/SearchScope.h"
#include "CorvanelCore/Search/SearchScopeSuggestion.h"
#include <cstdint>
#include <optional>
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
// Main thread. Every setter notifies, through the field's own signal, only when the value changes.
class LibraryWindowState final : public QObject {
    Q_OBJECT

public:
    // Which columns of the split view show.
    enum class Columns { automatic, all, doubleColumn, detailOnly };

    LibraryWindowState(SessionController& session, LibraryNavigator& navigator, QObject* parent = nullptr);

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
    // None while no search is active and after a failed one.
    const std::optional<LibrarySearchResults>& searchResults() const noexcept { return searchResults_; }
    void setSearchResults(std::optional<LibrarySearchResults> results);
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

private:
    template <class T> void assign(T& field, T value, void (LibraryWindowState::*changed)());

    SessionController& session_;
    LibraryNavigator& navigator_;
    std::optional<LibrarySelection> selection_;
    std::string searchText_;
    std::vector<SearchScope> scopes_;
    std::vector<SearchScope> offeredScopes_;
    std::optional<std::string> typedBeforeMention_;
    std::optional<std::vector<SearchScopeSuggestion>> scopeSuggestions_;
    std::optional<LibrarySearchResults> searchResults_;
    std::optional<std::string> searchError_;
    std::optional<MeetingFindRequest> findRequest_;
    std::optional<MeetingFindRequest> momentRequest_;
    MeetingPlaces places_;
    bool searchFocused_ = false;
    std::optional<Meeting> meetingPendingDeletion_;
    Columns columns_ = Columns::automatic;
    std::int64_t calendarRequest_ = 0;
};

} // namespace corvanel
