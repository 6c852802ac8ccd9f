#pragma once

#include "CorvanelSync/Engine/LibrarySync.h"
#include "CorvanelSync/Media/MediaTransfer.h"

namespace corvanel {

// The media transfer's view of the sync engine: each call goes straight to the engine, whose operations are
// thread-safe. The engine must outlive it.
class LibrarySyncMediaEngine final : public MediaTransfer::Engine {
public:
    explicit LibrarySyncMediaEngine(LibrarySync& sync) : sync_(sync) {}

    MeetingStore& store() override { return sync_.store(); }
    SyncStateStore& state() override { return sync_.state(); }
    LibrarySync::Status status() override { return sync_.status(); }
    bool audioWaitsForSpace() override { return sync_.audioWaitsForSpace(); }
    std::optional<LibraryKey> libraryKey() override { return sync_.libraryKey(); }
    LibrarySync::Role role() override { return sync_.role(); }
    std::optional<MeetingFacts> meetingFacts(const UUID& meeting) override {
        return sync_.meetingFacts(meeting);
    }
    bool ownsMeeting(const UUID& meeting) override { return sync_.ownsMeeting(meeting); }
    void retireMediaParts(const UUID& meeting, const std::vector<RecordName>& names, double delay) override {
        sync_.retireMediaParts(meeting, names, delay);
    }
    void noteAudioWaitsForSpace() override { sync_.noteAudioWaitsForSpace(); }
    void noteAudioFits() override { sync_.noteAudioFits(); }

private:
    LibrarySync& sync_;
};

} // namespace corvanel
