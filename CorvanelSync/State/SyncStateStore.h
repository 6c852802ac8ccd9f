#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelSync/Records/HybridClock.h"
#include "CorvanelSync/Records/MediaManifest.h"
#include "CorvanelSync/Records/RecordName.h"
#include "CorvanelSync/Transport/SyncRecord.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace corvanel {

// What library sync on this computer remembers between runs, apart from the library itself, in the
// folder ".corvanel-sync" of the library: the device identity with its clock, the transport's state, one
// shadow per cloud record, records waiting to be applied, opened payloads waiting for their meeting,
// each meeting's media manifest, retired audio parts and meetings being purged.
//
// It holds no sync logic. Every file is written whole and atomically (0600, folders 0700), so a failed
// save leaves the old file; reads are tolerant: a missing or damaged file reads as empty. A write budget
// lets tests make the n-th write fail. All operations are thread-safe and run one at a time, but for the
// reads of shadows and media states, which read and decode their files beside the others (so that the
// helpers of a pass read in parallel); the store assumes it is the only writer of its folder (one store
// per library in the process).
class SyncStateStore {
public:
    static constexpr std::string_view folderName = ".corvanel-sync";

    // Who this computer is in sync. Equality leaves the clock out: the clock moves with every stamp.
    struct Identity {
        UUID device;                         // the device of every stamp this computer issues
        std::optional<std::string> hardware; // the hardware identifier of the computer it was made on
        HybridClock clock;
        std::optional<std::string> user;     // the cloud account the state belongs to
        std::optional<UUID> keyID;           // the library key adopted here
        bool isEnabled = false;

        JsonValue json() const;
        static Identity fromJson(const JsonValue& value, const std::string& where);
        bool operator==(const Identity& other) const;
    };

    // Per cloud record: its archived system fields and the plaintext payloads agreed with the cloud
    // (the base of the three-way merge) and prepared but not yet acknowledged.
    struct Shadow {
        std::optional<std::vector<std::uint8_t>> systemFields;
        std::optional<std::vector<std::uint8_t>> agreed;
        std::optional<std::vector<std::uint8_t>> pending;

        JsonValue json() const;
        static Shadow fromJson(const JsonValue& value, const std::string& where);
        bool operator==(const Shadow&) const = default;
    };

    // A fetched record that could not be applied yet, its body still sealed; the asset, when it had
    // one, lies beside the entry file.
    struct PendingEntry {
        RecordName name;
        std::vector<std::uint8_t> body;
        bool hasAsset = false;
        std::optional<std::vector<std::uint8_t>> systemFields;

        JsonValue json() const;
        static PendingEntry fromJson(const JsonValue& value, const std::string& where);
        bool operator==(const PendingEntry&) const = default;
    };

    // Touches nothing on disk.
    explicit SyncStateStore(const std::filesystem::path& libraryFolder);
    ~SyncStateStore();
    SyncStateStore(const SyncStateStore&) = delete;
    SyncStateStore& operator=(const SyncStateStore&) = delete;

    // Constant; callers build "outgoing" and "downloads" inside it.
    const std::filesystem::path& directory() const noexcept { return directory_; }

    // The cached identity, else "device.json". A missing or undecodable file, or one made on other
    // hardware (after removing the whole sync folder), gives a new identity with sync off, saved at once;
    // an undecodable file is kept aside as "device.damaged.json". Throws FileError when the file exists
    // but cannot be read, rather than replace this computer's identity, and when saving a new one fails.
    Identity identity(const std::optional<std::string>& hardware);
    void saveIdentity(const Identity& identity);

    // None when missing or unreadable; an empty file gives empty bytes.
    std::optional<std::vector<std::uint8_t>> transportState();
    void saveTransportState(const std::vector<std::uint8_t>& bytes);

    // Removes everything but "device.json", "outgoing" and "downloads"; keeps the cached identity.
    void wipe();
    // Removes the whole folder and forgets the cached identity; takes nothing from the budget.
    void removeAll();
    // Absent: unlimited.
    void setWritesLeft(std::optional<std::int64_t> writesLeft);
    // Takes one write; does nothing, silently, when the budget is spent or the item is missing.
    void removeFile(const std::filesystem::path& path);

