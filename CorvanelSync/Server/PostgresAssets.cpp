#include "CorvanelSync/Server/PostgresAssets.h"

#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelSync/Transport/SyncSendFailure.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvanel {
namespace {

using platform::PostgresParameter;

class File {
public:
    File(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    ~File() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }

private:
    int fd_;
    std::filesystem::path path_;
};

std::size_t readFully(int fd, const std::filesystem::path& path, std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        ssize_t got = ::read(fd, buffer.data() + done, buffer.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw FileError::fromErrno(errno, path, "read");
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void writeFully(const File& file, std::string_view data) {
    while (!data.empty()) {
        ssize_t put = ::write(file.fd(), data.data(), data.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            throw FileError::fromErrno(errno, file.path(), "write");
        data.remove_prefix(static_cast<std::size_t>(put));
    }
}

} // namespace

PostgresAssets::Upload::Upload(const std::filesystem::path& file)
    : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)), path_(file) {
    if (fd_ < 0)
        throw FileError::fromErrno(errno, file, "open");
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
        int error = errno;
        ::close(fd_);
        throw FileError::fromErrno(error, file, "stat");
    }
    size_ = static_cast<std::int64_t>(status.st_size);
}

PostgresAssets::Upload::~Upload() {
    ::close(fd_);
}

std::int64_t PostgresAssets::write(platform::PostgresConnection& connection, const std::string& zone,
                                   const std::string& name, const std::filesystem::path& file) {
    Upload upload(file);
    auto outcomes = connection.pipeline([&](platform::PostgresPipeline& pipeline) {
        pipeline.send("DELETE FROM asset_chunk WHERE zone = $1 AND name = $2",
                      {PostgresParameter::text(zone), PostgresParameter::text(name)});
        queueChunks(pipeline, zone, name, upload);
    });
    for (const platform::PostgresOutcome& outcome : outcomes)
        if (outcome.error)
            throw *outcome.error;
    return upload.size();
}

void PostgresAssets::queueChunks(platform::PostgresPipeline& pipeline, const std::string& zone,
                                 const std::string& name, Upload& upload) {
    // Left uninitialised: the reads fill what is sent, and a small file touches only its part of it.
    const std::size_t bufferSize = static_cast<std::size_t>(chunkSize);
    const std::unique_ptr<std::uint8_t[]> buffer = std::make_unique_for_overwrite<std::uint8_t[]>(bufferSize);
    std::int64_t total = 0;
    for (std::int64_t index = 0;; ++index) {
        std::size_t got = readFully(upload.fd_, upload.path_, std::span(buffer.get(), bufferSize));
        if (got == 0)
            break;
        // Kept prepared: planned with its values, a chunk would be copied into each plan.
        pipeline.send("INSERT INTO asset_chunk (zone, name, index, data) VALUES ($1, $2, $3, $4)",
                      {PostgresParameter::text(zone), PostgresParameter::text(name),
                       PostgresParameter::integer(index),
                       PostgresParameter::bytes(std::span(buffer.get(), got))},
                      true);
        total += static_cast<std::int64_t>(got);
        if (got < bufferSize)
            break;
    }
    // The record says the size it was opened with.
    if (total != upload.size_)
        throw FileError::unknownRead(upload.path_);
}

