/*
 * Turns changes of the session, the navigator and its own fields into the window's selection,
 * search results and offers. Setters store a value and emit, and the handlers connected in the
 * constructor answer with further setters, so one change can run through several handlers before
 * the first setter returns; equal values emit nothing, which ends such chains. Searches, moment
 * readings and scope offers are coroutines that ask the store off the main actor and write the
 * fields after they resume. Moment reading patches the results that the search published.
 */
#include "Corvanel/Library/LibraryWindowState.h"

#include "Corvanel/Library/LibraryNavigator.h"
#include "Corvanel/Library/LibrarySearchSections.h"
#include "Corvanel/Library/SearchScopeNaming.h"
#include "Corvanel/Session/SessionController.h"
#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Library/MeetingStore.h"

#include <algorithm>
#include <exception>
#include <unordered_set>

namespace corvanel {

LibraryWindowState::LibraryWindowState(SessionController& session, LibraryNavigator& navigator, QObject* parent)
    : QObject(parent), session_(session), navigator_(navigator) {
    MeetingStore& store = session.store();
    // The calls hold the store by reference and running tasks hold copies of the calls, so the
    // store has to outlive those tasks, not just this object.
    storeCalls_.search = [&store](const std::string& text, const std::vector<SearchScope>& scopes,
                                  std::stop_token stop) { return store.search(text, scopes, std::move(stop), shownFirst); };
    storeCalls_.scopes = [&store] { return store.searchScopes(); };
    storeCalls_.moments = [&store](std::span<MeetingSearchMatch* const> matches, std::stop_token stop) {
        store.readSearchMoments(matches, std::move(stop));
    };
    // Seeds the list that followMeetings compares with, so a first meetingsChanged with the same
    // ids in the same order does nothing.
    for (const Meeting& meeting : session.meetings())
        lastMeetingIDs_.push_back(meeting.id);

    // The window listens to its own signals, so a field gets the same follow-up wherever it is set
    // from. Writing a field without its setter would skip that.
    connect(this, &LibraryWindowState::searchTextChanged, this, &LibraryWindowState::followText);
    connect(this, &LibraryWindowState::scopesChanged, this, &LibraryWindowState::followScopes);
    connect(this, &LibraryWindowState::selectionChanged, this, &LibraryWindowState::followSelection);
    connect(this, &LibraryWindowState::offeredScopesChanged, this,
            [this] { offers_.setScopes(offeredScopes_, session_.yourName()); });
    // Both models get the name together with their scopes, so a new name alone has to hand them
    // the unchanged scopes again.
    connect(&session, &SessionController::yourNameChanged, this, [this] {
        tokens_.setScopes(scopes_, session_.yourName());
        offers_.setScopes(offeredScopes_, session_.yourName());
    });
    // Dropping the suggestions makes the next mention fetch them again. The revision is part of
    // the search key, so restartSearch asks anew although the text stayed the same.
    connect(&session, &SessionController::libraryRevisionChanged, this, [this] {
        setScopeSuggestions(std::nullopt);
        restartSearch();
    });
    connect(&session, &SessionController::phaseChanged, this, &LibraryWindowState::followPhase);
    connect(&session, &SessionController::recentlyFinishedMeetingIDChanged, this,
            &LibraryWindowState::followFinishedRecording);
    connect(&session, &SessionController::meetingsChanged, this, &LibraryWindowState::followMeetings);
    connect(&session, &SessionController::errorMessageChanged, this, &LibraryWindowState::errorChanged);
    connect(&session, &SessionController::errorRecoveryChanged, this, &LibraryWindowState::errorChanged);

    // The second signal goes out even when the flag was already true and setSearchFocused stayed
    // silent.
    connect(&navigator, &LibraryNavigator::searchRequestChanged, this, [this] {
        setSearchFocused(true);
        emit searchFocusRequested();
    });
    connect(&navigator, &LibraryNavigator::requestsRecordingChanged, this, &LibraryWindowState::handleRecordingRequest);
    connect(&navigator, &LibraryNavigator::dateRequestChanged, this, &LibraryWindowState::revealCalendar);
    connect(&navigator, &LibraryNavigator::requestedMeetingIDChanged, this, &LibraryWindowState::openRequestedMeeting);
}

LibraryWindowState::~LibraryWindowState() {
    // These coroutines check their stop token after each wait before they use a member, and that
    // check depends on this cancel: without it a resumed one would go on with a destroyed window.
    searchTask_.cancel();
    momentTask_.cancel();
    for (const TaskHandle& task : offerTasks_)
        task.cancel();
}

// The field is stored before the signal goes out, so a slot reads the new value and may set fields
// itself. By the time a setter returns, a slot may already have changed the same field again.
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
void LibraryWindowState::setSearchResults(std::shared_ptr<const SharedSearchResults> results) {
    // An equal answer under a new pointer is dropped and the old pointer stays. runMomentReading
    // relies on that pointer to learn whether its results were replaced.
    const bool same = results == searchResults_ || (results && searchResults_ && *results == *searchResults_);
    if (same)
        return;
    searchResults_ = std::move(results);
    emit searchResultsChanged();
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

void LibraryWindowState::appear() {
    // Only the first call counts. Until then restartSearch returns at once, so text and scopes set
    // earlier get their search from here.
    if (appeared_)
        return;
    appeared_ = true;
    // The recording request goes first, so with both pending the requested meeting ends up
    // selected.
    handleRecordingRequest();
    openRequestedMeeting();
    restartSearch();
}

// --- The search road.

std::string LibraryWindowState::searchQuery() const { return SearchQuery::withoutTrailingWord(searchText_); }

// Names what an answer depends on, to tell a repeated request from a new one. Revision 7, one
// scope with the id `a` and the query `plan` give `7:["a"]:plan`. A mention being typed is not
// part of the query, so it leaves the key as it was.
std::string LibraryWindowState::searchTaskKey() const {
    std::string key = std::to_string(session_.libraryRevision()) + ":[";
    for (std::size_t index = 0; index < scopes_.size(); ++index) {
        if (index > 0)
            key += ", ";
        key += "\"" + scopes_[index].id() + "\"";
    }
    return key + "]:" + searchQuery();
}

LibrarySearchState LibraryWindowState::searchState() const {
    return LibrarySearchState{!searchQuery().empty() || !scopes_.empty(), searchResults_, searchError_};
}

void LibraryWindowState::restartSearch() {
    if (!appeared_)
        return;
    std::string key = searchTaskKey();
    // An unchanged key leaves the present task alone. Callers can therefore call this after each
    // change without first working out whether it matters to the search.
    if (searchTask_.isValid() && key == runningKey_)
        return;
    searchTask_.cancel();
    runningKey_ = std::move(key);
    // Query and scopes are copied at the start, so later typing does not alter a running search
    // but replaces its task.
    searchTask_ = session_.tasks().start(
        [this, query = searchQuery(), scopes = scopes_](std::stop_token stop) { return runSearch(query, scopes, stop); });
}

Task<void> LibraryWindowState::runSearch(std::string query, std::vector<SearchScope> scopes, std::stop_token stop) {
    // With nothing to search for, the old results and error are cleared without asking the store.
    if (query.empty() && scopes.empty()) {
        setSearchResults(nullptr);
        setSearchError(std::nullopt);
        co_return;
    }
    // The store's answer comes back as a value, and the work is named before it is awaited with its
    // inputs on the heap: g++ 12 mishandles what an await expression holds when its resumption throws,
    // and copies its lambda temporaries bitwise.
    struct Search {
        decltype(StoreCalls::search) call;
        std::string query;
        std::vector<SearchScope> scopes;
    };
    // `ask` fills in one of three outcomes: results, a failure message or the cancelled flag. Once
    // the other two are ruled out below, `results` holds a value and can be dereferenced.
    struct Answer {
        std::optional<LibrarySearchResults> results;
        std::optional<std::string> failure;
        bool cancelled = false;
    };
    // `ask` captures just this bundle, so the work off the main actor does not reach into the
    // window's fields.
    const auto search = std::make_shared<const Search>(Search{storeCalls_.search, std::move(query), std::move(scopes)});
    // `this` is touched only while the task is not cancelled: the window cancels it as it goes.
    while (!stop.stop_requested()) {
        auto ask = [search](std::stop_token token) -> Answer {
            try {
                return {search->call(search->query, search->scopes, token), std::nullopt, false};
            } catch (const CancellationError&) {
                // Told apart from a failure, so that a cancelled search leaves the results and the
                // error on show as they are.
                return {std::nullopt, std::nullopt, true};
            } catch (const std::exception& error) {
                return {std::nullopt, std::string(error.what()), false};
            }
        };
        Answer answer = co_await session_.runOffMainActor(stop, std::move(ask));
        // The token is tested as well, since the store may finish its answer just as the task is
        // cancelled, and that answer is no longer wanted.
        if (answer.cancelled || stop.stop_requested())
            co_return;
        if (answer.failure) {
            setSearchResults(nullptr);
            setSearchError(std::move(answer.failure));
            co_return;
        }
        std::optional<LibrarySearchResults>& results = answer.results;
        // An empty final answer waits before it replaces rows on show, and a new search in that
        // time cancels it, so the old rows stay until the next answer. With five rows on show, no
        // matches and none pending are held back; no matches with two pending are published at
        // once.
        if (results->matches.empty() && results->pendingMeetings == 0 && searchResults_ &&
            !searchResults_->matches.empty()) {
            co_await sleepFor(session_.mainQueue(), emptyResultHold, stop);
            if (stop.stop_requested())
                co_return;
        }
        const bool pending = results->pendingMeetings > 0;
        // The rows of a new answer ask for their own moments.
        momentsWanted_.clear();
        // Both lists are cleared before the results go out, because a slot on searchResultsChanged
        // may call readMoments at once; clearing afterwards would lose what it asked for.
        momentsAsked_.clear();
        setSearchResults(std::make_shared<const SharedSearchResults>(std::move(*results)));
        setSearchError(std::nullopt);
        // While the store reports pending meetings, the same question is asked again after a
        // pause. Pending counts of 3, 1 and 0 make three rounds, and the last one ends the task.
        if (!pending)
            co_return;
        co_await sleepFor(session_.mainQueue(), pendingPoll, stop);
    }
}

void LibraryWindowState::readMoments(const std::vector<UUID>& meetings) {
    if (!searchResults_ || !storeCalls_.moments)
        return;
    // An id is queued once for each answer. Calls with a, b and then b, c queue a, b and c.
    for (const UUID& id : meetings)
        if (momentsAsked_.insert(id).second)
            momentsWanted_.push_back(id);
    // One reading task runs at a time; ids queued while it works are picked up by its loop.
    if (momentsWanted_.empty() || (momentTask_.isValid() && !momentTask_.isDone()))
        return;
    momentTask_ = session_.tasks().start([this](std::stop_token stop) { return runMomentReading(stop); });
}

Task<void> LibraryWindowState::runMomentReading(std::stop_token stop) {
    // As for the search: the work and its inputs are on the heap before they are awaited. Only the matches
    // to read are copied, their lines not read yet; every other match stays shared.
    struct Reading {
        decltype(StoreCalls::moments) call;
        std::vector<MeetingSearchMatch> matches;
        std::vector<std::size_t> places; // of each match read, in the results asked
    };
    while (!stop.stop_requested() && !momentsWanted_.empty()) {
        // Source of the copies and, after the wait, the mark to compare with. Holding the pointer
        // keeps these results alive, so newer ones cannot sit at the same address and pass for
        // them.
        const std::shared_ptr<const SharedSearchResults> asked = searchResults_;
        if (!asked) {
            momentsWanted_.clear();
            co_return;
        }
        const std::unordered_set<UUID> wanted(momentsWanted_.begin(), momentsWanted_.end());
        // Emptied before the wait, so ids added during the read form the next pass.
        momentsWanted_.clear();
        const auto reading = std::make_shared<Reading>(Reading{storeCalls_.moments, {}, {}});
        for (std::size_t at = 0; at < asked->matches.size(); ++at) {
            const MeetingSearchMatch& match = *asked->matches[at];
            // An id without a match, or whose match has no moment left to read, drops out here.
            // Matches taken from 2 and 5 give the places 2 and 5, so the second one read goes back
            // to 5.
            if (match.momentToRead && wanted.contains(match.meetingID)) {
                reading->matches.push_back(match);
                reading->places.push_back(at);
            }
        }
        if (reading->matches.empty())
            continue;
        auto read = [reading](std::stop_token token) -> bool {
            // The call works on the copies through these pointers, which stay valid because the
            // vector is not resized during the read.
            std::vector<MeetingSearchMatch*> matches;
            for (MeetingSearchMatch& match : reading->matches)
                matches.push_back(&match);
            try {
                reading->call(matches, token);
                return true;
            } catch (const std::exception&) {
                // The rows go on without their line; the search's own next answer tells of a failure.
                return false;
            }
        };
        const bool wasRead = co_await session_.runOffMainActor(stop, std::move(read));
        // Results replaced meanwhile are not patched: their own rows ask again.
        if (stop.stop_requested())
            co_return;
        // Goes on with the loop instead of returning, so ids queued meanwhile still get their
        // turn. The places are positions in `asked` and could mean other meetings in a different
        // list.
        if (!wasRead || searchResults_ != asked)
            continue;
        // The copy takes over the pointers to the matches, and just the places read get new ones.
        // Whoever still holds `asked` sees it unchanged.
        auto patched = std::make_shared<SharedSearchResults>(*asked);
        std::unordered_set<UUID> patchedIDs;
        for (std::size_t index = 0; index < reading->matches.size(); ++index) {
            MeetingSearchMatch& match = reading->matches[index];
            // A line gone since stays without a moment, and is not asked for again.
            match.momentToRead.reset();
            // Noted before the match is moved from.
            patchedIDs.insert(match.meetingID);
            patched->matches[reading->places[index]] = std::make_shared<const MeetingSearchMatch>(std::move(match));
        }
        setSearchResults(std::move(patched));
        // A hit opened before its line was read goes to that line now.
        if (selection_ && !selection_->isLive() && findRequest_ && !findRequest_->utteranceID &&
            patchedIDs.contains(selection_->meetingID())) {
            std::optional<MeetingFindRequest> hit =
                MeetingFindRequest::forSearchHit(selection_->meetingID(), searchQuery(), *searchResults_);
            // Replaced only while the request is still the plain one for this meeting and query,
            // with its other three fields empty. A request that carries a position stays as it is.
            if (hit && hit->utteranceID && *findRequest_ == MeetingFindRequest{hit->meetingID, hit->query, {}, {}, {}})
                setFindRequest(std::move(hit));
        }
    }
}

void LibraryWindowState::followText() {
    // Keeps what stands before the mention, for followScopes to put back once a scope is chosen.
    // With a mention that starts at offset 5, the first five bytes are kept.
    if (auto mention = SearchQuery::trailingWord(searchText_))
        setTypedBeforeMention(searchText_.substr(0, mention->range.start));
    // Finished handles go, running ones stay for the destructor to cancel. An earlier task still
    // waiting may finish, as it reads the current text after its wait.
    std::erase_if(offerTasks_, [](const TaskHandle& task) { return task.isDone(); });
    offerTasks_.push_back(session_.tasks().start([this](std::stop_token stop) { return updateScopeSuggestions(stop); }));
    restartSearch();
}

Task<void> LibraryWindowState::updateScopeSuggestions(std::stop_token stop) {
    // Without a mention the offers are withdrawn and the store is not asked.
    if (!SearchQuery::trailingWord(searchText_)) {
        if (!offeredScopes_.empty())
            setOfferedScopes({});
        co_return;
    }
    // Fetched when a mention first needs them, then kept until the library revision changes. An
    // empty list counts as fetched; only none leads to a new call.
    if (!scopeSuggestions_) {
        // No message when the library cannot answer: the field offers nothing from it until it changes.
        auto fetch = [scopes = std::make_shared<const decltype(StoreCalls::scopes)>(storeCalls_.scopes)](
                         std::stop_token) -> std::vector<SearchScopeSuggestion> {
            try {
                return (*scopes)();
            } catch (const std::exception&) {
                return {};
            }
        };
        std::vector<SearchScopeSuggestion> fetched = co_await session_.runOffMainActor(stop, std::move(fetch));
        if (stop.stop_requested())
            co_return;
        setScopeSuggestions(std::move(fetched));
    }
    // The text may have changed while the library answered: the offers are for the mention that ends it now.
    const auto mention = SearchQuery::trailingWord(searchText_);
    offerFor(mention ? std::optional<std::string>(mention->word) : std::nullopt);
}

void LibraryWindowState::offerFor(const std::optional<std::string>& mentionWord) {
    if (!mentionWord) {
        setOfferedScopes({});
        return;
    }
    // Gives the conditional below an object to refer to, so that the stored suggestions are passed
    // on without a copy.
    static const std::vector<SearchScopeSuggestion> none;
    setOfferedScopes(SearchScopeNaming::offeredScopes(*mentionWord, scopes_, session_.yourName(),
                                                      scopeSuggestions_ ? *scopeSuggestions_ : none));
}

void LibraryWindowState::followScopes() {
    // The previous list tells an added scope from a removed one. Going from one scope to two
    // restores the text from before the mention; going from two to one leaves the text alone.
    std::vector<SearchScope> previous = std::exchange(lastScopes_, scopes_);
    if (scopes_.size() > previous.size() && typedBeforeMention_) {
        // Copied and cleared before the text is set, because setSearchText runs followText, which
        // may fill the field again.
        std::string restored = *typedBeforeMention_;
        setTypedBeforeMention(std::nullopt);
        setSearchText(std::move(restored));
    }
    // These offers were worked out against the previous scopes.
    setOfferedScopes({});
    tokens_.setScopes(scopes_, session_.yourName());
    // If the restored text already started this search through followText, the key is the same and
    // this call does nothing.
    restartSearch();
}

void LibraryWindowState::submitSearch() {
    // While a mention has offers, submitting takes the first one and leaves the selection alone.
    // followScopes then takes the mention out of the text.
    if (SearchQuery::trailingWord(searchText_) && !offeredScopes_.empty()) {
        std::vector<SearchScope> scopes = scopes_;
        scopes.push_back(offeredScopes_.front());
        setScopes(std::move(scopes));
        return;
    }
    if (!searchState().isActive || !searchResults_)
        return;
    // Goes by the visible meetings, so a match outside them is passed over.
    if (const auto first = LibrarySearchSections::first(*searchResults_, session_.visibleMeetings()))
        setSelection(LibrarySelection::meeting(*first));
}

void LibraryWindowState::chooseOffer(int row) {
    // Checked before the cast below, which would turn a negative row into a huge index.
    if (row < 0 || row >= static_cast<int>(offeredScopes_.size()))
        return;
    std::vector<SearchScope> scopes = scopes_;
    scopes.push_back(offeredScopes_[static_cast<std::size_t>(row)]);
    setScopes(std::move(scopes));
}

void LibraryWindowState::removeLastToken() {
    if (scopes_.empty())
        return;
    // Edits a copy, because setScopes compares with the field and would see no change if the field
    // itself were edited.
    std::vector<SearchScope> scopes = scopes_;
    scopes.pop_back();
    setScopes(std::move(scopes));
}

// --- The window's other reactions.

void LibraryWindowState::handleRecordingRequest() {
    if (!navigator_.requestsRecording())
        return;
    // The reset emits the signal that leads here, and the nested call returns at the test above.
    // In an idle session the request is used up without a new selection.
    navigator_.setRequestsRecording(false);
    if (!session_.isIdle())
        setSelection(LibrarySelection::live());
}

void LibraryWindowState::revealCalendar() {
    // The request is a counter, so each raise is a change. With the sidebar hidden, the columns
    // open first and the raise follows after a delay.
    if (columns_ != Columns::detailOnly) {
        setCalendarRequest(calendarRequest_ + 1);
        return;
    }
    setColumns(Columns::all);
    // A static function gets its inputs as parameters, which live in the coroutine's frame. A
    // coroutine lambda would read its captures from the lambda object, which may be gone after the
    // sleep.
    struct Delayed {
        static Task<void> run(MainQueue& queue, std::weak_ptr<LibraryWindowState*> window) {
            // Not tied to the window's stop: a short sleep ends either way, and the request follows.
            co_await sleepFor(queue, calendarReveal);
            // The pointer expires with `self_`; a failed lock drops the request.
            if (auto alive = window.lock())
                (*alive)->setCalendarRequest((*alive)->calendarRequest_ + 1);
        }
    };
    session_.tasks().start([&queue = session_.mainQueue(), window = std::weak_ptr<LibraryWindowState*>(self_)](
                               std::stop_token) { return Delayed::run(queue, window); });
}

void LibraryWindowState::openRequestedMeeting() {
    const std::optional<UUID> requested = navigator_.requestedMeetingID();
    if (!requested)
        return;
    std::optional<MeetingFindRequest> request;
    // The random id makes each request differ from the one before, so asking twice for second 90
    // of one meeting is a change both times.
    if (const std::optional<double> time = navigator_.requestedTime())
        request = MeetingFindRequest{*requested, "", std::nullopt, *time, UUID::random()};
    navigator_.setRequestedTime(std::nullopt);
    const LibrarySelection wanted = LibrarySelection::meeting(*requested);
    // Selecting the meeting already on show emits nothing and would not reach followSelection, so
    // the request is set directly. Otherwise it is parked before the selection changes, because
    // followSelection runs inside setSelection and picks it up there.
    if (selection_ == wanted) {
        if (request)
            setFindRequest(std::move(request));
    } else {
        setMomentRequest(std::move(request));
        setSelection(wanted);
    }
    // Cleared last; the signal calls this method again, which finds none and returns. Clearing
    // also lets the same meeting be requested again, as the navigator ignores an equal value.
    navigator_.setRequestedMeetingID(std::nullopt);
}

// Decides where the selected meeting opens: a parked request for that meeting comes first, then a
// hit of the current results, then what `places_` gives for the id.
void LibraryWindowState::followSelection() {
    if (!selection_ || selection_->isLive()) {
        setFindRequest(std::nullopt);
        return;
    }
    const UUID id = selection_->meetingID();
    if (momentRequest_ && momentRequest_->meetingID == id) {
        setFindRequest(momentRequest_);
        setMomentRequest(std::nullopt);
        return;
    }
    if (searchResults_) {
        if (auto hit = MeetingFindRequest::forSearchHit(id, searchQuery(), *searchResults_)) {
            // Noted before `hit` is moved from. The reading is asked for after the request is set,
            // because runMomentReading adds the line only to a request it finds in place.
            const bool unread = !hit->utteranceID;
            setFindRequest(std::move(hit));
            if (unread)
                readMoments({id});
            return;
        }
    }
    setFindRequest(places_.place(id));
}

void LibraryWindowState::followPhase() {
    using Kind = SessionController::Phase::Kind;
    const Kind kind = session_.phase().kind;
    // Starting counts too, so the live page is selected before the recording runs; the later step
    // to recording then changes nothing.
    if (kind == Kind::recording || kind == Kind::starting)
        setSelection(LibrarySelection::live());
}

void LibraryWindowState::followFinishedRecording() {
    const std::optional<UUID>& finished = session_.recentlyFinishedMeetingID();
    // Only the live page or an empty selection moves on to the finished meeting. Another meeting
    // opened during the recording stays open.
    if (finished && (!selection_ || selection_->isLive()))
        setSelection(LibrarySelection::meeting(*finished));
}

void LibraryWindowState::followMeetings() {
    std::vector<UUID> ids;
    ids.reserve(session_.meetings().size());
    for (const Meeting& meeting : session_.meetings())
        ids.push_back(meeting.id);
    // Compares ids in order, so a change to a meeting's contents alone ends here. A new order
    // passes but clears no selection, as the search below still finds the id.
    if (ids == lastMeetingIDs_)
        return;
    lastMeetingIDs_ = std::move(ids);
    if (selection_ && !selection_->isLive() &&
        std::find(lastMeetingIDs_.begin(), lastMeetingIDs_.end(), selection_->meetingID()) == lastMeetingIDs_.end())
        setSelection(std::nullopt);
}

// --- The confirmation, the alert and the columns.

QString LibraryWindowState::deletionTitle() const {
    if (!meetingPendingDeletion_)
        return {};
    return QString::fromStdString("Delete “" + meetingPendingDeletion_->title + "”?");
}

QString LibraryWindowState::deletionMessage() const {
    if (!meetingPendingDeletion_)
        return {};
    return QString::fromStdString(session_.deletionMessage(*meetingPendingDeletion_));
}

void LibraryWindowState::confirmDeletion() {
    // Taken out before the field is cleared, since the deletion still needs the meeting.
    std::optional<Meeting> meeting = meetingPendingDeletion_;
    setMeetingPendingDeletion(std::nullopt);
    if (!meeting)
        return;
    // A refused deletion leaves the selection alone. After a successful one followMeetings may
    // already have cleared it, and the comparison is then false.
    if (session_.deleteMeeting(*meeting) && selection_ == LibrarySelection::meeting(meeting->id))
        setSelection(std::nullopt);
}

void LibraryWindowState::cancelDeletion() { setMeetingPendingDeletion(std::nullopt); }

// No copy of the error is kept here; the session's two error signals are passed on as
// errorChanged, so readers know to ask again.
bool LibraryWindowState::showsError() const { return session_.errorMessage().has_value(); }
QString LibraryWindowState::errorMessage() const { return session_.errorMessageText(); }
QString LibraryWindowState::errorRecoveryTitle() const { return session_.errorRecoveryTitle(); }

void LibraryWindowState::dismissError() {
    session_.setErrorMessage(std::nullopt);
    session_.setErrorRecovery(std::nullopt);
}

void LibraryWindowState::recoverFromError() {
    // Opened first, because dismissError clears the recovery.
    session_.openErrorRecovery();
    dismissError();
}

void LibraryWindowState::toggleSidebar() { setColumns(showsSidebar() ? Columns::detailOnly : Columns::all); }

} // namespace corvanel
