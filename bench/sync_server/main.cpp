// The sync server on a private PostgreSQL cluster: 10,000 sealed records of 1 to 20 KB sent and fetched
// through PostgresTransport, and 1 GiB of 47,185,920-byte media parts saved and fetched through
// PostgresMediaTransport, each beside the same rows written and read by psql's \copy (COPY) on the same
// cluster, into and out of a second user's database. The goal is within 3x of COPY.
//
//     bench_sync_server [records, default 10000] [media MiB, default 1024]
#include "CorvanelSync/Server/PostgresMediaTransport.h"
#include "CorvanelSync/Server/PostgresTransport.h"
#include "CorvanelSync/Tests/Server/PostgresCluster.h"
#include "bench/common/PostgresBench.h"
#include "CorvanelSync/Tests/Transport/RecordingDelegate.h"
#include "bench/common/Harness.h"

#include <cstdio>
#include <fstream>
#include <random>

using namespace corvanel;
using namespace pgbench;
namespace fs = std::filesystem;

namespace {

// Builds records in memory and media parts as files on disk, then puts each set through the same
// course twice: once through a transport on one user's database, once as COPY files loaded into
// the other user's. The record phase runs to its printed results before the media phase begins,
// and both draw bytes from one seeded generator. Payloads outlive the transport runs because the
// COPY files are written from them afterwards. A transfer that comes back incomplete ends the run
// with 1 before its rates are printed.
constexpr std::int64_t partSize = 47'185'920;
// Serves as the unit of the media argument, the write buffer and the data of one asset_chunk row
// on the COPY side. partSize is exactly 45 of these, so a full part splits with no short tail.
constexpr std::int64_t chunk = 1 << 20;
// Decimal, while the media argument counts in MiB: the default 1024 is printed as 1073.7 MB.
constexpr double megabyte = 1e6;

// Writes whole 8-byte words only, so up to 7 bytes at the end keep their old value: in a new
// vector of 1,003 bytes the last 3 stay zero. Random content also keeps compression from shrinking
// the rows.
void fill(std::mt19937_64& random, std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word = random();
        std::memcpy(bytes.data() + i, &word, 8);
    }
}

// COPY's binary form: a header, then per row a field count and each field as a length and its bytes.
class CopyFile {
public:
    explicit CopyFile(const fs::path& path) : out_(path, std::ios::binary) {
        // The length is given because the signature ends in a zero byte, which a write as a C
        // string would drop. The two zero words after it are the flags and the length of an empty
        // header extension.
        out_.write("PGCOPY\n\377\r\n\0", 11);
        put32(0);
        put32(0);
    }
    // Fields must come in the order of the column list in the matching \copy, and integers in the
    // width of their column. An empty field is written as length 0, an empty value and not NULL,
    // which this class cannot express. The views are read before the call returns, so temporaries
    // from int64() are fine as arguments.
    void row(std::initializer_list<std::string_view> fields) {
        put16(static_cast<std::uint16_t>(fields.size()));
        for (std::string_view field : fields) {
            put32(static_cast<std::uint32_t>(field.size()));
            out_.write(field.data(), static_cast<std::streamsize>(field.size()));
        }
    }
    // Writes the end marker, a field count of -1, and closes the file so that everything buffered
    // is on disk before psql opens it. Call it once, after the last row.
    void finish() {
        put16(0xffff);
        out_.close();
    }
    static std::string int64(std::int64_t value) {
        std::string bytes(8, '\0');
        // Fills from the last byte backwards to get the big-endian order COPY expects: 258 becomes
        // six zero bytes, then 1 and 2.
        for (int i = 7; i >= 0; --i, value >>= 8)
            bytes[static_cast<std::size_t>(i)] = static_cast<char>(value & 0xff);
        return bytes;
    }
    // In big-endian order the low half is the last four bytes, so 258 gives 0, 0, 1, 2.
    static std::string int32(std::int32_t value) { return int64(value).substr(4); }

private:
    void put16(std::uint16_t value) {
        char bytes[2] = {static_cast<char>(value >> 8), static_cast<char>(value)};
        out_.write(bytes, 2);
    }
    void put32(std::uint32_t value) {
        char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                         static_cast<char>(value >> 8), static_cast<char>(value)};
        out_.write(bytes, 4);
    }
    std::ofstream out_;
};

} // namespace

