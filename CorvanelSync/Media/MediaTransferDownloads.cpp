/*
 * Brings a meeting's audio from the server to this computer, either as files in the library or as
 * bytes in memory. The agreed record supplies a MediaFile, and from it one record name is built
 * per part; fetchParts then takes the parts in order through the encrypted cache, checks each and
 * hands its plain bytes to a consumer. One consumer writes a work file that is renamed over the
 * destination, the other fills a vector, and both compare the whole size and digest before giving
 * anything out. Calls for the same destination, or for the same meeting's bytes, share one run
 * through the maps under mutex_, which is not held while the work runs.
 */
#include "CorvanelSync/Media/MediaTransfer.h"

#include "CorvanelCore/Foundation/FileDescriptor.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelSync/Encryption/EncryptedFile.h"
#include "CorvanelSync/Transport/MediaError.h"
#include "Platform/Crypto/Sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <type_traits>

namespace corvanel {

namespace fs = std::filesystem;

namespace {

// A missing file is no error here, and a failed removal is dropped. The catch blocks rely on this:
// cleanup must not replace the exception they are about to rethrow.
void removeFileQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// An error while looking, such as a folder that may not be searched, counts as absent, so callers
// go on to download.
bool fileExists(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

// Where a file being assembled waits beside its destination.
fs::path workPath(const fs::path& destination) {
    // The suffix is added to the full name, so "a.m4a" becomes "a.m4a.download". Staying in the
    // destination's folder keeps both on one file system, which the final rename needs.
    fs::path work = destination;
    work += ".download";
    return work;
}

void writeAll(int fd, std::span<const std::uint8_t> bytes, const fs::path& path) {
    // A write may take fewer bytes than offered: if 4 of 10 go out, the span shrinks to the
    // remaining 6 and the loop goes on. An interrupted call is repeated with the same span.
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw FileError::fromErrno(errno, path, "write");
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

// A rename is an entry in the folder, so the folder itself is flushed for the new name to survive
// a crash. Failures are ignored because the checked file is already in place by then.
void syncFolder(const fs::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

// Runs `work` as the download of `key`, or joins the one under way. Only the call that started a download
// removes its entry, whatever the outcome; the ones that joined only wait for it.
template <typename Result, typename Map, typename Key, typename Work>
Result joined(std::mutex& mutex, Map& downloads, const Key& key, Work work) {
    using Entry = typename Map::mapped_type::element_type;
    std::shared_ptr<Entry> download;
    bool starts = false;
    {
        // Lookup and insertion happen under one lock, so two simultaneous calls cannot both become
        // the starter. The shared pointer keeps the entry alive for waiting calls after the map
        // has dropped it.
        std::lock_guard lock(mutex);
        auto it = downloads.find(key);
        if (it != downloads.end()) {
            download = it->second;
            ++download->joined;
        } else {
            download = std::make_shared<Entry>();
            downloads.emplace(key, download);
            starts = true;
        }
    }
    // The work runs without the mutex, so other downloads proceed meanwhile. Its exception goes
    // into the promise rather than out of this block; otherwise the entry would stay in the map
    // and the waiting calls would never get an outcome.
    if (starts) {
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
                download->promise.set_value();
            } else {
                download->promise.set_value(work());
            }
        } catch (...) {
            download->promise.set_exception(std::current_exception());
        }
        // The outcome is set before the entry goes, so a call that finds the entry in between
        // returns at once with the finished result. After the erase a new call starts afresh,
        // which means a failure is not remembered.
        std::lock_guard lock(mutex);
        downloads.erase(key);
    }
    // The starter reads its result here too, so it and the joined calls get the same value or the
    // same exception.
    return download->outcome.get();
}

} // namespace

// The name depends on the record alone, so a download to the library and one into memory find each
// other's cached parts.
fs::path MediaTransfer::cacheFile(const RecordName& name) const {
    return cacheDirectory_ / (name.text() + ".cvf");
}

// --- Which parts.

std::pair<MediaFile, std::vector<RecordName>> MediaTransfer::playbackParts(const UUID& meeting) {
    // Without a generation the part names cannot be built, so such a playback counts as not in the
    // cloud. Names follow the order of file.parts: three parts give indexes 0, 1 and 2, and
    // fetchParts pairs them by position.
    auto facts = sync_.meetingFacts(meeting);
    if (!facts || !facts->media.playback || !facts->media.playback->generation)
        throw MediaError::notInCloud();
    const MediaFile& file = *facts->media.playback;
    std::vector<RecordName> names;
    for (std::int64_t index = 0; index < static_cast<std::int64_t>(file.parts.size()); ++index)
        names.push_back(RecordName::playback(*file.generation, file.revisionNumber(), index));
    return {file, std::move(names)};
}

bool MediaTransfer::hasPlayback(const UUID& meeting) {
    std::optional<MeetingFacts> facts;
    try {
        // A failure to read the facts is answered as no playback, since callers expect a plain yes
        // or no.
        facts = sync_.meetingFacts(meeting);
    } catch (const std::exception&) {
        return false;
    }
    if (!facts || !facts->media.playback)
        return false;
    // A manifest that still lists an earlier generation's playback is not this meeting's playback.
    return facts->media.playback->generation == facts->playbackGeneration;
}

bool MediaTransfer::hasDownloadedPlayback(const UUID& meeting) {
    try {
        auto [file, names] = playbackParts(meeting);
        // Only the presence of the cache files is tested; their content is checked when fetchParts
        // uses them. With a role other than reader, parts leave the cache once used, so this turns
        // false after a completed download. A playback with no parts gives true.
        return std::all_of(names.begin(), names.end(),
                           [&](const RecordName& name) { return fileExists(cacheFile(name)); });
    } catch (const std::exception&) {
        return false;
    }
}

void MediaTransfer::removeDownloads(const UUID& meeting) {
    try {
        // The names come from the record as agreed now, so cached parts of another revision are
        // not touched, nor is the playback file in the library. Without an agreed playback there
        // is nothing to remove.
        auto [file, names] = playbackParts(meeting);
        for (const RecordName& name : names)
            removeFileQuietly(cacheFile(name));
    } catch (const std::exception&) {
    }
}

// --- Whole files.

fs::path MediaTransfer::ensurePlaybackFile(const UUID& meetingID, const Progress& progress) {
    Meeting meeting = sync_.store().meeting(meetingID);
    const fs::path destination = sync_.store().playbackURL(meeting);
    // Asked before looking at the disk: a meeting whose record lists no playback throws notInCloud
    // even when a local file exists. The digest is also what decides whether that local file is
    // current.
    auto [file, names] = playbackParts(meetingID);
    if (fileExists(destination)) {
        try {
            Digest digest = fileDigest(destination);
            if (std::equal(digest.begin(), digest.end(), file.sha256.begin(), file.sha256.end()))
                return destination;
        } catch (const std::exception&) {
            // A file that cannot be read is downloaded again.
        }
    }
    downloadFile(names, file, destination, progress);
    return destination;
}

void MediaTransfer::ensureTracks(const UUID& meetingID, const Progress& progress) {
    Meeting meeting = sync_.store().meeting(meetingID);
    auto facts = sync_.meetingFacts(meetingID);
    if (!facts || facts->media.tracks.empty())
        throw MediaError::notInCloud();
    // Tracks go in the order of allAudioSources, and a kind in the record outside that list is
    // passed over. If one track throws, those before it stay in the library and the later ones are
    // not tried.
    for (AudioSource source : allAudioSources) {
        const std::string kind(rawValue(source));
        auto track = facts->media.tracks.find(kind);
        if (track == facts->media.tracks.end())
            continue;
        if (sync_.store().compactedTrackURL(meeting, source))
            continue;
        // Unlike the playback, a track already at its destination is not compared by digest first;
        // it is downloaded and replaced.
        const fs::path destination = sync_.store().trackDestination(meeting, source);
        const MediaFile& file = track->second;
        std::vector<RecordName> names;
        for (std::int64_t index = 0; index < static_cast<std::int64_t>(file.parts.size()); ++index)
            names.push_back(RecordName::track(meetingID, kind, file.revisionNumber(), index));
        downloadFile(names, file, destination, progress);
    }
}

void MediaTransfer::downloadFile(const std::vector<RecordName>& names, const MediaFile& file,
                                 const fs::path& destination, const Progress& progress) {
    // A call that joins a running download does not hear its progress: that goes to the call that started it.
    joined<void>(mutex_, fileDownloads_, destination,
                 [&] { assembleFile(names, file, destination, progress); });
}

void MediaTransfer::assembleFile(const std::vector<RecordName>& names, const MediaFile& file,
                                 const fs::path& destination, const Progress& progress) {
    const fs::path work = workPath(destination);
    // One left by an interrupted download is emptied and written again.
    FileDescriptor fd(::open(work.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) {
        // errno is saved first because the removal may change it. O_NOFOLLOW makes the open fail
        // on a symbolic link; removing what stands there lets a later call create the file.
        int error = errno;
        removeFileQuietly(work);
        throw FileError::fromErrno(error, work, "open");
    }
    try {
        // The mode given to open applies only to a file it creates, so a leftover work file gets
        // its permissions set here, before any audio is written.
        if (::fchmod(fd.get(), 0600) != 0)
            throw FileError::fromErrno(errno, work, "protect");
        platform::Sha256 digest;
        std::int64_t written = 0;
        // Digest and file grow from the same bytes in the same order, so the whole file is checked
        // without being read again.
        fetchParts(names, file, progress, [&](std::span<const std::uint8_t> bytes) {
            digest.update(bytes);
            writeAll(fd.get(), bytes, work);
            written += static_cast<std::int64_t>(bytes.size());
        });
        // The data must be on disk before the rename; otherwise a crash could leave the
        // destination's name on an incomplete file.
        if (::fsync(fd.get()) != 0)
            throw FileError::fromErrno(errno, work, "sync");
        // The descriptor is released before closing, so the catch block finds none and does not
        // close the same number twice.
        if (::close(fd.release()) != 0)
            throw FileError::fromErrno(errno, work, "close");
        // Every part was checked on its own; the whole file must still be the one the manifest lists.
        Digest whole = digest.finish();
        // This also catches a part list that is too short: sound parts of 8 and 8 bytes in a file
        // listed with 20 give 16 and fail. The destination is still untouched at this point.
        if (written != file.size ||
            !std::equal(whole.begin(), whole.end(), file.sha256.begin(), file.sha256.end()))
            throw MediaError::damaged();
        // The rename replaces an existing destination in one step, so a reader sees either the old
        // file or the complete new one.
        if (::rename(work.c_str(), destination.c_str()) != 0)
            throw FileError::fromErrno(errno, destination, "replace");
    } catch (...) {
        if (fd.get() >= 0)
            ::close(fd.release());
        removeFileQuietly(work);
        throw;
    }
    syncFolder(destination.parent_path());
}

std::vector<std::uint8_t> MediaTransfer::playbackData(const UUID& meeting, const Progress& progress) {
    return joined<std::vector<std::uint8_t>>(mutex_, playbackDownloads_, meeting,
                                             [&] { return loadPlayback(meeting, progress); });
}

std::vector<std::uint8_t> MediaTransfer::loadPlayback(const UUID& meeting, const Progress& progress) {
    auto [file, names] = playbackParts(meeting);
    std::vector<std::uint8_t> bytes;
    if (file.size > 0)
        bytes.reserve(static_cast<std::size_t>(file.size));
    fetchParts(names, file, progress, [&](std::span<const std::uint8_t> part) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    });
    // The caller gets no bytes until size and digest match; nothing is written to the library on
    // this path.
    Digest whole = platform::Sha256::of(bytes);
    if (static_cast<std::int64_t>(bytes.size()) != file.size ||
        !std::equal(whole.begin(), whole.end(), file.sha256.begin(), file.sha256.end()))
        throw MediaError::damaged();
    return bytes;
}

// --- Parts.

std::optional<std::vector<std::uint8_t>> MediaTransfer::checkedPart(const fs::path& cached,
                                                                    const RecordName& name,
                                                                    const MediaPart& part,
                                                                    const LibraryKey& key) {
    std::vector<std::uint8_t> bytes;
    // A negative size would turn into a huge number in the cast below. The reservation is capped
    // at the usual part size, so an oversized figure in the manifest does not claim memory up
    // front.
    if (part.size < 0)
        return std::nullopt;
    bytes.reserve(static_cast<std::size_t>(std::min(part.size, MediaFile::partSize)));
    try {
        EncryptedFile::decryptChunks(cached, key, name.text(), [&](std::span<const std::uint8_t> chunk) {
            // More than the part holds is already a failed check: memory stays at one part.
            if (static_cast<std::int64_t>(bytes.size() + chunk.size()) > part.size)
                throw MediaError::damaged();
            bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        });
    } catch (const std::exception&) {
        // Whatever fails to decrypt, under another key included, is a damaged part.
        return std::nullopt;
    }
    if (static_cast<std::int64_t>(bytes.size()) != part.size)
        return std::nullopt;
    Digest digest = platform::Sha256::of(bytes);
    if (!std::equal(digest.begin(), digest.end(), part.sha256.begin(), part.sha256.end()))
        return std::nullopt;
    return bytes;
}

void MediaTransfer::fetchIntoCache(const RecordName& name, const fs::path& cached, const Progress& progress) {
    auto record = transport_.fetch(name, progress);
    if (!record || !record->asset)
        throw MediaError::notInCloud();
    removeFileQuietly(cached);
    // Written whole and renamed into place, so a reader of the same part never meets half a file.
    fs::path partial = EncryptedFile::partialPath(cached);
    try {
        // The asset is the transport's to hand over, and it is moved rather than copied: a long download
        // must not leave every part behind in the transport's folder (the per-user temporary folder, often
        // in memory) until the transport goes.
        if (::rename(record->asset->c_str(), partial.c_str()) == 0) {
            if (::chmod(partial.c_str(), 0600) != 0)
                throw FileError::fromErrno(errno, partial, "protect");
        } else {
            copyPrivately(*record->asset, partial);
            removeFileQuietly(*record->asset);
        }
        if (::rename(partial.c_str(), cached.c_str()) != 0)
            throw FileError::fromErrno(errno, cached, "move");
    } catch (...) {
        removeFileQuietly(partial);
        throw;
    }
}

void MediaTransfer::fetchParts(const std::vector<RecordName>& names, const MediaFile& file,
                               const Progress& progress, const Consumer& consumer) {
    // One index walks both lists below, so their lengths must agree.
    if (names.size() != file.parts.size())
        throw MediaError::damaged();
    // The key is asked for before any part is fetched, so a computer without one fails without
    // using the network.
    std::optional<LibraryKey> key = sync_.libraryKey();
    if (!key)
        throw LibrarySync::SyncError(LibrarySync::SyncError::Code::noLibraryKey);
    SyncStateStore::createDirectory(cacheDirectory_);
    // An empty file would make the progress fractions divide by zero, so the total is at least 1.
    const double total = file.size < 1 ? 1.0 : static_cast<double>(file.size);
    const bool keepsParts = sync_.role() == LibrarySync::Role::reader;

    std::int64_t before = 0;
    for (std::size_t index = 0; index < names.size(); ++index) {
        const RecordName& name = names[index];
        const MediaPart& part = file.parts[index];
        const fs::path cached = cacheFile(name);
        Progress partProgress;
        // Progress counts bytes across the whole file: with parts of 8, 8 and 4, half of the
        // second gives (8 + 4) / 20 = 0.6. A second attempt at a part reports its range again, so
        // the fraction can go back.
        if (progress)
            partProgress = [&progress, before, size = part.size, total](double fraction) {
                progress(std::min(
                    (static_cast<double>(before) + fraction * static_cast<double>(size)) / total, 1.0));
            };

        // The first attempt takes the cached copy when there is one; the second always comes from the server.
        std::optional<std::vector<std::uint8_t>> bytes;
        // Only a failed check leads to a second attempt; an error thrown by the fetch leaves at
        // once. The bad copy is removed so that no later call picks it up.
        for (int attempt = 0; attempt < 2 && !bytes; ++attempt) {
            if (attempt == 1 || !fileExists(cached))
                fetchIntoCache(name, cached, partProgress);
            bytes = checkedPart(cached, name, part, *key);
            if (!bytes) {
                removeFileQuietly(cached);
                if (attempt == 1)
                    throw MediaError::damaged();
                // A part fetched on the first attempt gets its second from the server too.
            }
        }
        // Consumers append, so parts must arrive in index order. The cached copy goes only after
        // the consumer has returned: if writing fails, say on a full disk, the part is still there
        // for the next call.
        consumer(*bytes);
        if (!keepsParts)
            removeFileQuietly(cached);
        if (progress)
            progress(std::min((static_cast<double>(before) + static_cast<double>(part.size)) / total, 1.0));
        before += part.size;
    }
}

} // namespace corvanel
