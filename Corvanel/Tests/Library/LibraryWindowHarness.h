#pragma once

#include "Corvanel/Library/LibraryNavigator.h"
#include "Corvanel/Library/LibraryWindowState.h"
#include "Corvanel/Tests/Session/ControllerHarness.h"
#include "CorvanelCore/Model/TranscriptDocument.h"

#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvanel::test {

// A library window's state over a real controller, store and search index, on the harness's manual main
// queue. The store's two search calls are counted, and can be held or made to fail.
class LibraryWindowHarness : public RoadFixture {
public:
    // For the tables' rows, which act from outside.
    using ControllerHarness::controller;
    using ControllerHarness::drainUntil;
    using ControllerHarness::fakes;
    using ControllerHarness::letAnswersArrive;
    using ControllerHarness::mainQueue;
    using ControllerHarness::makeMeeting;
    using ControllerHarness::store;

    // Five meetings that speak of the budget; only the first, in which Ann speaks, calls it final.
    void fillLibrary() {
        for (int index = 0; index < 5; ++index) {
            const Meeting meeting = makeMeeting(700'000'000 + index * 3600, Meeting::State::transcribed,
                                                "Weekly sync " + std::to_string(index));
            store.save(saying(index == 0 ? "the budget is final" : "the budget again", index == 0 ? "Ann" : "Bob"),
                       meeting.id);
            meetings.push_back(meeting);
        }
        readLibrary();
    }
    void readLibrary() { run([this] { return controller->reloadLibrary(); }); }

    static TranscriptDocument saying(const std::string& text, const std::string& speaker) {
        Utterance line;
        line.id = UUID::random();
        line.source = AudioSource::system;
        line.speaker = SpeakerID{"spk-1"};
        line.text = text;
        line.start = 1;
        line.end = 2;
        return TranscriptDocument({line}, {{"spk-1", SpeakerInfo{speaker, 1}}}, UUID::random());
    }

    // A new window: made, its store calls counted, and shown unless told otherwise.
    void openWindow(bool shown = true) {
        window = std::make_unique<LibraryWindowState>(*controller, navigator);
        MeetingStore& real = store;
        window->setStoreCalls(
            {[this, &real](const std::string& text, const std::vector<SearchScope>& scopes, std::stop_token stop) {
                 ++searches;
                 searchGate.pass();
                 if (failSearch)
                     throw std::runtime_error("The search index can’t be read.");
                 LibrarySearchResults results = real.search(text, scopes, std::move(stop), reading);
                 lastPending = results.pendingMeetings;
                 ++answers;
                 return results;
             },
             [this, &real] {
                 ++scopeFetches;
                 scopeGate.pass();
                 return real.searchScopes();
             },
             [this, &real](std::span<MeetingSearchMatch* const> matches, std::stop_token stop) {
                 ++momentReads;
                 momentGate.pass();
                 real.readSearchMoments(matches, std::move(stop));
             }});
        if (shown)
            window->appear();
    }

    void type(const std::string& text) { window->setSearchText(text); }
    // Waits for the running search to end, with every answer in.
    void settleSearch() {
        ASSERT_TRUE(drainUntil([&] { return window->searchTask().isDone(); }));
        mainQueue.runDue();
    }
    void settleOffers() {
        ASSERT_TRUE(drainUntil([&] { return window->scopeSuggestions().has_value(); }));
        letAnswersArrive();
    }
    std::size_t matchCount() const { return window->searchResults() ? window->searchResults()->matches.size() : 0; }

    LibraryNavigator navigator;
    std::unique_ptr<LibraryWindowState> window;
    std::vector<Meeting> meetings;
    std::atomic<int> searches = 0;
    std::atomic<int> scopeFetches = 0;
    std::atomic<int> momentReads = 0;
    // Which best lines the store's search reads; the rest are read as the window asks.
    LibrarySearchIndex::MomentReading reading;
    // The store's answers, and the pending count of the last.
    std::atomic<int> answers = 0;
    std::atomic<std::int64_t> lastPending = 0;
    std::atomic<bool> failSearch = false;
    Gate searchGate;
    Gate scopeGate;
    Gate momentGate;
};

} // namespace corvanel::test
