#include "CorvanelCore/Library/MeetingStore.h"

#include "CorvanelCore/Foundation/AppPaths.h"
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Logging/FileLog.h"

#include <cerrno>
#include <unistd.h>

namespace corvanel {
namespace {

// "<UUID>.meeting/<file>" for a meeting's file, the name alone for one of the library's root.
std::string inLibrary(const std::filesystem::path& path) {
    std::string folder = path.parent_path().filename().string();
    std::string file = path.filename().string();
    return folder.ends_with(".meeting") ? folder + "/" + file : file;
}

} // namespace

std::filesystem::path MeetingStore::defaultRootDirectory() {
    return AppPaths::corvanelSupport() / "Library";
}

MeetingStore::MeetingStore(std::optional<std::filesystem::path> rootDirectory,
                           std::shared_ptr<LibraryFileWriter> writer)
    : rootDirectory_(rootDirectory ? std::move(*rootDirectory) : defaultRootDirectory()),
      writer_(writer ? std::move(writer) : LibraryFileWriter::atomic()),
      searchIndexing_(rootDirectory_ / ".search") {}

MeetingStore::~MeetingStore() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (indexingWorker_.joinable()) {
        indexingWorker_.request_stop();
        indexingWorker_.join();
    }
}

std::filesystem::path MeetingStore::directory(const UUID& id) const {
    std::string name = id.uuidString() + ".meeting";
    if (isStaged(id))
        return stagingDirectory() / name;
    return rootDirectory_ / name;
}

std::filesystem::path MeetingStore::audioDirectory(const Meeting& meeting) const {
    return directory(meeting) / "audio";
}

std::filesystem::path MeetingStore::ensureRootDirectory() {
    std::lock_guard lock(mutex_);
    ensureRoot();
    return rootDirectory_;
}

// --- Helpers

void MeetingStore::logDropped(std::string_view what, const std::exception& error) {
    FileLog::write("library: " + std::string(what) + " \u2014 " + error.what());
}

void MeetingStore::createPrivateDirectories(const std::filesystem::path& path) const {
    // The library holds voices and conversations: every folder it makes is the user's alone.
    AppPaths::createPrivateDirectories(path);
}

void MeetingStore::ensureRoot() {
    createPrivateDirectories(rootDirectory_);
}

void MeetingStore::noteWriteIn(const std::filesystem::path& folder) {
    ++folderWrites_[folder.native()];
}

std::uint64_t MeetingStore::writesIn(const std::filesystem::path& folder) const {
    auto written = folderWrites_.find(folder.native());
    return writes_ + (written != folderWrites_.end() ? written->second : 0);
}

void MeetingStore::writeFile(const std::filesystem::path& destination, std::string_view bytes) {
    noteWriteIn(destination.parent_path());
    if (batchesWrites())
        writeInBatch(destination, bytes);
    else
        writer_->write(destination, bytes);
}