namespace {

SyncSendFailure damage(const std::string& name, const std::string& what) {
    return SyncSendFailure::other("The file of " + name + " on your sync server is damaged: " + what + ".");
}

// An array in PostgreSQL's text form, every element quoted, so that no name can split or end it.
template <typename Values, typename Text> std::string arrayOf(const Values& values, Text text) {
    std::string array = "{";
    for (const auto& value : values) {
        if (array.size() > 1)
            array += ',';
        array += '"';
        for (char c : text(value)) {
            if (c == '"' || c == '\\')
                array += '\\';
            array += c;
        }
        array += '"';
    }
    return array + "}";
}

// What is wrong with a file whose chunks the server holds as (index, length), in index order; nothing when
// they make a file of `size`.
std::optional<std::string> shapeProblem(std::int64_t size,
                                        std::span<const std::pair<std::int64_t, std::int64_t>> chunks) {
    if (size < 0)
        return "its size is negative";
    const auto count = static_cast<std::int64_t>(chunks.size());
    const std::int64_t first = chunks.empty() ? 0 : chunks.front().first;
    const std::int64_t last = chunks.empty() ? -1 : chunks.back().first;
    std::int64_t total = 0;
    for (const auto& chunk : chunks)
        total += chunk.second;
    const std::int64_t expected =
        size == 0 ? 0 : (size + PostgresAssets::chunkSize - 1) / PostgresAssets::chunkSize;
    if (count != last + 1 || first != 0)
        return "a part is missing";
    if (count != expected)
        return count > expected ? "it has more parts than its size holds" : "a part is missing";
    if (total != size)
        return "its parts do not add up to its size";
    // Every chunk but the last is whole, so a gap or a reordering shows here.
    for (std::int64_t row = 0; row < count; ++row) {
        const std::int64_t wanted =
            std::min(PostgresAssets::chunkSize, size - row * PostgresAssets::chunkSize);
        if (chunks[static_cast<std::size_t>(row)].first != row)
            return "a part is missing";
        if (chunks[static_cast<std::size_t>(row)].second != wanted)
            return "a part has the wrong size";
    }
    return std::nullopt;
}

// One row of a read: `length` bytes of a chunk of a file from `at` (0 first), the last of that chunk or not.
struct Slice {
    std::size_t file;
    std::int64_t index, at, length;
    bool endsChunk;
};

PostgresAssets::Outcome readAll(platform::PostgresConnection& connection, const std::string& zone,
                                std::span<const PostgresAssets::Wanted> files,
                                const std::function<bool()>& stopped,
                                const std::function<void(double)>& progress,
                                const std::function<void(std::size_t)>& whole) {
    PostgresAssets::Outcome outcome;
    if (files.empty())
        return outcome;
    // The shapes of all the stored chunks first, so that a damaged file is told before any byte of it is
    // written; the files before it are read.
    auto shapes = connection.exec(
        "SELECT f.position, c.index, octet_length(c.data)::bigint "
        "FROM unnest($2::text[]) WITH ORDINALITY AS f(name, position) "
        "JOIN asset_chunk c ON c.zone = $1 AND c.name = f.name ORDER BY 1, 2",
        {PostgresParameter::text(zone),
         PostgresParameter::text(arrayOf(
             files, [](const PostgresAssets::Wanted& file) -> const std::string& { return file.name; }))});
    std::size_t sound = files.size();
    std::vector<std::pair<std::int64_t, std::int64_t>> chunks;
    for (std::size_t file = 0, row = 0; file < files.size(); ++file) {
        chunks.clear();
        for (; row < static_cast<std::size_t>(shapes.rows()) &&
               shapes.integer(static_cast<int>(row), 0) == static_cast<std::int64_t>(file) + 1;
             ++row)
            chunks.emplace_back(shapes.integer(static_cast<int>(row), 1),
                                shapes.integer(static_cast<int>(row), 2));
        if (auto problem = shapeProblem(files[file].size, chunks)) {
            sound = file;
            outcome.damaged = damage(files[file].name, *problem);
            break;
        }
    }

    std::vector<Slice> slices;
    for (std::size_t file = 0; file < sound; ++file)
        for (std::int64_t index = 0; index * PostgresAssets::chunkSize < files[file].size; ++index) {
            const std::int64_t length =
                std::min(PostgresAssets::chunkSize, files[file].size - index * PostgresAssets::chunkSize);
            for (std::int64_t at = 0; at < length; at += PostgresAssets::readSlice) {
                const std::int64_t slice = std::min(PostgresAssets::readSlice, length - at);
                slices.push_back({file, index, at, slice, at + slice == length});
            }
        }

    // Files before `done` are whole; `out` is file `done` while it is written.
    std::size_t done = 0;
    std::optional<File> out;
    std::int64_t written = 0;
    auto open = [&] {
        const std::filesystem::path& path = files[done].destination;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            throw FileError::fromErrno(errno, path, "create");
        out.emplace(fd, path);
        written = 0;
    };
    // Empty files among them have no rows: they are made on the way.
    auto finishBefore = [&](std::size_t file) {
        if (done >= file)
            return;
        for (; done < file; ++done) {
            if (!out)
                open();
            out.reset();
            if (progress && files[done].size == 0)
                progress(1.0);
        }
        if (whole)
            whole(done);
    };
    auto dropPartial = [&] {
        if (!out)
            return;
        out.reset();
        std::error_code ignored;
        std::filesystem::remove(files[done].destination, ignored);
    };
    try {
        for (std::size_t first = 0; first < slices.size();) {
            if (stopped && stopped()) {
                dropPartial();
                return {done, std::nullopt};
            }
            std::size_t end = first;
            for (std::int64_t asked = 0;
                 end < slices.size() &&
                 (end == first || asked + slices[end].length <= PostgresAssets::readStatement);
                 ++end)
                asked += slices[end].length;
            const std::span<const Slice> group(slices.data() + first, end - first);
            // A slice's row reads only its part of the chunk: the column is stored uncompressed. Rows come
            // in the order asked, one held at a time, so that memory stays well under a chunk.
            std::size_t next = 0;
            connection.stream(
                "SELECT (SELECT substring(c.data FROM s.at FOR $5) FROM asset_chunk c "
                "WHERE c.zone = $1 AND c.name = s.name AND c.index = s.index) "
                "FROM unnest($2::text[], $3::integer[], $4::integer[]) "
                "WITH ORDINALITY AS s(name, index, at, position) ORDER BY s.position",
                {PostgresParameter::text(zone),
                 PostgresParameter::text(arrayOf(
                     group,
                     [&](const Slice& slice) -> const std::string& { return files[slice.file].name; })),
                 PostgresParameter::text(
                     arrayOf(group, [](const Slice& slice) { return std::to_string(slice.index); })),
                 PostgresParameter::text(
                     arrayOf(group, [](const Slice& slice) { return std::to_string(slice.at + 1); })),
                 PostgresParameter::integer(PostgresAssets::readSlice)},
                [&](const platform::PostgresResult& row) {
                    if (next == group.size())
                        throw damage(files[group.back().file].name, "a part changed while it was read");
                    const Slice& slice = group[next++];
                    finishBefore(slice.file);
                    if (!out)
                        open();
                    // Short of what was asked: the chunk changed since its shape was read (a read outside
                    // one snapshot), or the server is at fault.
                    if (row.rows() != 1 || row.isNull(0, 0) ||
                        static_cast<std::int64_t>(row.bytes(0, 0).size()) != slice.length)
                        throw damage(files[slice.file].name, "a part changed while it was read");
                    writeFully(*out, row.bytes(0, 0));
                    written += slice.length;
                    if (slice.endsChunk && progress)
                        progress(static_cast<double>(written) / static_cast<double>(files[slice.file].size));
                });
            if (next != group.size()) {
                finishBefore(group[next].file);
                throw damage(files[group[next].file].name, "a part changed while it was read");
            }
            first = end;
        }
        finishBefore(sound);
    } catch (const SyncSendFailure& failure) {
        dropPartial();
        return {done, failure};
    } catch (...) {
        dropPartial();
        throw;
    }
    outcome.read = sound;
    return outcome;
}

} // namespace

void PostgresAssets::read(platform::PostgresConnection& connection, const std::string& zone,
                          const std::string& name, std::int64_t size,
                          const std::filesystem::path& destination,
                          const std::function<void(double)>& progress) {
    const Wanted file{name, size, destination};
    Outcome outcome = readAll(connection, zone, std::span(&file, 1), nullptr, progress, nullptr);
    if (outcome.damaged)
        throw *outcome.damaged;
}

PostgresAssets::Outcome PostgresAssets::readFiles(platform::PostgresConnection& connection,
                                                  const std::string& zone, std::span<const Wanted> files,
                                                  const std::function<bool()>& stopped,
                                                  const std::function<void(std::size_t)>& whole) {
    return readAll(connection, zone, files, stopped, nullptr, whole);
}

} // namespace corvanel