    // Shadow writes held back and flushed together. While a batch is open, saveShadow and removeShadow
    // change only what the store's shadow reads answer (encoding and the write budget still fail at once);
    // closing the last open batch writes every file it changed in one group (each whole and atomic), so a
    // pass over a thousand records does not flush the device two thousand times. Batches nest; `wipe` and
    // `removeAll` drop what one holds. Close throws the first write failure, after writing all it could.
    void beginBatch();
    void endBatch();
    // Starts writing and flushing the open batch's shadows under temporary names, on a thread of its own,
    // for a caller that must make other files durable first: the close then only renames them into place
    // (and writes afresh those changed since). Nothing is named as a shadow before the close.
    void prepareBatch();
    // Opens a batch for its scope; a failure to write it goes to the log.
    class Batch {
    public:
        explicit Batch(SyncStateStore& store) : store_(store) { store_.beginBatch(); }
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        SyncStateStore& store_;
    };

    std::optional<Shadow> shadow(const RecordName& name);
    void saveShadow(const Shadow& shadow, const RecordName& name);
    void removeShadow(const RecordName& name);
    // Whether the file exists; it is not read, so a damaged one counts.
    bool hasShadow(const RecordName& name);
    std::vector<RecordName> shadowNames();

    // Copies the record's asset beside the entry (two writes then); throws when the copy fails.
    void savePending(const SyncRecord& record);
    // Damaged entries are left out; an asset comes back at its copy's path, whether or not it is there.
    std::vector<SyncRecord> pendingEntries();
    std::optional<SyncRecord> pendingEntry(const RecordName& name);
    void removePending(const RecordName& name);

    std::optional<std::vector<std::uint8_t>> cachedRecord(const RecordName& name);
    void saveCachedRecord(const std::vector<std::uint8_t>& bytes, const RecordName& name);
    void removeCachedRecord(const RecordName& name);

    std::optional<MediaManifest> mediaState(const UUID& meeting);
    void saveMediaState(const MediaManifest& manifest, const UUID& meeting);
    void removeMediaState(const UUID& meeting);

    // Replaced audio parts and the moment from which each may be deleted.
    std::unordered_map<RecordName, Date> retired();
    // Keeps the earlier date of a name already listed.
    void addRetired(const std::vector<RecordName>& names, Date date);
    // Saves also when nothing was listed.
    void removeRetired(const std::vector<RecordName>& names);
    void saveRetired(const std::unordered_map<RecordName, Date>& retired);

    // Meetings whose cloud data is being purged, with the records still to delete.
    std::map<UUID, std::vector<RecordName>> purging();
    void addPurging(const UUID& meeting, const std::vector<RecordName>& names);
    // Saves only when the meeting was listed.
    void removePurging(const UUID& meeting);
    void savePurging(const std::map<UUID, std::vector<RecordName>>& purging);

    // Creates the folder with every missing parent, private to the user. Throws FileError.
    static void createDirectory(const std::filesystem::path& folder);
    // The record names of the files "<name>.<extension>" in a folder, in listing order; files whose
    // stem is no record name are passed over, and a folder that cannot be listed gives none.
    static std::vector<RecordName> recordNames(const std::filesystem::path& folder, std::string_view extension);

private:
    template <typename Encode>
    void save(const std::filesystem::path& folder, const std::filesystem::path& file, Encode encode);
    bool takeWrite();
    void removeItem(const std::filesystem::path& path);
    void removeAllLocked();
    void saveIdentityLocked(const Identity& identity);
    std::unordered_map<RecordName, Date> retiredLocked();
    void saveRetiredLocked(const std::unordered_map<RecordName, Date>& retired);
    std::map<UUID, std::vector<RecordName>> purgingLocked();
    void savePurgingLocked(const std::map<UUID, std::vector<RecordName>>& purging);
    std::optional<SyncRecord> readPendingEntry(const std::string& fileName);

    // A batch's shadows written ahead by prepareBatch: `temporaries[i]` holds `files[i]`, all flushed
    // unless `failure` is set.
    struct Prepared {
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::filesystem::path> temporaries;
        std::exception_ptr failure;
    };
    // The preparation, once its thread is done; none when there was none.
    std::unique_ptr<Prepared> takePreparedLocked();
    void discardPreparedLocked();

    std::mutex mutex_;
    const std::filesystem::path directory_;
    // The open batch: shadow file names to their new bytes, none for a removal.
    int batchDepth_ = 0;
    std::map<std::string, std::optional<std::string>> batched_;
    std::optional<Identity> identityCache_;
    std::optional<std::int64_t> writesLeft_;
    std::unique_ptr<Prepared> prepared_;
    std::thread preparing_; // touches only *prepared_, never the store: joined under the lock
};

} // namespace corvanel
