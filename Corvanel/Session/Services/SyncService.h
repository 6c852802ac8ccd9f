#pragma once

#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/Meeting.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>

namespace corvanel {

// The application's sync driver as the controller uses it.
class SyncService {
public:
    virtual ~SyncService() = default;
    // Main thread, returns at once: scan and send local changes soon.
    virtual void requestSync() = 0;
    // A recorded track of the meeting is on the sync server but not here; reads the library.
    virtual bool missingMediaFiles(const Meeting& meeting) = 0;
    virtual void downloadMeeting(const Meeting& meeting, std::stop_token stop) = 0;

    // --- What final passes and deletions need of sync.
    enum class Status { paused, off, locked, on };
    // Main thread.
    virtual Status status() const = 0;
    // Downloads the meeting's playback file when it is not on disk and media transfer runs; else nothing.
    virtual void downloadAudioIfMissing(const Meeting& meeting, std::stop_token stop) = 0;
    // Purges the cloud data of meetings deleted for good and removes retired audio parts.
    virtual void runHousekeeping() = 0;

    // --- The launch and changes from other devices.
    // Starts sync as the settings ask; returns once it runs or stays off.
    virtual void start() {}
    // Main thread: `onRemoteChange` is called, from any thread, with the meetings that a fetch from the
    // cloud changed here.
    virtual void setOnRemoteChange(std::function<void(std::set<UUID>)> /*onRemoteChange*/) {}
    // Whether this device owns the meeting's record; none while no library sync runs.
    virtual std::optional<bool> isOwnedHere(const UUID& /*meetingID*/) { return std::nullopt; }

    // --- Playback files arriving from the cloud library.
    // Main thread: the running downloads, meeting → the fraction arrived; empty while nothing downloads.
    virtual std::map<UUID, double> downloads() const { return {}; }
    // Main thread: `onChange` is called on the main thread after every change of `downloads`.
    virtual void setOnDownloadsChanged(std::function<void()> /*onChange*/) {}
};

} // namespace corvanel