void MeetingStore::writeListFile(const std::filesystem::path& file, const std::optional<std::string>& bytes) {
    if (!bytes) {
        noteWriteIn(file.parent_path());
        if (::unlink(file.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
            throw FileError::fromErrno(errno, file, "remove");
        return;
    }
    ensureRoot();
    writeFile(file, *bytes);
}

// The lenient readers answer without a file whose status or bytes cannot be read (FileStamp::of is
// absent for a missing one); only those failures are logged.
std::optional<FileStamp> MeetingStore::stampOrNothing(const std::filesystem::path& path) {
    try {
        return FileStamp::of(path);
    } catch (const FileError& error) {
        logDropped(inLibrary(path) + " could not be looked at, taken for missing", error);
        return std::nullopt;
    }
}

std::optional<std::string> MeetingStore::bytesOrNothing(const std::filesystem::path& path) {
    try {
        return AtomicFile::read(path);
    } catch (const FileError& error) {
        // Removed since it was looked at: as missing as it would have been a moment later.
        if (error.code() != FileError::Code::noSuchFile)
            logDropped(inLibrary(path) + " could not be read, taken for missing", error);
        return std::nullopt;
    }
}

template <class Value>
Value MeetingStore::cachedDecode(DecodeCache<Value>& cache, const UUID& id, std::string_view fileName,
                                 const Decoder<Value>& decode) {
    const std::filesystem::path file = directory(id) / fileName;
    std::optional<FileStamp> stamp = stampOrNothing(file);
    if (!stamp) {
        // No entry is kept for a missing file, so a file that appears later is read at once.
        cache.erase(id);
        return Value{};
    }
    if (auto cached = cache.find(id); cached != cache.end() && cached->second.stamp == *stamp)
        return *cached->second.value;
    std::optional<std::string> bytes = bytesOrNothing(file);
    if (!bytes)
        return Value{};
    auto value = std::make_shared<const Value>(decode(*bytes));
    // Under the stamp taken before the read: a file changed in between changes the stamp again, and the
    // next read decodes the new file instead of keeping this.
    cache.insert_or_assign(id, StampedDecode<Value>{*stamp, value});
    return *value;
}

template <class Value>
Value MeetingStore::cachedDecodeBesideOthers(DecodeCache<Value>& cache, const UUID& id,
                                             std::string_view fileName, const Decoder<Value>& decode) {
    std::filesystem::path folder;
    std::uint64_t writesBefore = 0;
    std::optional<StampedDecode<Value>> cached;
    {
        std::lock_guard lock(mutex_);
        folder = directory(id);
        writesBefore = writesIn(folder);
        if (auto entry = cache.find(id); entry != cache.end())
            cached = entry->second;
    }
    // An entry there when the lock was let go is the file as it stood then: every write of the store
    // drops its entry, under the lock.
    const std::filesystem::path file = folder / fileName;
    std::optional<FileStamp> stamp = stampOrNothing(file);
    if (stamp && cached && cached->stamp == *stamp)
        return *cached->value;
    std::optional<std::string> bytes;
    if (stamp)
        bytes = bytesOrNothing(file);
    if (!bytes) {
        if (movedByLanding(id, folder))
            return cachedDecodeBesideOthers(cache, id, fileName, decode);
        if (!stamp && cached) {
            std::lock_guard lock(mutex_);
            cache.erase(id);
        }
        return Value{};
    }
    auto value = std::make_shared<const Value>(decode(*bytes));
    std::lock_guard lock(mutex_);
    // Without a write of the folder since the look, the stamp and the bytes are of one version, the one
    // there now.
    if (writesIn(folder) == writesBefore)
        cache.insert_or_assign(id, StampedDecode<Value>{*stamp, value});
    return *value;
}

template std::optional<TranscriptHeader>
MeetingStore::cachedDecode(DecodeCache<std::optional<TranscriptHeader>>&, const UUID&, std::string_view,
                           const Decoder<std::optional<TranscriptHeader>>&);
template std::optional<TranscriptHeader>
MeetingStore::cachedDecodeBesideOthers(DecodeCache<std::optional<TranscriptHeader>>&, const UUID&,
                                       std::string_view, const Decoder<std::optional<TranscriptHeader>>&);
template std::optional<SpeakerActivity>
MeetingStore::cachedDecode(DecodeCache<std::optional<SpeakerActivity>>&, const UUID&, std::string_view,
                           const Decoder<std::optional<SpeakerActivity>>&);
template std::optional<SpeakerActivity>
MeetingStore::cachedDecodeBesideOthers(DecodeCache<std::optional<SpeakerActivity>>&, const UUID&,
                                       std::string_view, const Decoder<std::optional<SpeakerActivity>>&);
template VoiceprintMap MeetingStore::cachedDecode(DecodeCache<VoiceprintMap>&, const UUID&, std::string_view,
                                                  const Decoder<VoiceprintMap>&);
template VoiceprintMap MeetingStore::cachedDecodeBesideOthers(DecodeCache<VoiceprintMap>&, const UUID&,
                                                              std::string_view,
                                                              const Decoder<VoiceprintMap>&);

bool MeetingStore::movedByLanding(const UUID& id, const std::filesystem::path& folder) {
    if (folder.parent_path() != stagingDirectory())
        return false;
    std::lock_guard lock(mutex_);
    return directory(id) != folder;
}

void MeetingStore::keepDamagedCopy(const std::filesystem::path& source, const std::string& fileName) {
    // Written like every library file: an older copy is replaced in one step, and stays whole when the
    // new copy cannot be written.
    writeFile(rootDirectory_ / fileName, AtomicFile::read(source));
}

} // namespace corvanel
