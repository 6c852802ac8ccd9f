#include "Corvanel/Library/LibraryWindowState.h"

namespace corvanel {

LibraryWindowState::LibraryWindowState(SessionController& session, LibraryNavigator& navigator, QObject* parent)
    : QObject(parent), session_(session), navigator_(navigator) {}

template <class T> void LibraryWindowState::assign(T& field, T value, void (LibraryWindowState::*changed)()) {
    if (field == value)
        return;
    field = std::move(value);
    emit(this->*changed)();
}

void LibraryWindowState::setSelection(std::optional<LibrarySelection> selection) {
    assign(selection_, std::move(selection), &LibraryWindowState::selectionChanged);
}
void LibraryWindowState::setSearchText(std::string text) {
    assign(searchText_, std::move(text), &LibraryWindowState::searchTextChanged);
}
void LibraryWindowState::setScopes(std::vector<SearchScope> scopes) {
    assign(scopes_, std::move(scopes), &LibraryWindowState::scopesChanged);
}
void LibraryWindowState::setOfferedScopes(std::vector<SearchScope> scopes) {
    assign(offeredScopes_, std::move(scopes), &LibraryWindowState::offeredScopesChanged);
}
void LibraryWindowState::setTypedBeforeMention(std::optional<std::string> text) {
    assign(typedBeforeMention_, std::move(text), &LibraryWindowState::typedBeforeMentionChanged);
}
void LibraryWindowState::setScopeSuggestions(std::optional<std::vector<SearchScopeSuggestion>> suggestions) {
    assign(scopeSuggestions_, std::move(suggestions), &LibraryWindowState::scopeSuggestionsChanged);
}
void LibraryWindowState::setSearchResults(std::optional<LibrarySearchResults> results) {
    assign(searchResults_, std::move(results), &LibraryWindowState::searchResultsChanged);
}
void LibraryWindowState::setSearchError(std::optional<std::string> error) {
    assign(searchError_, std::move(error), &LibraryWindowState::searchErrorChanged);
}
void LibraryWindowState::setFindRequest(std::optional<MeetingFindRequest> request) {
    assign(findRequest_, std::move(request), &LibraryWindowState::findRequestChanged);
}
void LibraryWindowState::setMomentRequest(std::optional<MeetingFindRequest> request) {
    assign(momentRequest_, std::move(request), &LibraryWindowState::momentRequestChanged);
}
void LibraryWindowState::setSearchFocused(bool focused) {
    assign(searchFocused_, focused, &LibraryWindowState::searchFocusedChanged);
}
void LibraryWindowState::setMeetingPendingDeletion(std::optional<Meeting> meeting) {
    assign(meetingPendingDeletion_, std::move(meeting), &LibraryWindowState::meetingPendingDeletionChanged);
}
void LibraryWindowState::setColumns(Columns columns) {
    assign(columns_, columns, &LibraryWindowState::columnsChanged);
}
void LibraryWindowState::setCalendarRequest(std::int64_t request) {
    assign(calendarRequest_, request, &LibraryWindowState::calendarRequestChanged);
}

} // namespace corvanel