int main(int argc, char** argv) {
    int recordCount = argc > 1 ? std::atoi(argv[1]) : 10'000;
    std::int64_t mediaBytes = (argc > 2 ? std::atoll(argv[2]) : 1024) * chunk;
    if (auto reason = test::PostgresCluster::unavailable()) {
        std::fprintf(stderr, "bench: %s\n", reason->c_str());
        // A status of its own, so a caller can tell a cluster that is unavailable from a failed
        // transfer, which returns 1.
        return 69;
    }
    test::PostgresCluster cluster;
    cluster.start();
    auto ours = cluster.addUser("bench_ours");
    auto reference = cluster.addUser("bench_copy");
    auto parameters = cluster.socketParameters(ours);
    // Holds its own copy of the parameters, and each call opens a connection; the sender, the
    // fetcher and the media transport all share it.
    PostgresTransport::Connect connect = [parameters] {
        return platform::PostgresConnection::open(parameters);
    };
    // The fixed seed repeats sizes and contents from run to run. UUID::random() is not given this
    // generator.
    std::mt19937_64 random(20261228);

    // Records.
    std::vector<SyncRecord> records;
    std::int64_t recordBytes = 0;
    auto delegate = std::make_shared<test::RecordingDelegate>();
    std::vector<RecordName> names;
    for (int i = 0; i < recordCount; ++i) {
        // The remainder is 0 to 19,000, so a body has 1,000 to 20,000 bytes.
        std::vector<std::uint8_t> body(static_cast<std::size_t>(1000 + random() % 19'001));
        fill(random, body);
        SyncRecord record{RecordName::meeting(UUID::random()), std::move(body), std::nullopt, std::nullopt};
        // Read from the record because body has been moved from. The record itself is moved last,
        // after the delegate and names have taken what they need.
        recordBytes += static_cast<std::int64_t>(record.body.size());
        delegate->setRecord(record);
        names.push_back(record.name);
        records.push_back(std::move(record));
    }
    auto sender = std::make_shared<PostgresTransport>(connect, "bench", false);
    sender->start(delegate, std::nullopt);
    sender->queueZones({SyncZone::library});
    // Only names are queued; the bodies were handed to the delegate above. The clock starts after
    // the queueing.
    sender->queueSaves(names);
    auto started = std::chrono::steady_clock::now();
    sender->sendChanges();
    double sendSeconds = bench::secondsSince(started);
    auto fetcherDelegate = std::make_shared<test::RecordingDelegate>();
    auto fetcher = std::make_shared<PostgresTransport>(connect, "bench", false);
    fetcher->start(fetcherDelegate, std::nullopt);
    started = std::chrono::steady_clock::now();
    fetcher->fetchChanges();
    double fetchSeconds = bench::secondsSince(started);
    std::size_t fetched = 0;
    // Records may arrive in several batches, so their sizes are added up before the comparison.
    for (const auto& batch : fetcherDelegate->all<SyncEvent::Fetched>())
        fetched += batch.modified.size();
    if (fetched != records.size()) {
        std::fprintf(stderr, "bench: fetched %zu of %zu records\n", fetched, records.size());
        return 1;
    }
    delegate->clear();
    fetcherDelegate->clear();

    fs::path recordCopy = cluster.folder() / "records.copy";
    {
        CopyFile copy(recordCopy);
        // Counts from 1 and fills both tag and change, so ORDER BY change below reads the rows in
        // the order they were written.
        std::int64_t change = 0;
        for (const SyncRecord& record : records) {
            ++change;
            copy.row({"Library", record.name.text(), "meeting",
                      std::string_view(reinterpret_cast<const char*>(record.body.data()), record.body.size()),
                      CopyFile::int64(change), CopyFile::int64(change)});
        }
        copy.finish();
    }
    must(psql(cluster, reference.database, "INSERT INTO zone (name) VALUES ('Library'), ('Media')"), "zones");
    started = std::chrono::steady_clock::now();
    must(psql(cluster, reference.database,
              "\\copy record (zone, name, kind, body, tag, change) FROM '" + recordCopy.string() +
                  "' WITH (FORMAT binary)"),
         "\\copy of the records in");
    double copyInSeconds = bench::secondsSince(started);
    started = std::chrono::steady_clock::now();
    // Output goes to /dev/null, so the time holds the read and the transfer but no writing of a
    // result file.
    must(psql(cluster, reference.database,
              "\\copy (SELECT name, kind, body, tag FROM record WHERE zone = 'Library' ORDER BY change) TO "
              "'/dev/null' WITH (FORMAT binary)"),
         "\\copy of the records out");
    double copyOutSeconds = bench::secondsSince(started);
    fs::remove(recordCopy);
    std::printf("records: %d of %.1f MB in all\n", recordCount, static_cast<double>(recordBytes) / megabyte);
    bench::printResult("record send", recordCount / sendSeconds, recordCount / copyInSeconds, "records/s", 0);
    bench::printResult("record fetch", recordCount / fetchSeconds, recordCount / copyOutSeconds, "records/s",
                       0);

    // Media parts.
    fs::path parts = cluster.folder() / "parts";
    fs::create_directory(parts);
    std::vector<SyncRecord> media;
    UUID generation = UUID::random();
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(chunk));
    for (std::int64_t offset = 0, index = 0; offset < mediaBytes; offset += partSize, ++index) {
        // The last part takes what is left: 1024 MiB gives 22 parts of 45 MiB and one of 34.
        std::int64_t size = std::min(partSize, mediaBytes - offset);
        // The body is a token 64 bytes; the payload is the asset file, whose path must be set
        // before the stream below opens it. The stream closes at the end of each pass, so the
        // files are complete before the uploads.
        SyncRecord part{RecordName::playback(generation, 1, index), std::vector<std::uint8_t>(64, 7),
                        parts / std::to_string(index), std::nullopt};
        std::ofstream out(*part.asset, std::ios::binary);
        for (std::int64_t written = 0; written < size; written += chunk) {
            fill(random, buffer);
            out.write(reinterpret_cast<const char*>(buffer.data()), std::min(chunk, size - written));
        }
        media.push_back(std::move(part));
    }
    PostgresMediaTransport transport(connect);
    started = std::chrono::steady_clock::now();
    // One part per call, so uploads run one after another; a non-empty answer counts as a failure.
    for (const SyncRecord& part : media)
        if (!transport.save({part}).empty()) {
            std::fprintf(stderr, "bench: a part was not saved\n");
            return 1;
        }
    double uploadSeconds = bench::secondsSince(started);
    started = std::chrono::steady_clock::now();
    for (const SyncRecord& part : media) {
        auto got = transport.fetch(part.name);
        if (!got || !got->asset || fs::file_size(*got->asset) != fs::file_size(*part.asset)) {
            std::fprintf(stderr, "bench: a part did not come back whole\n");
            return 1;
        }
        // Removing each fetched file keeps a second copy of all the media from piling up on disk.
        // The removal falls inside the timed span.
        fs::remove(*got->asset);
    }
    double downloadSeconds = bench::secondsSince(started);

    fs::path chunkCopy = cluster.folder() / "chunks.copy";
    {
        // Within this block records names the COPY file of part rows and hides the vector of the
        // first phase.
        CopyFile records(cluster.folder() / "parts.copy");
        CopyFile chunks(chunkCopy);
        std::int64_t change = 0;
        for (const SyncRecord& part : media) {
            ++change;
            std::int64_t size = static_cast<std::int64_t>(fs::file_size(*part.asset));
            records.row({"Media", part.name.text(), "playback",
                         std::string_view(reinterpret_cast<const char*>(part.body.data()), part.body.size()),
                         CopyFile::int64(change), CopyFile::int64(change), CopyFile::int64(size)});
            std::ifstream in(*part.asset, std::ios::binary);
            // A read cut short by the end of the file still yields a row, then the stream's state
            // ends the loop. A 45 MiB part fills rows 0 to 44, and the next read gets nothing and
            // breaks.
            for (std::int32_t index = 0; in; ++index) {
                in.read(reinterpret_cast<char*>(buffer.data()), chunk);
                if (in.gcount() <= 0)
                    break;
                chunks.row({"Media", part.name.text(), CopyFile::int32(index),
                            std::string_view(reinterpret_cast<const char*>(buffer.data()),
                                             static_cast<std::size_t>(in.gcount()))});
            }
        }
        records.finish();
        chunks.finish();
    }
    // Loaded before the clock starts, so the upload reference covers the chunk rows alone.
    must(psql(cluster, reference.database,
              "\\copy record (zone, name, kind, body, tag, change, asset_size) FROM '" +
                  (cluster.folder() / "parts.copy").string() + "' WITH (FORMAT binary)"),
         "\\copy of the part records in");
    started = std::chrono::steady_clock::now();
    must(psql(cluster, reference.database,
              "\\copy asset_chunk (zone, name, index, data) FROM '" + chunkCopy.string() +
                  "' WITH (FORMAT binary)"),
         "\\copy of the chunks in");
    double copyUpSeconds = bench::secondsSince(started);
    started = std::chrono::steady_clock::now();
    must(psql(cluster, reference.database,
              "\\copy (SELECT data FROM asset_chunk WHERE zone = 'Media' ORDER BY name, index) TO "
              "'/dev/null' WITH "
              "(FORMAT binary)"),
         "\\copy of the chunks out");
    double copyDownSeconds = bench::secondsSince(started);
    fs::remove(chunkCopy);
    double total = static_cast<double>(mediaBytes) / megabyte;
    std::printf("media: %zu parts of %.1f MB in all\n", media.size(), total);
    bench::printResult("media upload", total / uploadSeconds, total / copyUpSeconds, "MB/s", 1);
    bench::printResult("media download", total / downloadSeconds, total / copyDownSeconds, "MB/s", 1);
    return 0;
}
