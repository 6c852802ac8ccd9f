#include "CorvanelSync/State/SyncStateStore.h"

#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileDescriptor.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelSync/Records/RecordBody.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* deviceFile = "device.json";
constexpr const char* damagedDeviceFile = "device.damaged.json";
constexpr const char* transportFile = "transport.state";
constexpr const char* retiredFile = "retired.json";
constexpr const char* purgingFile = "purging.json";
constexpr const char* shadowsFolder = "shadows";
constexpr const char* pendingFolder = "pending";
constexpr const char* recordsFolder = "records";
constexpr const char* mediaFolder = "media";
constexpr const char* assetExtension = ".asset";

// The file name "<text>.json" of a record. Names are parsed from what the cloud sends, so a text
// that could reach into another folder never becomes a file name.
std::optional<std::string> fileNameOf(const RecordName& name) {
    std::string text = name.text();
    if (text.find('/') != std::string::npos || text.find('\0') != std::string::npos)
        return std::nullopt;
    return text + ".json";
}

std::string requireFileName(const RecordName& name, const fs::path& folder) {
    auto fileName = fileNameOf(name);
    if (!fileName)
        throw FileError::fromErrno(EINVAL, folder, "name a file for a record");
    return *fileName;
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Any failure to read counts as missing: only "device.json" tells missing and unreadable apart.
std::optional<std::string> readTolerantly(const fs::path& path) {
    try {
        return AtomicFile::read(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

template <typename Decode> auto decodeTolerantly(const std::optional<std::string>& bytes, Decode decode)
    -> std::optional<decltype(decode(std::declval<const JsonValue&>()))> {
    if (!bytes)
        return std::nullopt;
    try {
        JsonValue value = JsonObject::parse(*bytes);
        return decode(value);
    } catch (const DecodingError&) {
        // Reads are tolerant: a damaged state file reads as empty, and each caller that must keep the
        // bytes (the identity) tells "absent" from "did not decode" itself.
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        // The parser's own failure, for the same damage.
        return std::nullopt;
    }
}

// The files "<name>.<extension>" of a folder whose stem is a record name, in listing order, with the
// file name as listed: a name written in lower case has another text than its file.
std::vector<std::pair<std::string, RecordName>> recordFiles(const fs::path& folder, std::string_view extension) {
    std::vector<std::pair<std::string, RecordName>> files;
    std::string ending = "." + std::string(extension);
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string fileName = it->path().filename().string();
        if (!fileName.ends_with(ending))
            continue;
        if (auto name = RecordName::parse(std::string_view(fileName).substr(0, fileName.size() - ending.size())))
            files.emplace_back(std::move(fileName), std::move(*name));
    }
    return files;
}

// Writes several files as AtomicFile::write writes one, flushed as a group: every temporary file is written
// and flushed before any replaces its file, and the folder is flushed once at the end, so a batch costs
// about one flush a file instead of two. Each file's write-back starts as soon as it is written, and the
// flushes then go several at a time, sharing their journal commits and device flushes (over a thousand small
// files, half the time or less of starting each file's write-back only at its flush, measured, and half
// that again with the flushes in flight together). Throws the first FileError; the files replaced before it
// stay replaced, the others keep what they held.
//
// `ready` holds files of the group already written and flushed under temporary names, by file name and bytes;
// each one used is taken out of it, and the caller removes what is left.
void writeGroup(const fs::path& folder, const std::vector<std::pair<std::string, std::string>>& files,
                std::map<std::pair<std::string, std::string>, fs::path>& ready) {
    std::vector<fs::path> temporaries;
    temporaries.reserve(files.size());
    std::size_t renamed = 0;
    try {
        std::vector<fs::path> unflushed;
        for (const auto& file : files) {
            if (auto written = ready.find(file); written != ready.end()) {
                temporaries.push_back(written->second);
                ready.erase(written);
                continue;
            }
            temporaries.push_back(AtomicFile::writeTemporary(folder / file.first, file.second, 0600, false));
            unflushed.push_back(temporaries.back());
        }
        AtomicFile::flushTogether(unflushed);
        for (; renamed < files.size(); ++renamed) {
            const fs::path destination = folder / files[renamed].first;
            if (::rename(temporaries[renamed].c_str(), destination.c_str()) != 0)
                throw FileError::fromErrno(errno, destination, "replace");
        }
    } catch (...) {
        for (std::size_t i = renamed; i < temporaries.size(); ++i)
            ::unlink(temporaries[i].c_str());
        throw;
    }
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0 && ::fsync(directory.get()) != 0 && errno != EINVAL)
        throw FileError::fromErrno(errno, folder, "flush");
}

// The store's own files keep keys in the order they were set; readers accept any order.
std::string encode(const JsonValue& value) { return JsonWriter::compact(value); }

} // namespace

JsonValue SyncStateStore::Identity::json() const {
    JsonValue value = JsonValue::object();
    RecordBody::put(value, "device", device);
    RecordBody::put(value, "hardware", hardware);
    value["clock"] = clock.json();
    RecordBody::put(value, "user", user);
    RecordBody::put(value, "keyID", keyID);
    RecordBody::put(value, "isEnabled", isEnabled);
    return value;
}

SyncStateStore::Identity SyncStateStore::Identity::fromJson(const JsonValue& value, const std::string& where) {
    JsonObject object = RecordBody::object(value, where);
    return Identity{RecordBody::get<UUID>(object, "device"),
                    RecordBody::get<std::optional<std::string>>(object, "hardware"),
                    HybridClock::fromJson(RecordBody::member(object, "clock"), object.pathOf("clock")),
                    RecordBody::get<std::optional<std::string>>(object, "user"),
                    RecordBody::get<std::optional<UUID>>(object, "keyID"),
                    RecordBody::get<bool>(object, "isEnabled")};
}

bool SyncStateStore::Identity::operator==(const Identity& other) const {
    return device == other.device && hardware == other.hardware && user == other.user && keyID == other.keyID &&
           isEnabled == other.isEnabled;
}

JsonValue SyncStateStore::Shadow::json() const {
    JsonValue value = JsonValue::object();
    RecordBody::put(value, "systemFields", systemFields);
    RecordBody::put(value, "agreed", agreed);
    RecordBody::put(value, "pending", pending);
    return value;
}

SyncStateStore::Shadow SyncStateStore::Shadow::fromJson(const JsonValue& value, const std::string& where) {
    JsonObject object = RecordBody::object(value, where);
    return Shadow{RecordBody::get<std::optional<Bytes>>(object, "systemFields"),
                  RecordBody::get<std::optional<Bytes>>(object, "agreed"),
                  RecordBody::get<std::optional<Bytes>>(object, "pending")};
}

JsonValue SyncStateStore::PendingEntry::json() const {
    JsonValue value = JsonValue::object();
    RecordBody::put(value, "name", name);
    RecordBody::put(value, "body", body);
    RecordBody::put(value, "hasAsset", hasAsset);
    RecordBody::put(value, "systemFields", systemFields);
    return value;
}

SyncStateStore::PendingEntry SyncStateStore::PendingEntry::fromJson(const JsonValue& value,
                                                                    const std::string& where) {
    JsonObject object = RecordBody::object(value, where);
    return PendingEntry{RecordBody::get<RecordName>(object, "name"), RecordBody::get<Bytes>(object, "body"),
                        RecordBody::get<bool>(object, "hasAsset"),
                        RecordBody::get<std::optional<Bytes>>(object, "systemFields")};
}

SyncStateStore::SyncStateStore(const fs::path& libraryFolder) : directory_(libraryFolder / folderName) {}

SyncStateStore::~SyncStateStore() {
    std::lock_guard lock(mutex_);
    discardPreparedLocked();
}

// MARK: - Files

void SyncStateStore::createDirectory(const fs::path& folder) {
    fs::path built;
    for (const fs::path& part : folder) {
        built /= part;
        if (part.empty() || part == "/")
            continue;
        if (::mkdir(built.c_str(), 0700) == 0)
            continue;
        int error = errno;
        struct stat status;
        if (error == EEXIST && ::stat(built.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            continue;
        throw FileError::fromErrno(error == EEXIST ? ENOTDIR : error, built, "create folder");
    }
}

std::vector<RecordName> SyncStateStore::recordNames(const fs::path& folder, std::string_view extension) {
    std::vector<RecordName> names;
    for (auto& [fileName, name] : recordFiles(folder, extension))
        names.push_back(std::move(name));
    return names;
}

bool SyncStateStore::takeWrite() {
    if (!writesLeft_)
        return true;
    if (*writesLeft_ < 1)
        return false;
    --*writesLeft_;
    return true;
}

template <typename Encode> void SyncStateStore::save(const fs::path& folder, const fs::path& file, Encode encode) {
    createDirectory(folder);
    std::string bytes = encode();
    if (!takeWrite())
        throw FileError::unknownWrite();
    AtomicFile::write(file, bytes, 0600);
}

void SyncStateStore::removeItem(const fs::path& path) {
    if (!takeWrite())
        return;
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

void SyncStateStore::removeFile(const fs::path& path) {
    std::lock_guard lock(mutex_);
    removeItem(path);
}

void SyncStateStore::setWritesLeft(std::optional<std::int64_t> writesLeft) {
    std::lock_guard lock(mutex_);
    writesLeft_ = writesLeft;
}

// MARK: - Identity and transport state

SyncStateStore::Identity SyncStateStore::identity(const std::optional<std::string>& hardware) {
    std::lock_guard lock(mutex_);
    if (identityCache_)
        return *identityCache_;

    std::optional<std::string> stored;
    try {
        stored = AtomicFile::read(directory_ / deviceFile);
    } catch (const FileError& error) {
        // Only a missing file may be replaced: any other failure could hide this computer's identity,
        // and a new one would turn sync off and make it a stranger to its own records.
        if (error.code() != FileError::Code::noSuchFile)
            throw;
    }
    auto decoded = decodeTolerantly(stored, [](const JsonValue& value) { return Identity::fromJson(value, {}); });
    if (stored && !decoded) {
        // The new identity takes its place, but the old bytes are kept aside rather than lost.
        fs::path damaged = directory_ / damagedDeviceFile;
        if (::rename((directory_ / deviceFile).c_str(), damaged.c_str()) != 0)
            throw FileError::fromErrno(errno, damaged, "keep aside");
    }
    if (decoded) {
        if (!decoded->hardware || !hardware || *decoded->hardware == *hardware) {
            identityCache_ = *decoded;
            return *decoded;
        }
        // The library now lies on another computer: nothing of this state is true there.
        removeAllLocked();
    }
    UUID device = UUID::random();
    Identity made{device, hardware, HybridClock(device), std::nullopt, std::nullopt, false};
    saveIdentityLocked(made);
    return made;
}

void SyncStateStore::saveIdentity(const Identity& identity) {
    std::lock_guard lock(mutex_);
    saveIdentityLocked(identity);
}

void SyncStateStore::saveIdentityLocked(const Identity& identity) {
    save(directory_, directory_ / deviceFile, [&] { return encode(identity.json()); });
    identityCache_ = identity;
}

std::optional<Bytes> SyncStateStore::transportState() {
    std::lock_guard lock(mutex_);
    auto stored = readTolerantly(directory_ / transportFile);
    if (!stored)
        return std::nullopt;
    return bytes(*stored);
}

void SyncStateStore::saveTransportState(const Bytes& state) {
    std::lock_guard lock(mutex_);
    save(directory_, directory_ / transportFile, [&] { return text(state); });
}

void SyncStateStore::wipe() {
    std::lock_guard lock(mutex_);
    discardPreparedLocked();
    batched_.clear();
    for (const char* item :
         {shadowsFolder, pendingFolder, recordsFolder, transportFile, mediaFolder, retiredFile, purgingFile}) {
        removeItem(directory_ / item);
    }
}

void SyncStateStore::removeAll() {
    std::lock_guard lock(mutex_);
    removeAllLocked();
}

void SyncStateStore::removeAllLocked() {
    discardPreparedLocked();
    batched_.clear();
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
    identityCache_.reset();
}

// MARK: - Shadows

void SyncStateStore::beginBatch() {
    std::lock_guard lock(mutex_);
    ++batchDepth_;
}

void SyncStateStore::endBatch() {
    std::lock_guard lock(mutex_);
    if (batchDepth_ == 0 || --batchDepth_ > 0)
        return;
    std::map<std::string, std::optional<std::string>> batched = std::exchange(batched_, {});
    const fs::path folder = directory_ / shadowsFolder;
    // What the preparation wrote is used where the batch still holds those very bytes.
    std::map<std::pair<std::string, std::string>, fs::path> ready;
    if (std::unique_ptr<Prepared> prepared = takePreparedLocked()) {
        if (prepared->failure) {
            for (const fs::path& temporary : prepared->temporaries)
                ::unlink(temporary.c_str());
        } else {
            for (std::size_t i = 0; i < prepared->files.size(); ++i)
                ready.emplace(std::move(prepared->files[i]), prepared->temporaries[i]);
        }
    }
    std::vector<std::pair<std::string, std::string>> writes;
    for (auto& [fileName, bytes] : batched) {
        if (bytes) {
            writes.emplace_back(fileName, std::move(*bytes));
        } else {
            std::error_code ignored;
            fs::remove_all(folder / fileName, ignored);
        }
    }
    std::exception_ptr failure;
    try {
        if (!writes.empty()) {
            createDirectory(folder);
            writeGroup(folder, writes, ready);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Written ahead for what the batch no longer holds, or not used after a failure.
    for (const auto& [file, temporary] : ready)
        ::unlink(temporary.c_str());
    if (failure)
        std::rethrow_exception(failure);
}

void SyncStateStore::prepareBatch() {
    std::lock_guard lock(mutex_);
    if (batchDepth_ == 0 || preparing_.joinable())
        return;
    auto prepared = std::make_unique<Prepared>();
    for (const auto& [fileName, bytes] : batched_)
        if (bytes)
            prepared->files.emplace_back(fileName, *bytes);
    if (prepared->files.empty())
        return;
    const fs::path folder = directory_ / shadowsFolder;
    try {
        createDirectory(folder);
    } catch (const std::exception&) {
        // The close makes the folder, or reports why it cannot.
        return;
    }
    prepared_ = std::move(prepared);
    preparing_ = std::thread([prepared = prepared_.get(), folder] {
        try {
            for (const auto& [fileName, bytes] : prepared->files)
                prepared->temporaries.push_back(AtomicFile::writeTemporary(folder / fileName, bytes, 0600, false));
            AtomicFile::flushTogether(prepared->temporaries);
        } catch (...) {
            // The close writes them all again, and reports what that finds.
            prepared->failure = std::current_exception();
        }
    });
}

std::unique_ptr<SyncStateStore::Prepared> SyncStateStore::takePreparedLocked() {
    if (preparing_.joinable())
        preparing_.join();
    return std::move(prepared_);
}

void SyncStateStore::discardPreparedLocked() {
    if (std::unique_ptr<Prepared> prepared = takePreparedLocked())
        for (const fs::path& temporary : prepared->temporaries)
            ::unlink(temporary.c_str());
}

SyncStateStore::Batch::~Batch() {
    try {
        store_.endBatch();
    } catch (const std::exception& error) {
        // What was held back is lost as a crash would lose it: the shadows stay as they were on disk.
        FileLog::write(std::string("sync: couldn't write the sync state: ") + error.what());
    }
}

std::optional<SyncStateStore::Shadow> SyncStateStore::shadow(const RecordName& name) {
    auto fileName = fileNameOf(name);
    if (!fileName)
        return std::nullopt;
    std::optional<std::string> bytes;
    bool isHeld = false;
    {
        // Only the batch needs the lock: every write replaces a file in one step, so the file is read and
        // decoded beside the other operations, as it was at some moment of this call.
        std::lock_guard lock(mutex_);
        if (auto held = batched_.find(*fileName); held != batched_.end()) {
            isHeld = true;
            bytes = held->second; // none: removed
        }
    }
    if (!isHeld)
        bytes = readTolerantly(directory_ / shadowsFolder / *fileName);
    return decodeTolerantly(bytes, [](const JsonValue& value) { return Shadow::fromJson(value, {}); });
}

void SyncStateStore::saveShadow(const Shadow& shadow, const RecordName& name) {
    std::lock_guard lock(mutex_);
    fs::path folder = directory_ / shadowsFolder;
    std::string fileName = requireFileName(name, folder);
    if (batchDepth_ > 0) {
        std::string bytes = encode(shadow.json());
        if (!takeWrite())
            throw FileError::unknownWrite();
        batched_.insert_or_assign(std::move(fileName), std::move(bytes));
        return;
    }
    save(folder, folder / fileName, [&] { return encode(shadow.json()); });
}

void SyncStateStore::removeShadow(const RecordName& name) {
    std::lock_guard lock(mutex_);
    auto fileName = fileNameOf(name);
    if (!fileName)
        return;
    if (batchDepth_ > 0) {
        if (takeWrite())
            batched_.insert_or_assign(std::move(*fileName), std::nullopt);
        return;
    }
    removeItem(directory_ / shadowsFolder / *fileName);
}

bool SyncStateStore::hasShadow(const RecordName& name) {
    std::lock_guard lock(mutex_);
    auto fileName = fileNameOf(name);
    if (!fileName)
        return false;
    if (auto held = batched_.find(*fileName); held != batched_.end())
        return held->second.has_value();
    std::error_code error;
    return fs::exists(directory_ / shadowsFolder / *fileName, error);
}

std::vector<RecordName> SyncStateStore::shadowNames() {
    std::lock_guard lock(mutex_);
    std::vector<RecordName> names;
    for (auto& [fileName, name] : recordFiles(directory_ / shadowsFolder, "json")) {
        auto held = batched_.find(fileName);
        if (held == batched_.end() || held->second)
            names.push_back(std::move(name));
    }
    for (const auto& [fileName, bytes] : batched_) {
        if (!bytes || fs::exists(directory_ / shadowsFolder / fileName))
            continue;
        if (auto name = RecordName::parse(std::string_view(fileName).substr(0, fileName.size() - 5)))
            names.push_back(std::move(*name));
    }
    return names;
}

// MARK: - Waiting records

void SyncStateStore::savePending(const SyncRecord& record) {
    std::lock_guard lock(mutex_);
    fs::path folder = directory_ / pendingFolder;
    std::string fileName = requireFileName(record.name, folder);
    createDirectory(folder);
    if (record.asset) {
        fs::path copy = folder / (fileName + assetExtension);
        std::error_code error;
        // A record given back by pendingEntries already lies at its copy: copying it onto itself is
        // no write, and removing it first would lose the only copy.
        if (!fs::equivalent(*record.asset, copy, error)) {
            if (!takeWrite())
                throw FileError::unknownWrite();
            // The copy replaces the old one atomically, so a failed copy leaves the old entry whole.
            AtomicFile::copy(*record.asset, copy, 0600);
        }
    }
    PendingEntry entry{record.name, record.body, record.asset.has_value(), record.systemFields};
    save(folder, folder / fileName, [&] { return encode(entry.json()); });
}

std::optional<SyncRecord> SyncStateStore::readPendingEntry(const std::string& fileName) {
    fs::path folder = directory_ / pendingFolder;
    auto entry = decodeTolerantly(readTolerantly(folder / fileName),
                                  [](const JsonValue& value) { return PendingEntry::fromJson(value, {}); });
    if (!entry)
        return std::nullopt;
    std::optional<fs::path> asset;
    if (entry->hasAsset)
        asset = folder / (fileName + assetExtension);
    return SyncRecord{std::move(entry->name), std::move(entry->body), std::move(asset),
                      std::move(entry->systemFields)};
}

std::vector<SyncRecord> SyncStateStore::pendingEntries() {
    std::lock_guard lock(mutex_);
    std::vector<SyncRecord> records;
    for (const auto& [fileName, name] : recordFiles(directory_ / pendingFolder, "json")) {
        if (auto record = readPendingEntry(fileName))
            records.push_back(std::move(*record));
    }
    return records;
}

std::optional<SyncRecord> SyncStateStore::pendingEntry(const RecordName& name) {
    std::lock_guard lock(mutex_);
    auto fileName = fileNameOf(name);
    if (!fileName)
        return std::nullopt;
    return readPendingEntry(*fileName);
}

void SyncStateStore::removePending(const RecordName& name) {
    std::lock_guard lock(mutex_);
    auto fileName = fileNameOf(name);
    if (!fileName)
        return;
    fs::path folder = directory_ / pendingFolder;
    removeItem(folder / *fileName);
    removeItem(folder / (*fileName + assetExtension));
}

// MARK: - Cached records

std::optional<Bytes> SyncStateStore::cachedRecord(const RecordName& name) {
    std::lock_guard lock(mutex_);
    auto fileName = fileNameOf(name);
    if (!fileName)
        return std::nullopt;
    auto stored = readTolerantly(directory_ / recordsFolder / *fileName);
    if (!stored)
        return std::nullopt;
    return bytes(*stored);
}

void SyncStateStore::saveCachedRecord(const Bytes& record, const RecordName& name) {
    std::lock_guard lock(mutex_);
    fs::path folder = directory_ / recordsFolder;
    std::string fileName = requireFileName(name, folder);
    save(folder, folder / fileName, [&] { return text(record); });
}

void SyncStateStore::removeCachedRecord(const RecordName& name) {
    std::lock_guard lock(mutex_);
    if (auto fileName = fileNameOf(name))
        removeItem(directory_ / recordsFolder / *fileName);
}

// MARK: - Media states

std::optional<MediaManifest> SyncStateStore::mediaState(const UUID& meeting) {
    // Read and decoded beside the other operations, as `shadow` is: each write replaces the file in one step.
    return decodeTolerantly(readTolerantly(directory_ / mediaFolder / (meeting.uuidString() + ".json")),
                            [](const JsonValue& value) { return MediaManifest::fromJson(value, {}); });
}

void SyncStateStore::saveMediaState(const MediaManifest& manifest, const UUID& meeting) {
    std::lock_guard lock(mutex_);
    fs::path folder = directory_ / mediaFolder;
    save(folder, folder / (meeting.uuidString() + ".json"), [&] { return encode(manifest.json()); });
}

void SyncStateStore::removeMediaState(const UUID& meeting) {
    std::lock_guard lock(mutex_);
    removeItem(directory_ / mediaFolder / (meeting.uuidString() + ".json"));
}

// MARK: - Retired parts

std::unordered_map<RecordName, Date> SyncStateStore::retired() {
    std::lock_guard lock(mutex_);
    return retiredLocked();
}

std::unordered_map<RecordName, Date> SyncStateStore::retiredLocked() {
    auto decoded = decodeTolerantly(readTolerantly(directory_ / retiredFile), [](const JsonValue& value) {
        auto dates = BodyCoding<std::map<std::string, Date>>::decode(value, "retired");
        std::unordered_map<RecordName, Date> retired;
        for (const auto& [text, date] : dates) {
            if (auto name = RecordName::parse(text))
                retired.insert_or_assign(std::move(*name), date);
        }
        return retired;
    });
    return decoded ? std::move(*decoded) : std::unordered_map<RecordName, Date>{};
}

void SyncStateStore::addRetired(const std::vector<RecordName>& names, Date date) {
    std::lock_guard lock(mutex_);
    auto map = retiredLocked();
    for (const RecordName& name : names) {
        auto [it, inserted] = map.try_emplace(name, date);
        if (!inserted)
            it->second = std::min(it->second, date);
    }
    saveRetiredLocked(map);
}

void SyncStateStore::removeRetired(const std::vector<RecordName>& names) {
    std::lock_guard lock(mutex_);
    auto map = retiredLocked();
    for (const RecordName& name : names)
        map.erase(name);
    saveRetiredLocked(map);
}

void SyncStateStore::saveRetired(const std::unordered_map<RecordName, Date>& retired) {
    std::lock_guard lock(mutex_);
    saveRetiredLocked(retired);
}

void SyncStateStore::saveRetiredLocked(const std::unordered_map<RecordName, Date>& retired) {
    save(directory_, directory_ / retiredFile, [&] {
        // Sorted by text, so the same map always gives the same file.
        std::map<std::string, Date> byText;
        for (const auto& [name, date] : retired)
            byText.insert_or_assign(name.text(), date);
        return encode(BodyCoding<std::map<std::string, Date>>::encode(byText));
    });
}

// MARK: - Purging

std::map<UUID, std::vector<RecordName>> SyncStateStore::purging() {
    std::lock_guard lock(mutex_);
    return purgingLocked();
}

std::map<UUID, std::vector<RecordName>> SyncStateStore::purgingLocked() {
    auto decoded = decodeTolerantly(readTolerantly(directory_ / purgingFile), [](const JsonValue& value) {
        // One text that is no record name anywhere makes the whole file damaged.
        auto lists = BodyCoding<std::map<std::string, std::vector<RecordName>>>::decode(value, "purging");
        std::map<UUID, std::vector<RecordName>> purging;
        for (auto& [text, names] : lists) {
            if (auto meeting = UUID::parse(text))
                purging.insert_or_assign(*meeting, std::move(names));
        }
        return purging;
    });
    return decoded ? std::move(*decoded) : std::map<UUID, std::vector<RecordName>>{};
}

void SyncStateStore::addPurging(const UUID& meeting, const std::vector<RecordName>& names) {
    std::lock_guard lock(mutex_);
    auto map = purgingLocked();
    map.insert_or_assign(meeting, names);
    savePurgingLocked(map);
}

void SyncStateStore::removePurging(const UUID& meeting) {
    std::lock_guard lock(mutex_);
    auto map = purgingLocked();
    if (map.erase(meeting) > 0)
        savePurgingLocked(map);
}

void SyncStateStore::savePurging(const std::map<UUID, std::vector<RecordName>>& purging) {
    std::lock_guard lock(mutex_);
    savePurgingLocked(purging);
}

void SyncStateStore::savePurgingLocked(const std::map<UUID, std::vector<RecordName>>& purging) {
    save(directory_, directory_ / purgingFile, [&] {
        JsonValue value = JsonValue::object();
        for (const auto& [meeting, names] : purging)
            value[meeting.uuidString()] = BodyCoding<std::vector<RecordName>>::encode(names);
        return encode(value);
    });
}

} // namespace corvanel
